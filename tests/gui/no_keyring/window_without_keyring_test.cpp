// The window on a desktop whose credential store does not answer: this test runs on a session bus
// without a Secret Service (see CMakeLists.txt). Everything that only shows accounts (the sidebar, the
// fetch menu, the fetch timer) lists them without their passwords, so none of it fails or asks the
// credential store on the GUI thread.
#include "gui/common/account_fields.h"
#include "gui/pages/accounts_page.h"
#include "gui/wizard/setup_wizard.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/permissions.h"
#include "support/store_rows.h"

#include <QTest>

using namespace gui_test;

// Builds the main window, the accounts page and the setup wizard while reading passwords fails,
// and records the boxes they show. The first two tests seed accounts without giving a password and
// expect the widgets to fill in with no box at all. The wizard test goes the other way: it tries
// to save a password, and must end with one error box and no account. Each test function works in
// a data directory of its own.
class WindowWithoutKeyringTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void account_listings_never_ask_for_passwords();
    void the_accounts_page_draws_its_cards_without_passwords();
    void the_wizard_reports_no_account_when_the_credential_store_refuses();

private:
    std::unique_ptr<DataDir> m_data;
};

void WindowWithoutKeyringTest::account_listings_never_ask_for_passwords()
{
    // The intervals differ on purpose, 30 minutes here and 10 for the second account, so that the
    // timer check below can tell which one was used.
    const qint64 first =
        test_support::insert_account(QStringLiteral("first@example.jp"), QStringLiteral("#4A90D9"), 30);
    test_support::insert_account(QStringLiteral("second@example.jp"), QStringLiteral("#4A90D9"), 10);
    store::add_whitelist(QStringLiteral("@example.test"));
    add_mail(first, QStringLiteral("1"), QStringLiteral("a@example.test"), QString(), QStringLiteral("件名"));
    // The store here really refuses to give passwords.
    QVERIFY_THROWS_EXCEPTION(std::exception, store::get_all_accounts());

    // Recording starts before the window is built, so a box raised during construction counts as
    // well.
    Prompts prompts;
    gui::MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    QVERIFY(tree_row(tree, QStringLiteral("first@example.jp")) != nullptr);
    tree->setCurrentItem(tree_row(tree, QStringLiteral("first@example.jp")));
    QCOMPARE(row_count(w), 1);

    w.fetch_bar()->rebuild_fetch_menu();
    QStringList entries;
    for (QAction* action : w.fetch_bar()->fetch_menu()->actions())
        entries << action->text();
    QVERIFY2(entries.join(u'|').contains(QStringLiteral("second@example.jp")),
             qPrintable(entries.join(u'|')));

    // The signal makes the controller plan again from the stored accounts. Of 30 and 10 minutes
    // the shorter must win: 10 * 60000 = 600000 ms.
    Q_EMIT w.app_state()->accounts_changed();
    QVERIFY(w.fetch_controller()->fetch_timer()->isActive());
    QCOMPARE(w.fetch_controller()->fetch_timer()->interval(), 10 * 60000);

    QVERIFY2(prompts.shown().isEmpty(), qPrintable(prompts.lines().join(u'|')));
}

void WindowWithoutKeyringTest::the_accounts_page_draws_its_cards_without_passwords()
{
    test_support::insert_account(QStringLiteral("first@example.jp"));
    Prompts prompts;
    gui::AppState state;
    gui::AccountsPage page(state);
    QCOMPARE(page.cards().size(), 1);
    QVERIFY2(prompts.shown().isEmpty(), qPrintable(prompts.lines().join(u'|')));
}

void WindowWithoutKeyringTest::the_wizard_reports_no_account_when_the_credential_store_refuses()
{
    Prompts prompts;
    gui::SetupWizard wizard;
    // The first click leaves the opening page; the account fields are then filled in directly,
    // without a real login.
    wizard.next_button()->click();
    gui::WizardAccountStep* step = wizard.account_step();
    step->fields()->email_edit()->setText(QStringLiteral("refused@example.jp"));
    step->fields()->password_edit()->setText(QStringLiteral("pw"));
    step->fields()->host_edit()->setText(QStringLiteral("imap.example.jp"));
    // The failed save must not hold the wizard back: these three clicks still have to reach the
    // last step.
    for (int i = 0; i < 3; ++i)
        wizard.next_button()->click();
    QCOMPARE(wizard.step(), gui::SetupWizard::Step::Done);
    // Exactly one box: the refusal is reported once and not again on a later step.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("保存エラー"));
    QVERIFY2(prompts.shown()[0].text.contains(QStringLiteral("refused@example.jp")) &&
                 prompts.shown()[0].text.contains(QStringLiteral("資格情報ストア")),
             qPrintable(prompts.shown()[0].text));
    QVERIFY(wizard.summary_label()->text().startsWith(QStringLiteral("アカウント (0 件):\n\n")));
    // This listing works without the credential store, so an empty result means that no row was
    // left behind without its password.
    QVERIFY(store::get_all_accounts_without_passwords().empty());
}

QTEST_MAIN(WindowWithoutKeyringTest)
#include "window_without_keyring_test.moc"
