// The account editor over a real store and the real Secret Service of the test session, and its
// connection test against the throwaway Dovecot of scripts/with-test-session.
#include "fetch/connection_test.h"
#include "fetch/push_setting.h"
#include "gui/common/account_fields.h"
#include "gui/common/result_label.h"
#include "gui/dialogs/account_dialog.h"
#include "gui/dialogs/account_folder_list.h"
#include "gui/fetch/connection_test_runner.h"
#include "gui_fixture.h"
#include "store/account_folders.h"
#include "store/accounts.h"
#include "support/keyring_probe.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>

using namespace gui_test;
using test_support::keyring_lookup;

namespace {

// Drives the account editor through its widgets and compares what reaches the store, the keyring,
// the result label and the prompts. A dialog built from std::nullopt adds an account, one built
// from a stored record edits it. press_ok returns with the outcome already readable from result(),
// while a connection test runs on through the event loop and is waited for by tested. The store
// lives for one test or data row, the IMAP server for the whole run; where there is no server, the
// tests that need it skip themselves. Prompts objects are made before the click whose messages
// they record.
void press_ok(gui::AccountDialog& dialog)
{
    dialog.button_box()->button(QDialogButtonBox::Ok)->click();
}

// Runs a test from the dialog to its end and gives the result label's text.
QString tested(gui::AccountDialog& dialog)
{
    // The click starts the test asynchronously, so the label read directly afterwards would not
    // yet hold the outcome.
    dialog.fields()->test_button()->click();
    // QPointer turns null once the ConnectionTest object is destroyed, so the wait below is for
    // its deletion. If it is null already, the first wait is skipped.
    QPointer<fetch::ConnectionTest> test = dialog.fields()->running_test();
    if (test && !QTest::qWaitFor([&] { return test.isNull(); }, 120000))
        return QStringLiteral("<still running>");
    // The button coming back is a step of its own, waited for separately so that the label is read
    // after the dialog has dealt with the result. Both bracketed texts differ from every label
    // text the tests expect, so a hang shows up as a failed comparison that names the stage.
    if (!QTest::qWaitFor([&] { return dialog.fields()->test_button()->isEnabled(); }, 5000))
        return QStringLiteral("<button still disabled>");
    return dialog.fields()->result_label()->text();
}

// Gives an empty record unless exactly one account is stored, so a missing or surplus account
// leads to a failed comparison in the caller instead of an index out of range.
store::Account only_account()
{
    const std::vector<store::Account> accounts = store::get_all_accounts();
    return accounts.size() == 1 ? accounts[0] : store::Account{};
}

} // namespace

// QtTest calls the private slots in the order declared here and feeds a slot from its namesake
// ending in _data. A failed QCOMPARE or QVERIFY only returns from the slot it stands in, and
// cleanup still runs after it.
class AccountDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup()
    {
        // The limit is set through a free function and so outlives the dialog of the test that
        // shortens it. Putting it back here, not at the end of that test, also covers the case
        // where that test fails half-way.
        gui::set_connection_test_time_limit(0);
        m_data.reset();
    }

    void add_mode_picks_the_first_unused_colour_data();
    void add_mode_picks_the_first_unused_colour();
    void presets_fill_the_server_and_the_gmail_note_follows();
    void missing_fields_are_refused_before_anything_is_written();
    void an_unchanged_edit_saves_the_record_as_it_was();
    void out_of_list_colour_and_interval_survive_a_password_reset();
    void another_accounts_address_is_refused_and_its_entry_untouched();
    void saving_an_account_deleted_meanwhile_is_an_error();
    void password_is_saved_exactly_as_typed();
    void a_test_without_values_starts_nothing();
    void tests_against_dovecot_data();
    void tests_against_dovecot();
    void a_server_that_never_greets_ends_and_the_button_comes_back();
    void cancel_after_a_successful_test_writes_nothing();
    void folders_come_from_the_server_junk_first_and_the_chosen_are_saved();
    void every_control_has_an_accessible_name();
    void the_push_box_is_on_for_a_new_account_and_an_edit_saves_it();

private:
    std::unique_ptr<DataDir> m_data;
    std::optional<test_support::TestImapServer> m_server;
};

// Runs once, before the first init, so the server's CA is set for the process before any test
// connects. m_server stays empty when no server is available.
void AccountDialogTest::initTestCase()
{
    m_server = test_support::test_imap_server();
    if (m_server)
        m_server->trust_ca_for_this_process();
}

void AccountDialogTest::add_mode_picks_the_first_unused_colour_data()
{
    QTest::addColumn<QStringList>("in_use");
    QTest::addColumn<QString>("selected");
    QTest::newRow("none") << QStringList() << QStringLiteral("青");
    QTest::newRow("blue and green") << QStringList{QStringLiteral("#4A90D9"), QStringLiteral("#27AE60")}
                                    << QStringLiteral("赤");
    // With every listed colour taken the choice starts over: six accounts give the first entry
    // again.
    QTest::newRow("all six") << QStringList{QStringLiteral("#4A90D9"), QStringLiteral("#27AE60"),
                                            QStringLiteral("#E74C3C"), QStringLiteral("#F39C12"),
                                            QStringLiteral("#8E44AD"), QStringLiteral("#16A085")}
                             << QStringLiteral("青");
    // Seven accounts give the second entry, as 7 % 6 = 1 would. A rule that looks for the least
    // used colour would give 青 here too, because #E67E22 is not one of the six, so this row tells
    // the two rules apart.
    QTest::newRow("all six and one more")
        << QStringList{QStringLiteral("#4A90D9"), QStringLiteral("#27AE60"), QStringLiteral("#E74C3C"),
                       QStringLiteral("#F39C12"), QStringLiteral("#8E44AD"), QStringLiteral("#16A085"),
                       QStringLiteral("#E67E22")}
        << QStringLiteral("緑");
}

void AccountDialogTest::add_mode_picks_the_first_unused_colour()
{
    QFETCH(QStringList, in_use);
    QFETCH(QString, selected);
    // The accounts have to be stored before the dialog is built, as the preselected colour is read
    // straight after construction. Unique addresses keep them separate accounts.
    for (const QString& color : in_use)
        add_account(test_support::unique_address("colour"), color);
    gui::AccountDialog dialog(std::nullopt);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("アカウント追加"));
    QCOMPARE(dialog.fields()->color_box()->currentText(), selected);
    QCOMPARE(dialog.fields()->interval_box()->currentText(), QStringLiteral("15 分"));
    // Still six when #E67E22 is in use by some account: a colour from outside the list gets an
    // entry only when the account that has it is edited.
    QCOMPARE(dialog.fields()->color_box()->count(), 6);
}

void AccountDialogTest::presets_fill_the_server_and_the_gmail_note_follows()
{
    gui::AccountDialog dialog(std::nullopt);
    QCOMPARE(dialog.fields()->preset_box()->currentText(), QStringLiteral("（手動で設定）"));
    QVERIFY(dialog.fields()->host_edit()->text().isEmpty());
    // Port and SSL are first moved away from 993 and checked, so that finding those values after
    // the Gmail preset proves that the preset wrote them.
    dialog.fields()->port_spin()->setValue(143);
    dialog.fields()->ssl_check()->setChecked(false);
    dialog.fields()->preset_box()->setCurrentText(QStringLiteral("Gmail"));
    QCOMPARE(dialog.fields()->host_edit()->text(), QStringLiteral("imap.gmail.com"));
    QCOMPARE(dialog.fields()->port_spin()->value(), 993);
    QVERIFY(dialog.fields()->ssl_check()->isChecked());
    QVERIFY(!dialog.fields()->gmail_note()->isHidden());
    // Going back to manual entry only hides the note; the host filled in by the preset stays,
    // ready to be changed by hand.
    dialog.fields()->preset_box()->setCurrentText(QStringLiteral("（手動で設定）"));
    QCOMPARE(dialog.fields()->host_edit()->text(), QStringLiteral("imap.gmail.com"));
    QVERIFY(dialog.fields()->gmail_note()->isHidden());
    // さくら's server depends on the contract: the field keeps what it had.
    dialog.fields()->preset_box()->setCurrentText(QStringLiteral("さくらインターネット"));
    QCOMPARE(dialog.fields()->host_edit()->text(), QStringLiteral("imap.gmail.com"));
    // A preset that has a host of its own replaces what is in the field, even though the previous
    // one left it alone.
    dialog.fields()->preset_box()->setCurrentText(QStringLiteral("Yahoo! Mail"));
    QCOMPARE(dialog.fields()->host_edit()->text(), QStringLiteral("imap.mail.yahoo.co.jp"));
}

void AccountDialogTest::missing_fields_are_refused_before_anything_is_written()
{
    Prompts prompts;
    gui::AccountDialog dialog(std::nullopt);
    dialog.fields()->email_edit()->setText(QStringLiteral("a@example.jp"));
    dialog.fields()->password_edit()->setText(QStringLiteral("pw"));
    dialog.fields()->host_edit()->setText(
        QStringLiteral("　 ")); // trimmed away, the ideographic space included
    press_ok(dialog);
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("入力エラー: メールアドレス・パスワード・IMAPサーバーは必須です。")});
    // Rejected is 0, which is also what result() gives for a dialog that was never closed. In
    // these tests it therefore means that OK did not accept the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(store::get_all_accounts().empty());
}

void AccountDialogTest::an_unchanged_edit_saves_the_record_as_it_was()
{
    const QString address = test_support::unique_address("same");
    // 143, SSL off and 60 minutes differ from what the Gmail preset writes (993, SSL on) and from
    // the 15 minutes of add mode. An editor that fell back to such values instead of loading the
    // record would change it on saving and fail below.
    store::save_account(address, QStringLiteral("pw"), QStringLiteral("imap.example.jp"), 143, false,
                        QStringLiteral("#8E44AD"), 60);
    const store::Account before = only_account();
    gui::AccountDialog dialog(before);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("アカウント編集"));
    QCOMPARE(dialog.fields()->color_box()->currentText(), QStringLiteral("紫"));
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const store::Account after = only_account();
    QCOMPARE(after.email, before.email);
    QCOMPARE(after.password, before.password);
    QCOMPARE(after.imap_host, before.imap_host);
    QCOMPARE(after.imap_port, 143);
    // use_ssl is compared as a number: the false passed to save_account comes back as 0.
    QCOMPARE(after.use_ssl, 0);
    QCOMPARE(after.color, QStringLiteral("#8E44AD"));
    QCOMPARE(after.check_interval, 60);
}

void AccountDialogTest::out_of_list_colour_and_interval_survive_a_password_reset()
{
    const QString address = test_support::unique_address("wizard-made");
    // Neither #E67E22 nor 20 minutes needs to be among the editor's usual choices. It has to offer
    // them for this account, since a box without a matching entry would show some other value, and
    // OK would store that along with the new password.
    store::save_account(address, QStringLiteral("old"), QStringLiteral("imap.example.jp"), 993, true,
                        QStringLiteral("#E67E22"), 20);
    gui::AccountDialog dialog(only_account());
    QCOMPARE(dialog.fields()->color_box()->currentText(), QStringLiteral("#E67E22"));
    // For an added entry the visible text and the data are both the colour code, whereas a listed
    // colour shows a name such as 紫.
    QCOMPARE(dialog.fields()->color_box()->currentData().toString(), QStringLiteral("#E67E22"));
    QCOMPARE(dialog.fields()->interval_box()->currentText(), QStringLiteral("20 分"));
    dialog.fields()->password_edit()->setText(QStringLiteral("new"));
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const store::Account after = only_account();
    QCOMPARE(after.password, QStringLiteral("new"));
    QCOMPARE(after.color, QStringLiteral("#E67E22"));
    QCOMPARE(after.check_interval, 20);
}

void AccountDialogTest::another_accounts_address_is_refused_and_its_entry_untouched()
{
    const QString taken = test_support::unique_address("taken");
    store::save_account(taken, QStringLiteral("owner's"), QStringLiteral("imap.example.jp"));
    const QString mine = test_support::unique_address("mine");
    const qint64 my_id = store::save_account(mine, QStringLiteral("mine"), QStringLiteral("imap.example.jp"));
    std::optional<store::Account> me = store::get_account(my_id);
    // Has to stand before the dereference below; on an empty optional QVERIFY leaves the test.
    QVERIFY(me);
    Prompts prompts;
    gui::AccountDialog dialog(*me);
    dialog.fields()->email_edit()->setText(taken);
    dialog.fields()->password_edit()->setText(QStringLiteral("intruder"));
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The count is checked first so that the index below is valid: QCOMPARE returns from the test
    // when it fails.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("保存エラー"));
    QVERIFY(prompts.shown()[0].text.contains(taken));
    // Keyring entries are looked up by address, so a save that wrote the password before noticing
    // the clash would have replaced the other account's entry with "intruder". The message alone
    // would not show that.
    QCOMPARE(keyring_lookup(taken), std::optional<QString>(QStringLiteral("owner's")));
    QCOMPARE(store::get_account(my_id)->email, mine);
    QCOMPARE(dialog.fields()->email_edit()->text(), taken); // the fields stay as entered
}

void AccountDialogTest::saving_an_account_deleted_meanwhile_is_an_error()
{
    const qint64 id = store::save_account(test_support::unique_address("deleted"), QStringLiteral("pw"),
                                          QStringLiteral("imap.example.jp"));
    // Copied while the account still exists. The dialog then holds the id of a record that is
    // gone, as when the account is deleted while its editor is open.
    const store::Account record = only_account();
    store::delete_account(id);
    Prompts prompts;
    gui::AccountDialog dialog(record);
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("保存エラー"));
    // The failed save must not bring the account back as a new one.
    QVERIFY(store::get_all_accounts().empty());
}

void AccountDialogTest::password_is_saved_exactly_as_typed()
{
    // Blanks at both ends, a quote, a backslash and a non-ASCII character: trimming, escaping or a
    // narrow encoding anywhere on the way to the keyring would change the value.
    const QString password = QStringLiteral(" \"前\\ pass ");
    const QString address = test_support::unique_address("exact");
    gui::AccountDialog dialog(std::nullopt);
    // Address and host are padded as well, but are expected back trimmed. Only the password keeps
    // its blanks, so the fields cannot share one clean-up step.
    dialog.fields()->email_edit()->setText(QStringLiteral(" ") + address + QStringLiteral("\t"));
    dialog.fields()->password_edit()->setText(password);
    dialog.fields()->host_edit()->setText(QStringLiteral(" imap.example.jp "));
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const store::Account saved = only_account();
    QCOMPARE(saved.email, address);
    QCOMPARE(saved.imap_host, QStringLiteral("imap.example.jp"));
    // Looked up in the keyring under the trimmed address, which shows both that the entry is filed
    // under the saved form and that the secret is unchanged.
    QCOMPARE(keyring_lookup(address), std::optional<QString>(password));
    QCOMPARE(dialog.saved_id(), std::optional<qint64>(saved.id));
}

void AccountDialogTest::a_test_without_values_starts_nothing()
{
    gui::AccountDialog dialog(std::nullopt);
    // The password is the one value left out, and that alone is enough for the refusal.
    dialog.fields()->email_edit()->setText(QStringLiteral("a@example.jp"));
    dialog.fields()->host_edit()->setText(QStringLiteral("imap.example.jp"));
    dialog.fields()->test_button()->click();
    QCOMPARE(dialog.fields()->result_label()->text(),
             QStringLiteral("⚠ メールアドレス・パスワード・サーバーを入力してください"));
    QCOMPARE(gui::result_state(dialog.fields()->result_label()), gui::ResultState::Missing);
    // No ConnectionTest was created by the click. The button was not left disabled either, so the
    // user can fill in the gap and try again.
    QVERIFY(dialog.fields()->running_test().isNull());
    QVERIFY(dialog.fields()->test_button()->isEnabled());
}

void AccountDialogTest::tests_against_dovecot_data()
{
    QTest::addColumn<int>("which"); // 0 right, 1 wrong, 2 TLS on plain port, 3 STARTTLS, 4 quoting, 5 spaces
    QTest::addColumn<QString>("expected");
    QTest::newRow("right password") << 0 << QStringLiteral("✅ 接続成功！");
    QTest::newRow("wrong password") << 1 << QStringLiteral("❌ 認証に失敗しました");
    QTest::newRow("TLS against the plain port") << 2 << QStringLiteral("❌ SSL接続に失敗しました");
    QTest::newRow("STARTTLS on the plain port") << 3 << QStringLiteral("✅ 接続成功！");
    QTest::newRow("quote, backslash and space") << 4 << QStringLiteral("✅ 接続成功！");
    QTest::newRow("leading and trailing space") << 5 << QStringLiteral("✅ 接続成功！");
}

void AccountDialogTest::tests_against_dovecot()
{
    // QSKIP leaves only the current row, so each row reaches this check again.
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    QFETCH(int, which);
    QFETCH(QString, expected);
    const test_support::TestImapServer& s = *m_server;
    gui::AccountDialog dialog(std::nullopt);
    // Starts from the login that works over TLS, which is row 0. Each case below changes only what
    // its row is about, so the outcome can be put down to that change.
    QString user = s.user;
    QString password = s.password;
    QString host = s.host;
    int port = s.tls_port;
    bool ssl = true;
    switch (which) {
    case 1:
        password += QStringLiteral("-wrong");
        break;
    // ssl stays true here, so a TLS handshake is tried on a port that does not begin with one.
    case 2:
        port = s.plain_port;
        break;
    // The same port as case 2, but with the SSL box cleared and under the host meant for STARTTLS.
    // Success here beside the failure there shows that the box decides how the connection is
    // begun.
    case 3:
        host = s.starttls_host;
        port = s.plain_port;
        ssl = false;
        break;
    case 4:
        user = s.user2;
        password = s.password2;
        break;
    case 5:
        user = s.user5;
        password = s.password5;
        break;
    default:
        break;
    }
    dialog.fields()->email_edit()->setText(user);
    dialog.fields()->password_edit()->setText(password);
    dialog.fields()->host_edit()->setText(host);
    dialog.fields()->port_spin()->setValue(port);
    dialog.fields()->ssl_check()->setChecked(ssl);
    const QString shown = tested(dialog);
    // Only the beginning is compared, which leaves room for further detail after the fixed words.
    // The whole label text is printed when the row fails.
    QVERIFY2(shown.startsWith(expected), qPrintable(shown));
    // The state is derived from the mark in the expected text: ✅ asks for Ok, anything else in the
    // table for Failed. A new row needs one of these two outcomes.
    QCOMPARE(gui::result_state(dialog.fields()->result_label()),
             expected.startsWith(QStringLiteral("✅")) ? gui::ResultState::Ok : gui::ResultState::Failed);
    // As plain text, any markup in the message is shown literally instead of being rendered.
    QCOMPARE(dialog.fields()->result_label()->textFormat(), Qt::PlainText);
    QVERIFY(store::get_all_accounts().empty()); // a test writes nothing
}

void AccountDialogTest::a_server_that_never_greets_ends_and_the_button_comes_back()
{
    QTcpServer silent;
    // No port is given, so the system picks a free one, which serverPort() hands to the form
    // below. The TCP connection can be made, but nothing is ever written to it, so the client
    // waits for a greeting that does not come.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Set before the click, so that the test started by it already runs with the short limit.
    gui::set_connection_test_time_limit(300);
    gui::AccountDialog dialog(std::nullopt);
    dialog.fields()->email_edit()->setText(QStringLiteral("a@example.jp"));
    dialog.fields()->password_edit()->setText(QStringLiteral("pw"));
    dialog.fields()->host_edit()->setText(QStringLiteral("127.0.0.1"));
    dialog.fields()->port_spin()->setValue(silent.serverPort());
    dialog.fields()->test_button()->click();
    // Checked before the event loop runs again, so the interim state is seen without racing
    // against the time limit.
    QVERIFY(!dialog.fields()->test_button()->isEnabled());
    QCOMPARE(dialog.fields()->result_label()->text(), QStringLiteral("接続中..."));
    // The 30 seconds only bound the wait on a slow machine; the test ends through the limit set
    // above.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.fields()->test_button()->isEnabled(), 30000);
    QCOMPARE(dialog.fields()->result_label()->text(),
             QStringLiteral("❌ ") + fetch::ConnectionTest::time_out_text(QStringLiteral("127.0.0.1"), 1));
}

void AccountDialogTest::cancel_after_a_successful_test_writes_nothing()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    gui::AccountDialog dialog(std::nullopt);
    dialog.fields()->email_edit()->setText(m_server->user);
    dialog.fields()->password_edit()->setText(m_server->password);
    dialog.fields()->host_edit()->setText(m_server->host);
    dialog.fields()->port_spin()->setValue(m_server->tls_port);
    // The whole text has to match: cancelling after a failed test would say nothing about what a
    // successful one leaves behind.
    QCOMPARE(tested(dialog), QStringLiteral("✅ 接続成功！"));
    dialog.button_box()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // This is the check that counts, since result() would be Rejected even if Cancel had done
    // nothing.
    QVERIFY(store::get_all_accounts().empty());
}

// The list the editor offers comes from the server: its junk folder first and unchecked until chosen; a
// folder chosen before that the server no longer has stays checked and marked, so the user sees it.
void AccountDialogTest::folders_come_from_the_server_junk_first_and_the_chosen_are_saved()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    // Erin's keyring entry: no other test stores one for that user, so the keyring keeps the right
    // passwords of the users other tests log in as meanwhile.
    const qint64 id =
        store::save_account(m_server->user5, m_server->password5, m_server->host, m_server->tls_port);
    // Stores a choice that the server does not offer, so that loading the list has to reconcile
    // the two.
    store::set_account_folders(id, {{QStringLiteral("Old"), QString()}});
    gui::AccountDialog dialog(store::get_account(id));
    gui::AccountFolderList* folders = dialog.folder_list();
    // Before anything is loaded, the list holds just the stored choice, checked and without a
    // mark.
    QCOMPARE(folders->list()->count(), 1);
    QCOMPARE(folders->list()->item(0)->text(), QStringLiteral("Old"));
    QCOMPARE(folders->list()->item(0)->checkState(), Qt::Checked);

    folders->load_button()->click();
    QVERIFY(!folders->load_button()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(folders->load_button()->isEnabled(), 30000);
    // The number in front depends on the folders of the test server, so only the end of the text
    // is compared.
    QVERIFY2(folders->status_label()->text().endsWith(QStringLiteral("個のフォルダがあります")),
             qPrintable(folders->status_label()->text()));
    QListWidget* list = folders->list();
    QCOMPARE(list->item(0)->text(), QStringLiteral("Junk（迷惑メール）"));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    // The folder the server lacks is moved behind all those it has, so it is found at the end
    // whatever their number.
    QListWidgetItem* old = list->item(list->count() - 1);
    QCOMPARE(old->text(), QStringLiteral("Old（サーバーにありません）"));
    QCOMPARE(old->checkState(), Qt::Checked);

    // One folder is ticked and the other unticked, so the save has to add and remove at once;
    // merely appending to the stored choice would leave Old in it.
    list->item(0)->setCheckState(Qt::Checked);
    old->setCheckState(Qt::Unchecked);
    press_ok(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The row reads "Junk（迷惑メール）" but is stored as the bare name with its \Junk attribute, so the
    // label must not be taken for the folder name. The extra parentheses keep the commas of the
    // braced list from splitting the macro's arguments.
    QCOMPARE(store::get_account_folders(id),
             (std::vector<store::AccountFolder>{{QStringLiteral("Junk"), QStringLiteral("\\Junk")}}));
}

void AccountDialogTest::every_control_has_an_accessible_name()
{
    gui::AccountDialog dialog(std::nullopt);
    dialog.show();
    QCOMPARE(unnamed_controls(&dialog), QStringList());
}

void AccountDialogTest::the_push_box_is_on_for_a_new_account_and_an_edit_saves_it()
{
    {
        gui::AccountDialog added(std::nullopt);
        QVERIFY(added.push_box()->isChecked());
    }
    store::save_account(test_support::unique_address("push"), QStringLiteral("pw"),
                        QStringLiteral("imap.example.jp"), 993, true);
    const store::Account account = only_account();
    // The test has set nothing for this account, so a newly stored account counts as on.
    QVERIFY(fetch::push_enabled(account.id));
    // The order matters: the account starts out on, so the first pass finds the box checked and
    // clears it, and the second finds it cleared and checks it. Starting with true would fail at
    // the first comparison.
    for (const bool on : {false, true}) {
        // Built anew from the store on each pass, so the box shows what the previous pass saved,
        // not what a widget still holds.
        gui::AccountDialog edit(only_account());
        QCOMPARE(edit.push_box()->isChecked(), !on);
        edit.push_box()->setChecked(on);
        press_ok(edit);
        QCOMPARE(edit.result(), int(QDialog::Accepted));
        QCOMPARE(fetch::push_enabled(account.id), on);
    }
}

QTEST_MAIN(AccountDialogTest)
#include "account_dialog_test.moc"
