// The first-run wizard over a real store and the real Secret Service of the test session: navigation,
// the account step's rules, what the save writes and what the summary says, and closing during a test.
#include "fetch/connection_test.h"
#include "gui/common/account_fields.h"
#include "gui/fetch/connection_test_runner.h"
#include "gui/wizard/setup_wizard.h"
#include "gui/wizard/step_indicator.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui/wizard/wizard_list_step.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/keyring_probe.h"
#include "support/unique_names.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

using namespace gui_test;
using Step = gui::SetupWizard::Step;

namespace {

void fill(gui::WizardAccountStep* step, const QString& email, const QString& password, const QString& host)
{
    step->fields()->email_edit()->setText(email);
    step->fields()->password_edit()->setText(password);
    step->fields()->host_edit()->setText(host);
}

void to_accounts(gui::SetupWizard& wizard)
{
    wizard.next_button()->click();
}

// Adds the accounts on page 2 and goes through to the completion page.
void add_and_finish(gui::SetupWizard& wizard, const QStringList& addresses)
{
    to_accounts(wizard);
    for (const QString& address : addresses) {
        fill(wizard.account_step(), address, QStringLiteral("pw"), QStringLiteral("imap.example.jp"));
        wizard.account_step()->add_button()->click();
    }
    wizard.next_button()->click(); // to folders
    wizard.next_button()->click(); // to senders
    wizard.next_button()->click(); // save all
}

int row_count(const char* table)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, (QByteArray("SELECT COUNT(*) FROM ") + table).constData());
    query.step();
    return int(query.int64(0));
}

} // namespace

class SetupWizardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup()
    {
        gui::set_connection_test_time_limit(0);
        m_data.reset();
    }

    void starts_on_the_welcome_step();
    void next_on_the_account_step_data();
    void next_on_the_account_step();
    void after_adding_with_another_preset_next_is_not_held_up();
    void presets_fill_the_server_and_manual_empties_it();
    void the_same_address_twice_is_refused();
    void removing_a_pending_account_removes_its_record();
    void lists_ignore_blanks_and_repeats_and_keep_the_input();
    void navigation_and_skip_on_the_folder_step();
    void skip_writes_nothing_data();
    void skip_writes_nothing();
    void save_all_writes_everything_and_the_summary_says_so();
    void six_accounts_get_the_wizard_colours_in_turn();
    void a_refused_account_is_not_reported_as_set_up();
    void closing_on_the_completion_step_rejects_but_keeps_the_save();
    void closing_during_a_test_drops_its_result();
    void every_control_has_an_accessible_name();
    void brought_to_front_with_its_input_data();
    void brought_to_front_with_its_input();

private:
    std::unique_ptr<DataDir> m_data;
};

void SetupWizardTest::starts_on_the_welcome_step()
{
    gui::SetupWizard wizard;
    QCOMPARE(wizard.windowTitle(), QStringLiteral("ツグミポスト — 初回セットアップ"));
    QCOMPARE(wizard.minimumSize(), QSize(660, 600));
    QCOMPARE(wizard.step(), Step::Welcome);
    QCOMPARE(wizard.indicator()->current(), 0);
    QVERIFY(wizard.back_button()->isHidden());
    QCOMPARE(wizard.skip_button()->text(), QStringLiteral("スキップして後で設定する"));
    QCOMPARE(wizard.next_button()->text(), QStringLiteral("次へ →"));
    QCOMPARE(wizard.account_step()->fields()->preset_box()->currentText(), QStringLiteral("Gmail"));
    QVERIFY(wizard.account_step()->fields()->host_edit()->text().isEmpty()); // building applies no preset
    to_accounts(wizard);
    QCOMPARE(wizard.step(), Step::Accounts);
    QCOMPARE(wizard.indicator()->circle(0)->property("step").toString(), QStringLiteral("done"));
    QCOMPARE(wizard.indicator()->circle(1)->property("step").toString(), QStringLiteral("current"));
    QCOMPARE(wizard.indicator()->caption(2)->property("step").toString(), QStringLiteral("future"));
    QVERIFY(!wizard.back_button()->isHidden());
    wizard.back_button()->click();
    QCOMPARE(wizard.step(), Step::Welcome);
    QVERIFY(wizard.back_button()->isHidden());
}

void SetupWizardTest::next_on_the_account_step_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("one_pending");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("pending_after");
    const QString none;
    const QStringList no_warning;
    const QString need_one = QStringLiteral("入力エラー: メールアカウントを1件以上追加してください。");
    QTest::newRow("empty form, nothing pending")
        << none << none << none << false << QStringList{need_one} << 0;
    QTest::newRow("empty form, one pending") << none << none << none << true << no_warning << 1;
    QTest::newRow("complete form") << QStringLiteral("a@example.jp") << QStringLiteral("pw")
                                   << QStringLiteral("imap.example.jp") << false << no_warning << 1;
    QTest::newRow("only an address") << QStringLiteral("a@example.jp") << none << none << false
                                     << QStringList{QStringLiteral(
                                            "入力エラー: パスワードを入力してください。")}
                                     << 0;
    QTest::newRow("only a password") << none << QStringLiteral("pw") << none << true
                                     << QStringList{QStringLiteral(
                                            "入力エラー: メールアドレスを入力してください。")}
                                     << 1;
    QTest::newRow("address and password, no host")
        << QStringLiteral("a@example.jp") << QStringLiteral("pw") << none << false
        << QStringList{QStringLiteral("入力エラー: IMAPホストを入力してください。")} << 0;
    // A host alone is what a preset leaves: no account the user began.
    QTest::newRow("only a host, nothing pending")
        << none << none << QStringLiteral("imap.gmail.com") << false << QStringList{need_one} << 0;
    QTest::newRow("only a host, one pending")
        << none << none << QStringLiteral("imap.gmail.com") << true << no_warning << 1;
    QTest::newRow("blank address is no address")
        << QStringLiteral("　 ") << none << none << true << no_warning << 1;
}

void SetupWizardTest::next_on_the_account_step()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(bool, one_pending);
    QFETCH(QStringList, warnings);
    QFETCH(int, pending_after);
    Prompts prompts;
    gui::SetupWizard wizard;
    to_accounts(wizard);
    gui::WizardAccountStep* step = wizard.account_step();
    if (one_pending) {
        fill(step, QStringLiteral("first@example.jp"), QStringLiteral("pw"),
             QStringLiteral("imap.example.jp"));
        QVERIFY(step->add_form_account());
    }
    fill(step, email, password, host);
    wizard.next_button()->click();
    QCOMPARE(prompts.lines(), warnings);
    QCOMPARE(int(step->pending().size()), pending_after);
    QCOMPARE(wizard.step(), warnings.isEmpty() ? Step::Folders : Step::Accounts);
}

void SetupWizardTest::after_adding_with_another_preset_next_is_not_held_up()
{
    Prompts prompts;
    gui::SetupWizard wizard;
    to_accounts(wizard);
    gui::WizardAccountStep* step = wizard.account_step();
    step->fields()->preset_box()->setCurrentText(QStringLiteral("Yahoo! Mail"));
    QCOMPARE(step->fields()->host_edit()->text(), QStringLiteral("imap.mail.yahoo.co.jp"));
    step->fields()->email_edit()->setText(QStringLiteral("taro@yahoo.co.jp"));
    step->fields()->password_edit()->setText(QStringLiteral(" pw "));
    step->fields()->port_spin()->setValue(995);
    step->add_button()->click();
    QCOMPARE(step->pending().size(), std::size_t(1));
    QCOMPARE(step->pending()[0].host, QStringLiteral("imap.mail.yahoo.co.jp"));
    QCOMPARE(step->pending()[0].password, QStringLiteral(" pw "));
    // The form is empty but for Gmail's server, filled in by going back to "Gmail".
    QCOMPARE(step->fields()->preset_box()->currentText(), QStringLiteral("Gmail"));
    QVERIFY(step->fields()->email_edit()->text().isEmpty());
    QVERIFY(step->fields()->password_edit()->text().isEmpty());
    QCOMPARE(step->fields()->host_edit()->text(), QStringLiteral("imap.gmail.com"));
    QCOMPARE(step->fields()->port_spin()->value(), 993);
    QVERIFY(step->fields()->ssl_check()->isChecked());
    wizard.next_button()->click();
    QCOMPARE(prompts.lines(), QStringList());
    QCOMPARE(wizard.step(), Step::Folders);
    QCOMPARE(step->pending().size(), std::size_t(1));
}

void SetupWizardTest::presets_fill_the_server_and_manual_empties_it()
{
    gui::SetupWizard wizard;
    gui::WizardAccountStep* step = wizard.account_step();
    step->fields()->preset_box()->setCurrentText(QStringLiteral("iCloud"));
    QCOMPARE(step->fields()->host_edit()->text(), QStringLiteral("imap.mail.me.com"));
    step->fields()->port_spin()->setValue(143);
    step->fields()->preset_box()->setCurrentText(QStringLiteral("手動で設定"));
    QVERIFY(step->fields()->host_edit()->text().isEmpty());
    QCOMPARE(step->fields()->port_spin()->value(), 993);
    QCOMPARE(step->fields()->preset_box()->itemText(step->fields()->preset_box()->count() - 1),
             QStringLiteral("手動で設定"));
}

void SetupWizardTest::the_same_address_twice_is_refused()
{
    Prompts prompts;
    gui::SetupWizard wizard;
    gui::WizardAccountStep* step = wizard.account_step();
    for (int i = 0; i < 2; ++i) {
        fill(step, QStringLiteral("same@example.jp"), QStringLiteral("pw"),
             QStringLiteral("imap.example.jp"));
        step->add_button()->click();
    }
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("重複: same@example.jp はすでに追加されています。")});
    QCOMPARE(step->pending().size(), std::size_t(1));
    QCOMPARE(step->account_list()->count(), 1);
}

void SetupWizardTest::removing_a_pending_account_removes_its_record()
{
    gui::SetupWizard wizard;
    gui::WizardAccountStep* step = wizard.account_step();
    for (const char* address : {"a@example.jp", "b@example.jp", "c@example.jp"}) {
        fill(step, QString::fromLatin1(address), QStringLiteral("pw"), QStringLiteral("imap.example.jp"));
        QVERIFY(step->add_form_account());
    }
    step->remove_button()->click(); // nothing selected: nothing happens
    QCOMPARE(step->pending().size(), std::size_t(3));
    step->account_list()->setCurrentRow(1);
    step->remove_button()->click();
    QCOMPARE(step->pending().size(), std::size_t(2));
    QCOMPARE(step->pending()[1].email, QStringLiteral("c@example.jp"));
    QCOMPARE(step->account_list()->item(1)->text(), QStringLiteral("c@example.jp"));
}

void SetupWizardTest::lists_ignore_blanks_and_repeats_and_keep_the_input()
{
    gui::SetupWizard wizard;
    for (gui::WizardListStep* step : {wizard.folder_step(), wizard.sender_step()}) {
        step->input()->setText(QStringLiteral(" 仕事　"));
        QTest::keyClick(step->input(), Qt::Key_Return); // Enter adds, like the button
        QVERIFY(step->input()->text().isEmpty());
        step->input()->setText(QStringLiteral("仕事"));
        step->add_button()->click();
        QCOMPARE(step->input()->text(), QStringLiteral("仕事"));
        step->input()->setText(QStringLiteral("　"));
        step->add_button()->click();
        QCOMPARE(step->input()->text(), QStringLiteral("　"));
        QCOMPARE(step->entries(), QStringList{QStringLiteral("仕事")});
    }
    QCOMPARE(wizard.step(), Step::Welcome); // Enter in an input never pressed "次へ →"
}

void SetupWizardTest::navigation_and_skip_on_the_folder_step()
{
    gui::SetupWizard wizard;
    to_accounts(wizard);
    fill(wizard.account_step(), QStringLiteral("a@example.jp"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    wizard.next_button()->click();
    QCOMPARE(wizard.step(), Step::Folders);
    QCOMPARE(wizard.skip_button()->text(), QStringLiteral("このステップをスキップ →"));
    wizard.folder_step()->input()->setText(QStringLiteral("仕事"));
    wizard.folder_step()->add_button()->click();
    wizard.skip_button()->click();
    QCOMPARE(wizard.step(), Step::Senders);
    QCOMPARE(wizard.skip_button()->text(), QStringLiteral("スキップして後で設定する"));
    QVERIFY(wizard.isVisible() || wizard.result() == 0); // not closed
    wizard.back_button()->click();
    QCOMPARE(wizard.step(), Step::Folders);
    QCOMPARE(wizard.folder_step()->entries(), QStringList{QStringLiteral("仕事")});
    QVERIFY(row_count("folders") == 0);
}

void SetupWizardTest::skip_writes_nothing_data()
{
    QTest::addColumn<int>("nexts"); // how many times "次へ →" is pressed before skipping
    QTest::newRow("welcome") << 0;
    QTest::newRow("accounts") << 1;
    QTest::newRow("senders") << 3;
}

void SetupWizardTest::skip_writes_nothing()
{
    QFETCH(int, nexts);
    const QString address = test_support::unique_address("skipped");
    gui::SetupWizard wizard;
    fill(wizard.account_step(), address, QStringLiteral("pw"), QStringLiteral("imap.example.jp"));
    wizard.account_step()->add_form_account();
    wizard.folder_step()->input()->setText(QStringLiteral("仕事"));
    wizard.folder_step()->add_button()->click();
    wizard.sender_step()->input()->setText(QStringLiteral("@example.jp"));
    wizard.sender_step()->add_button()->click();
    for (int i = 0; i < nexts; ++i)
        wizard.next_button()->click();
    wizard.skip_button()->click();
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QCOMPARE(row_count("mail_accounts"), 0);
    QCOMPARE(row_count("folders"), 0);
    QCOMPARE(row_count("whitelist"), 0);
    QCOMPARE(test_support::keyring_lookup(address), std::optional<QString>());
}

void SetupWizardTest::save_all_writes_everything_and_the_summary_says_so()
{
    store::create_folder(QStringLiteral("既存"));
    store::add_whitelist(QStringLiteral("old@example.jp"));
    gui::SetupWizard wizard;
    to_accounts(wizard);
    const QString address = test_support::unique_address("saved");
    fill(wizard.account_step(), address, QStringLiteral(" p\"w\\ "), QStringLiteral("imap.example.jp"));
    wizard.next_button()->click();
    for (const char* name : {"仕事", "通知%1"}) {
        wizard.folder_step()->input()->setText(QString::fromUtf8(name));
        wizard.folder_step()->add_button()->click();
    }
    wizard.next_button()->click();
    for (const char* entry : {"example.jp", "old@example.jp", "Boss@Example.jp"}) {
        wizard.sender_step()->input()->setText(QString::fromLatin1(entry));
        wizard.sender_step()->add_button()->click();
    }
    wizard.next_button()->click();
    QCOMPARE(wizard.step(), Step::Done);
    QCOMPARE(wizard.next_button()->text(), QStringLiteral("アプリを開始する"));
    QVERIFY(wizard.back_button()->isHidden());
    QVERIFY(wizard.skip_button()->isHidden());
    // "%1" in a folder name stays as typed.
    QCOMPARE(wizard.summary_label()->text(),
             QStringLiteral("アカウント (1 件):\n  • ") + address +
                 QStringLiteral("\n\n親フォルダ: 仕事、通知%1\nホワイトリスト: 3 件登録"));

    const std::vector<store::Account> accounts = store::get_all_accounts();
    QCOMPARE(accounts.size(), std::size_t(1));
    QCOMPARE(accounts[0].password, QStringLiteral(" p\"w\\ "));
    QCOMPARE(accounts[0].color, QStringLiteral("#4A90D9"));
    QCOMPARE(accounts[0].check_interval, 15);
    QStringList roots;
    for (const auto& folder : store::get_root_folders())
        roots << folder.name;
    QCOMPARE(roots, (QStringList{QStringLiteral("既存"), QStringLiteral("仕事"), QStringLiteral("通知%1")}));
    QStringList whitelist;
    for (const auto& row : store::get_all_whitelist())
        whitelist << row.address;
    whitelist.sort();
    // A domain typed without its "@" is stored as the domain entry it stands for; Boss@Example.jp is
    // permitted by it and gets no exact entry, which would outrank the domain's folder.
    QCOMPARE(whitelist, (QStringList{QStringLiteral("@example.jp"), QStringLiteral("old@example.jp")}));
    wizard.next_button()->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
}

void SetupWizardTest::six_accounts_get_the_wizard_colours_in_turn()
{
    QStringList addresses;
    for (int i = 0; i < 6; ++i)
        addresses << test_support::unique_address("six");
    gui::SetupWizard wizard;
    add_and_finish(wizard, addresses);
    QStringList colors;
    for (const store::Account& account : store::get_all_accounts_without_passwords()) {
        colors << account.color;
        QCOMPARE(account.check_interval, 15);
    }
    QCOMPARE(colors,
             (QStringList{QStringLiteral("#4A90D9"), QStringLiteral("#27AE60"), QStringLiteral("#E67E22"),
                          QStringLiteral("#9B59B6"), QStringLiteral("#E74C3C"), QStringLiteral("#4A90D9")}));
    QVERIFY(wizard.summary_label()->text().contains(QStringLiteral("（後から設定）")));
}

// An address that the store already holds is refused by it like a password the credential store will not
// take: the other accounts are saved and only they are reported.
void SetupWizardTest::a_refused_account_is_not_reported_as_set_up()
{
    const QString taken = test_support::unique_address("taken");
    store::save_account(taken, QStringLiteral("first"), QStringLiteral("imap.example.jp"));
    const QString fresh = test_support::unique_address("fresh");
    Prompts prompts;
    gui::SetupWizard wizard;
    add_and_finish(wizard, {taken, fresh});
    QCOMPARE(wizard.step(), Step::Done);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("保存エラー"));
    QVERIFY(prompts.shown()[0].text.contains(taken));
    QCOMPARE(wizard.saved_accounts(), QStringList{fresh});
    QVERIFY(
        wizard.summary_label()->text().startsWith(QStringLiteral("アカウント (1 件):\n  • %1\n").arg(fresh)));
    QCOMPARE(test_support::keyring_lookup(taken), std::optional<QString>(QStringLiteral("first")));
}

void SetupWizardTest::closing_on_the_completion_step_rejects_but_keeps_the_save()
{
    gui::SetupWizard wizard;
    wizard.show();
    add_and_finish(wizard, {test_support::unique_address("closed")});
    wizard.close();
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QCOMPARE(row_count("mail_accounts"), 1);
}

void SetupWizardTest::closing_during_a_test_drops_its_result()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    gui::set_connection_test_time_limit(300);
    QPointer<fetch::ConnectionTest> test;
    {
        auto wizard = std::make_unique<gui::SetupWizard>();
        to_accounts(*wizard);
        gui::WizardAccountStep* step = wizard->account_step();
        fill(step, QStringLiteral("a@example.jp"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"));
        step->fields()->port_spin()->setValue(silent.serverPort());
        step->fields()->ssl_check()->setChecked(false);
        step->fields()->test_button()->click();
        QVERIFY(!step->fields()->test_button()->isEnabled());
        QCOMPARE(step->fields()->result_label()->text(), QStringLiteral("接続中..."));
        test = step->fields()->running_test();
        QVERIFY(test);
        wizard->reject();
    } // the wizard is freed while its test still runs
    QTRY_VERIFY_WITH_TIMEOUT(test.isNull(), 30000);
    QCOMPARE(row_count("mail_accounts"), 0);
}

void SetupWizardTest::every_control_has_an_accessible_name()
{
    gui::SetupWizard wizard;
    wizard.show();
    for (int page = 0; page < 5; ++page) {
        QCOMPARE(unnamed_controls(&wizard), QStringList());
        if (page == 1)
            fill(wizard.account_step(), test_support::unique_address("named"), QStringLiteral("pw"),
                 QStringLiteral("imap.example.jp"));
        wizard.next_button()->click();
    }
}

void SetupWizardTest::brought_to_front_with_its_input_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised") << true;
    QTest::newRow("behind other windows") << false;
}

// A second start of the program while the wizard is open: it comes back in its normal size, on the step
// the user left it on, with what was typed.
void SetupWizardTest::brought_to_front_with_its_input()
{
    QFETCH(bool, minimised);
    gui::SetupWizard wizard;
    wizard.show();
    to_accounts(wizard);
    fill(wizard.account_step(), QStringLiteral("front@example.jp"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    if (minimised)
        wizard.showMinimized();
    QApplication::processEvents();

    wizard.bring_to_front();

    QVERIFY(wizard.isVisible());
    QTRY_COMPARE(wizard.windowState() & Qt::WindowMinimized, Qt::WindowStates());
    QCOMPARE(wizard.step(), Step::Accounts);
    QCOMPARE(wizard.account_step()->fields()->email_edit()->text(), QStringLiteral("front@example.jp"));
}

QTEST_MAIN(SetupWizardTest)
#include "setup_wizard_test.moc"
