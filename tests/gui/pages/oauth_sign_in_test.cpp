// The window's OAuth 2.0 sign-in: the editor choosing the method for a provider's host, the card of an
// account that must sign in again and its 再サインイン button, with the test provider standing in for
// the browser's page and the session's credential store keeping the tokens.
#include "gui/common/account_fields.h"
#include "gui/common/auth_method_fields.h"
#include "gui/common/browser.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/pages/account_card.h"
#include "gui/pages/accounts_page.h"
#include "gui_fixture.h"
#include "oauth/token_store.h"
#include "store/accounts.h"
#include "support/test_oauth.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace gui_test;

// Runs the sign-in end to end against a live test provider: the settings go into a JSON file whose
// path is passed on in an environment variable, a scripted browser visits the provider's page, and
// the resulting tokens are read back from the token store. The provider is set up once for the
// whole run, while the data directory and the browser are new for each test. Two tests sign in as
// the same user, so that user's tokens are deleted before each test. One starts from the account's
// card, the other from the editor.
class OAuthSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { qunsetenv("TSUGUMI_OAUTH_PROVIDER_FILE"); }

    void a_password_account_has_no_sign_in_button();
    void the_card_asks_for_a_sign_in_and_its_button_signs_in();
    void the_editor_signs_in_an_account_of_a_provider_that_requires_it();

private:
    // Empty when no provider is configured. The tests dereference it unchecked, because a QSKIP in
    // initTestCase keeps Qt Test from running them.
    std::optional<test_support::TestOAuth> m_oauth;
    QTemporaryDir m_files;
    std::unique_ptr<DataDir> m_data;
    std::unique_ptr<test_support::TestBrowser> m_browser;
    // Lives as long as the test object, so the tests share it, unlike the data directory and the
    // browser.
    gui::AppState m_state;
};

void OAuthSignInTest::initTestCase()
{
    m_oauth = test_support::test_oauth();
    if (!m_oauth)
        QSKIP("no test OAuth provider (TSUGUMI_TEST_OAUTH_* unset)");
    m_oauth->server.trust_ca_for_this_process();
    QFile file(m_files.filePath(QStringLiteral("provider.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The client id written here is the one that the tests later expect in the stored tokens and
    // in the editor.
    file.write(m_oauth->provider_json(QStringLiteral("tsugumi-gui")));
    file.close();
    // Set only after the close, which flushes the JSON, so whoever follows the path finds the
    // complete text.
    qputenv("TSUGUMI_OAUTH_PROVIDER_FILE", file.fileName().toUtf8());
}

void OAuthSignInTest::init()
{
    m_data = std::make_unique<DataDir>();
    m_browser = std::make_unique<test_support::TestBrowser>();
    gui::set_browser_for_tests(m_browser->opener());
    // Tokens left by an earlier test would let the load_tokens checks pass without a sign-in.
    oauth::delete_tokens(m_oauth->server.oauth_user2);
}

void OAuthSignInTest::cleanup()
{
    // The opener came from m_browser, so the window gives it up before that object is destroyed.
    gui::set_browser_for_tests({});
    m_browser.reset();
    m_data.reset();
}

void OAuthSignInTest::a_password_account_has_no_sign_in_button()
{
    store::save_account(QStringLiteral("a@example.jp"), QStringLiteral("pw"),
                        QStringLiteral("imap.example.jp"));
    gui::AccountsPage page(m_state);
    QCOMPARE(page.cards().size(), 1);
    // For a password account the button and the note are not created at all, whereas an OAuth 2.0
    // account that is signed in keeps a hidden note.
    QCOMPARE(page.cards().at(0)->sign_in_button(), nullptr);
    QCOMPARE(page.cards().at(0)->sign_in_note(), nullptr);
}

void OAuthSignInTest::the_card_asks_for_a_sign_in_and_its_button_signs_in()
{
    const QString user = m_oauth->server.oauth_user2;
    // The account has neither a password nor tokens, which is the state in which the card has to
    // ask for a sign-in.
    const qint64 id = store::save_account(user, QString(), m_oauth->server.host, m_oauth->server.tls_port);
    store::set_auth_method(id, store::AuthMethod::OAuth2);
    gui::AccountsPage page(m_state);
    // Without this the isVisible check below would fail, since a child of a window that is not
    // shown is never visible.
    page.show();
    gui::AccountCard* card = page.cards().at(0);
    QVERIFY(card->sign_in_button() != nullptr);
    QCOMPARE(card->sign_in_button()->text(), QStringLiteral("再サインイン"));
    QCOMPARE(card->sign_in_button()->accessibleName(), QStringLiteral("再サインイン: %1").arg(user));
    QCOMPARE(card->sign_in_note()->text(), QStringLiteral("もう一度サインインしてください"));
    QVERIFY(card->sign_in_note()->isVisible());

    QSignalSpy changed(&page, &gui::AccountsPage::accounts_changed);
    card->sign_in_button()->click(); // returns once the sign-in has ended
    QCOMPARE(changed.count(), 1);
    const std::optional<oauth::StoredTokens> tokens = oauth::load_tokens(user);
    QVERIFY(tokens && !tokens->refresh_token.isEmpty());
    QCOMPARE(tokens->client_id, QStringLiteral("tsugumi-gui"));
    QVERIFY(!m_browser->visited().isEmpty());
    QCOMPARE(m_browser->visited().at(0).path(), QStringLiteral("/authorize"));
    // The card is looked up again instead of using the earlier pointer, so the check holds even if
    // the page rebuilt its cards after the sign-in.
    QVERIFY(!page.cards().at(0)->sign_in_note()->isVisible());
}

void OAuthSignInTest::the_editor_signs_in_an_account_of_a_provider_that_requires_it()
{
    const QString user = m_oauth->server.oauth_user2;
    // No account is passed, so the dialog creates a new one; the block further down passes the
    // saved account to edit it.
    gui::AccountDialog dialog(std::nullopt);
    dialog.fields()->email_edit()->setText(user);
    dialog.fields()->host_edit()->setText(m_oauth->server.host);
    dialog.fields()->port_spin()->setValue(m_oauth->server.tls_port);
    dialog.show();
    gui::AuthMethodFields* auth = dialog.auth_fields();
    QVERIFY(auth->isVisible());
    QCOMPARE(auth->method_box()->currentText(), QStringLiteral("OAuth 2.0"));
    QCOMPARE(auth->client_id(), QStringLiteral("tsugumi-gui"));
    // With OAuth 2.0 chosen there is no password to type, and the saved account is expected to
    // hold an empty one.
    QVERIFY(!dialog.fields()->password_edit()->isEnabled());

    dialog.button_box()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::vector<store::Account> accounts = store::get_all_accounts();
    QCOMPARE(accounts.size(), std::size_t(1));
    QCOMPARE(accounts[0].auth_method, store::AuthMethod::OAuth2);
    QCOMPARE(accounts[0].password, QString());
    QVERIFY(oauth::load_tokens(user).has_value());

    // The editor's connection test of an OAuth 2.0 account signs in with its tokens, without a password.
    {
        gui::AccountDialog editor(accounts[0]);
        QVERIFY(editor.auth_fields()->oauth());
        editor.fields()->test_button()->click();
        // The label is polled for up to 30 seconds, so the connection test may finish after the
        // click has returned.
        QTRY_COMPARE_WITH_TIMEOUT(editor.fields()->result_label()->text(), QStringLiteral("✅ 接続成功！"),
                                  30000);
    }

    // A host without a provider hides the choice and goes back to the password.
    dialog.fields()->host_edit()->setText(QStringLiteral("imap.example.jp"));
    QVERIFY(!auth->isVisible());
    QVERIFY(!auth->oauth());
    QVERIFY(dialog.fields()->password_edit()->isEnabled());
}

QTEST_MAIN(OAuthSignInTest)
#include "oauth_sign_in_test.moc"
