// The first-run wizard over a real store and the real Secret Service of the test session: navigation,
// the account step's rules, what the save writes and what the summary says, and closing during a test.
#include "fetch/connection_test.h"
#include "gui/common/account_fields.h"
#include "gui/common/appearance_access.h"
#include "gui/common/result_label.h"
#include "gui/fetch/connection_test_runner.h"
#include "gui/wizard/setup_wizard.h"
#include "gui/wizard/step_indicator.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui/wizard/wizard_list_step.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/keyring_probe.h"
#include "support/unique_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

using namespace gui_test;
using Step = gui::SetupWizard::Step;
// Lets a Step be stored in a QVariant, which the data tables need for their Step columns and
// QFETCH. The macro has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(gui::SetupWizard::Step)

namespace {

// Types into the form without adding the account; callers then press a button or call
// add_form_account(). Preset, port and SSL stay as they are, while the host overwrites whatever
// the preset had put there, also when it is empty.
void fill(gui::WizardAccountStep* step, const QString& email, const QString& password, const QString& host)
{
    step->fields()->email_edit()->setText(email);
    step->fields()->password_edit()->setText(password);
    step->fields()->host_edit()->setText(host);
}

// Expects a wizard that is still on the welcome step, since it is a single press of the next
// button.
void to_accounts(gui::SetupWizard& wizard)
{
    wizard.next_button()->click();
}

// Adds the accounts on page 2 and goes through to the completion page.
void add_and_finish(gui::SetupWizard& wizard, const QStringList& addresses)
{
    to_accounts(wizard);
    // Adding an account empties the form, so it is filled again for every address. After the last
    // one just the preset's host remains, which does not count as a begun account and lets the
    // next button go on.
    for (const QString& address : addresses) {
        fill(wizard.account_step(), address, QStringLiteral("pw"), QStringLiteral("imap.example.jp"));
        wizard.account_step()->add_button()->click();
    }
    wizard.next_button()->click(); // to folders
    wizard.next_button()->click(); // to senders
    wizard.next_button()->click(); // save all
}

// Counts rows with SQL of its own, so a test sees what is really in the table. The table name is
// joined into the text because SQL parameters cannot stand for identifiers; callers pass literals.
// COUNT(*) gives one row even for an empty table, so a single step() is enough.
int row_count(const char* table)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, (QByteArray("SELECT COUNT(*) FROM ") + table).constData());
    query.step();
    return int(query.int64(0));
}

// The program's style sheet and font for as long as this lives.
class StyledApp
{
public:
    // `extra`: rules after the program's own.
    explicit StyledApp(const QString& extra = QString())
        : m_sheet(qApp->styleSheet())
        , m_font(QApplication::font())
    {
        // The member initialisers have already saved the old sheet and font at this point; both
        // must be read before the program's own are applied.
        gui::apply_stylesheet(shell::load_appearance_settings());
        // Appended last, because among rules of equal weight the later one wins.
        qApp->setStyleSheet(qApp->styleSheet() + extra);
    }
    ~StyledApp()
    {
        // Sheet and font belong to the whole application, so without this the sizes measured in
        // later tests would depend on the order in which the tests run.
        qApp->setStyleSheet(m_sheet);
        QApplication::setFont(m_font);
    }
    // A copy would put the old values back when it is destroyed, while the first object still
    // counts on the new ones.
    StyledApp(const StyledApp&) = delete;
    StyledApp& operator=(const StyledApp&) = delete;

private:
    QString m_sheet;
    QFont m_font;
};

} // namespace

// Each test function and data row starts with an empty store, but the keyring is shared by the
// whole session. Tests that check a stored password therefore take their address from
// unique_address(), so an entry of an earlier test cannot be mistaken for their own.
class SetupWizardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup()
    {
        // Takes back the 300 set by closing_during_a_test_drops_its_result. It stands in cleanup()
        // because that also runs after a failed test, where the end of the function is not
        // reached.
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
    void the_sender_step_reads_entries_as_the_whitelist_does();
    void navigation_and_skip_on_the_folder_step();
    void skip_at_each_step_data();
    void skip_at_each_step();
    void closing_asks_only_with_an_account_data();
    void closing_asks_only_with_an_account();
    void return_on_each_step_data();
    void return_on_each_step();
    void each_step_starts_on_its_first_input();
    void next_adds_what_was_typed_data();
    void next_adds_what_was_typed();
    void the_shown_preset_fills_the_form();
    void senders_can_be_given_a_folder_entered_before();
    void texts_are_whole_at_the_minimum_size_data();
    void texts_are_whole_at_the_minimum_size();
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
    // The wizard is never shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the button itself was hidden, which is what the step decides.
    QVERIFY(wizard.back_button()->isHidden());
    QCOMPARE(wizard.skip_button()->text(), QStringLiteral("スキップして後で設定する"));
    QCOMPARE(wizard.next_button()->text(), QStringLiteral("次へ →"));
    QCOMPARE(wizard.account_step()->fields()->preset_box()->currentText(), QStringLiteral("Gmail"));
    // The preset shown is the form's start: Gmail's server.
    QCOMPARE(wizard.account_step()->fields()->host_edit()->text(), QStringLiteral("imap.gmail.com"));
    to_accounts(wizard);
    QCOMPARE(wizard.step(), Step::Accounts);
    // With step 1 current, circle 0 lies behind it and caption 2 ahead of it, so the three checks
    // cover the three states once each.
    QCOMPARE(wizard.indicator()->circle(0)->property("step").toString(), QStringLiteral("done"));
    QCOMPARE(wizard.indicator()->circle(1)->property("step").toString(), QStringLiteral("current"));
    QCOMPARE(wizard.indicator()->caption(2)->property("step").toString(), QStringLiteral("future"));
    QVERIFY(!wizard.back_button()->isHidden());
    wizard.back_button()->click();
    QCOMPARE(wizard.step(), Step::Welcome);
    QVERIFY(wizard.back_button()->isHidden());
}

// The form counts as begun once it has an address or a password. A begun form must be complete: it
// is then added, or a warning keeps the step. A form not begun is passed over, provided at least
// one account is already pending. So "complete form" goes from 0 to 1 pending, while "only a
// password" stays at 1 and does not move on.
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
    // The address consists of a full-width and a normal space. Both are trimmed away, so the form
    // counts as not begun and the pending account is enough to go on.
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
    // The first account goes in through the form as well. The preset then puts its server back, so
    // the fill() below is needed to give the row exactly its own host, including an empty one.
    if (one_pending) {
        fill(step, QStringLiteral("first@example.jp"), QStringLiteral("pw"),
             QStringLiteral("imap.example.jp"));
        QVERIFY(step->add_form_account());
    }
    fill(step, email, password, host);
    wizard.next_button()->click();
    // A recorded prompt reads as its title, a colon and its text, which is the form the expected
    // warnings are written in.
    QCOMPARE(prompts.lines(), warnings);
    QCOMPARE(int(step->pending().size()), pending_after);
    // Going on and warning exclude each other: a row without a warning must reach the folders, and
    // one with a warning must stay where the mistake can be corrected.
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
    // The spaces around the password are part of it. They must reach the pending record unchanged,
    // unlike those around an address, which are trimmed.
    step->fields()->password_edit()->setText(QStringLiteral(" pw "));
    // Moved away from the usual 993, so the check after the add can tell a reset port from one
    // that was never touched.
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
    // The form now holds Gmail's host and nothing else. If that counted as a begun account, the
    // user would be asked for an address right after adding one.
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
    // Changed first, so that 993 below can come only from choosing the manual entry and not from
    // the value the form started with.
    step->fields()->port_spin()->setValue(143);
    step->fields()->preset_box()->setCurrentText(QStringLiteral("手動で設定"));
    QVERIFY(step->fields()->host_edit()->text().isEmpty());
    QCOMPARE(step->fields()->port_spin()->value(), 993);
    // The manual entry is expected at the end of the list, whatever number of presets comes before
    // it.
    QCOMPARE(step->fields()->preset_box()->itemText(step->fields()->preset_box()->count() - 1),
             QStringLiteral("手動で設定"));
}

void SetupWizardTest::the_same_address_twice_is_refused()
{
    Prompts prompts;
    gui::SetupWizard wizard;
    // The steps exist from the start and work without being shown, so the test can use the account
    // step while the wizard is still on its welcome page.
    gui::WizardAccountStep* step = wizard.account_step();
    for (int i = 0; i < 2; ++i) {
        fill(step, QStringLiteral("same@example.jp"), QStringLiteral("pw"),
             QStringLiteral("imap.example.jp"));
        step->add_button()->click();
    }
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("重複: same@example.jp はすでに追加されています。")});
    // The records and the visible list are kept separately, so the refusal has to leave both at
    // one entry.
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
    Prompts prompts;
    gui::SetupWizard wizard;
    // The folder and the sender step share one widget class, so the same sequence is run on both,
    // with an entry each of them accepts.
    const struct
    {
        gui::WizardListStep* step;
        QString entry;
    } rows[] = {{wizard.folder_step(), QStringLiteral("仕事")},
                {wizard.sender_step(), QStringLiteral("boss@example.jp")}};
    for (const auto& row : rows) {
        gui::WizardListStep* step = row.step;
        // A normal space in front and a full-width one behind; both have to be trimmed, since a
        // Japanese input method easily leaves the second.
        step->input()->setText(QStringLiteral(" ") + row.entry + QStringLiteral("　"));
        QTest::keyClick(step->input(), Qt::Key_Return); // Enter adds, like the button
        QVERIFY(step->input()->text().isEmpty());
        // The same entry again: it is refused and stays in the input to be changed. An accepted
        // entry clears the input, so the text left there shows the difference.
        step->input()->setText(row.entry);
        step->add_button()->click();
        QCOMPARE(step->input()->text(), row.entry);
        step->input()->setText(QStringLiteral("　"));
        step->add_button()->click();
        QCOMPARE(step->input()->text(), QStringLiteral("　"));
        QCOMPARE(step->entries(), QStringList{row.entry});
    }
    QCOMPARE(wizard.step(), Step::Welcome); // Enter in an input never pressed "次へ →"
    // The repeat says so, once per list; the blank says nothing.
    QCOMPARE(prompts.lines(),
             (QStringList{QStringLiteral("重複: 仕事 はすでに追加されています。"),
                          QStringLiteral("重複: boss@example.jp はすでに追加されています。")}));
}

// The sender step takes what a Japanese input method gives, refuses what is no sender, offers a domain
// typed without "@", counts letter case as a repeat and leaves out an address a listed domain permits.
void SetupWizardTest::the_sender_step_reads_entries_as_the_whitelist_does()
{
    // The rows go through full-width letters turned into plain ones, a full-width "@", a bare
    // domain with the offer accepted and then declined, and a word that is no sender at all.
    // Whatever does not reach the list must still be in the input.
    const struct
    {
        const char* typed;
        bool answer; // to the question offering "@" + the domain
        QStringList listed;
        bool kept_in_input;
    } rows[] = {
        {"ｔａｒｏ＠ｐｈｏｔｏ．ｅｘａｍｐｌｅ", true, {"taro@photo.example"}, false},
        {"＠photo-club.example", true, {"@photo-club.example"}, false},
        {"univ-alumni.example", true, {"@univ-alumni.example"}, false},
        {"univ-alumni.example", false, {}, true},
        {"仕事", true, {}, true},
    };
    for (const auto& row : rows) {
        // Prompts and wizard are made anew for each row, so no entry or scripted answer carries
        // over and makes the repeated domain look like a duplicate.
        Prompts prompts;
        // Without a scripted answer the question counts as declined, which is what the row with
        // `answer` false relies on.
        if (row.answer)
            prompts.answer(QStringLiteral("yes"));
        gui::SetupWizard wizard;
        gui::WizardListStep* step = wizard.sender_step();
        step->input()->setText(QString::fromUtf8(row.typed));
        step->add_button()->click();
        QCOMPARE(step->entries(), row.listed);
        QCOMPARE(!step->input()->text().isEmpty(), row.kept_in_input);
    }
    Prompts prompts;
    gui::SetupWizard wizard;
    gui::WizardListStep* step = wizard.sender_step();
    // The order matters. The domain is listed first, so the address after it is already permitted
    // and brings a notice; the last one differs from the first in letter case alone and is a
    // repeat. That makes two prompts and one entry.
    for (const char* typed : {"@Example.jp", "boss@example.jp", "@example.JP"}) {
        step->input()->setText(QString::fromUtf8(typed));
        step->add_button()->click();
    }
    QCOMPARE(step->entries(), QStringList{QStringLiteral("@Example.jp")});
    QVERIFY(step->input()->text().contains(QStringLiteral("example.JP"))); // the repeat stays to be corrected
    QCOMPARE(prompts.lines().size(), 2);
    QVERIFY(prompts.lines().at(0).startsWith(QStringLiteral("登録済み: boss@example.jp は @Example.jp で")));
}

void SetupWizardTest::navigation_and_skip_on_the_folder_step()
{
    gui::SetupWizard wizard;
    to_accounts(wizard);
    fill(wizard.account_step(), QStringLiteral("a@example.jp"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    wizard.next_button()->click();
    QCOMPARE(wizard.step(), Step::Folders);
    // On this step the button passes over a single step and says so; on the sender step it has its
    // general text again.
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
    // Entries live in the wizard alone until the save, so going back and forth must leave the
    // table empty.
    QVERIFY(row_count("folders") == 0);
}

// Written as Prompts records it, title and text in one line. Two tests compare with it, the one
// for skipping and the one for closing.
const QString SAVE_QUESTION = QStringLiteral("初回セットアップ: 入力したアカウントを保存しますか？");

// On the first two steps skipping closes the wizard, and it asks first if an account was entered.
// On the folder step it moves on, and on the sender step it saves without asking and reaches the
// completion page.
void SetupWizardTest::skip_at_each_step_data()
{
    QTest::addColumn<int>("nexts");         // how many times "次へ →" is pressed before skipping
    QTest::addColumn<bool>("entered");      // an account was added on the account step
    QTest::addColumn<QString>("answer");    // to the save question; empty: none is scripted
    QTest::addColumn<bool>("asked");        // the save question came
    QTest::addColumn<Step>("step");         // where the wizard is afterwards, unless it closed
    QTest::addColumn<bool>("closed");       // rejected
    QTest::addColumn<QList<int>>("stored"); // accounts, folders, whitelist entries
    // The counts follow the order of the last column: accounts, folders, whitelist entries. A save
    // writes all three kinds together and a refusal writes none.
    const QList<int> nothing{0, 0, 0};
    const QList<int> everything{1, 1, 1};
    QTest::newRow("welcome, nothing entered")
        << 0 << false << QString() << false << Step::Welcome << true << nothing;
    QTest::newRow("welcome, account refused")
        << 0 << true << QStringLiteral("no") << true << Step::Welcome << true << nothing;
    QTest::newRow("accounts, refused")
        << 1 << true << QStringLiteral("no") << true << Step::Accounts << true << nothing;
    QTest::newRow("accounts, saved") << 1 << true << QStringLiteral("yes") << true << Step::Accounts << true
                                     << everything;
    QTest::newRow("folders go on to the senders")
        << 2 << true << QString() << false << Step::Senders << false << nothing;
    // The last step skipped: the account tested on the first steps is no longer thrown away.
    QTest::newRow("senders save what was collected")
        << 3 << true << QString() << false << Step::Done << false << everything;
}

void SetupWizardTest::skip_at_each_step()
{
    QFETCH(int, nexts);
    QFETCH(bool, entered);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(Step, step);
    QFETCH(bool, closed);
    QFETCH(QList<int>, stored);
    const QString address = test_support::unique_address("skipped");
    Prompts prompts;
    if (!answer.isEmpty())
        prompts.answer(answer);
    gui::SetupWizard wizard;
    wizard.show();
    // The entries go straight into the steps, whichever page is showing, so every row has a folder
    // and a sender. "welcome, nothing entered" thereby shows that these alone bring no question
    // and are not saved without an account.
    if (entered) {
        fill(wizard.account_step(), address, QStringLiteral("pw"), QStringLiteral("imap.example.jp"));
        wizard.account_step()->add_form_account();
    }
    wizard.folder_step()->input()->setText(QStringLiteral("仕事"));
    wizard.folder_step()->add_button()->click();
    wizard.sender_step()->input()->setText(QStringLiteral("@example.jp"));
    wizard.sender_step()->add_button()->click();
    // The account is already pending and the form untouched, so the presses run through: 2 of them
    // end on the folders, 3 on the senders.
    for (int i = 0; i < nexts; ++i)
        wizard.next_button()->click();
    wizard.skip_button()->click();
    QCOMPARE(prompts.lines(), asked ? QStringList{SAVE_QUESTION} : QStringList());
    QCOMPARE(!wizard.isVisible(), closed);
    QCOMPARE(wizard.step(), step);
    if (closed)
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
    // Read together after the wizard is done, so a save that wrote only some of the three kinds
    // fails as one comparison.
    QCOMPARE((QList<int>{row_count("mail_accounts"), row_count("folders"), row_count("whitelist")}), stored);
    // The password has to follow the account: in the keyring after a save, absent otherwise. The
    // address is unique, so an entry cannot come from another row.
    QCOMPARE(test_support::keyring_lookup(address),
             stored[0] ? std::optional<QString>(QStringLiteral("pw")) : std::optional<QString>());
}

// The question depends on whether there is an account worth saving, either one already added or a
// complete form. A lone address is let go without asking.
void SetupWizardTest::closing_asks_only_with_an_account_data()
{
    QTest::addColumn<QString>("address");  // typed into the form
    QTest::addColumn<QString>("password"); // typed into the form
    QTest::addColumn<bool>("added");       // the form's account was added first
    QTest::addColumn<bool>("escape");      // Escape instead of the close button
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("accounts"); // stored afterwards
    const QString none;
    const QString address = QStringLiteral("close@example.jp");
    const QString password = QStringLiteral("pw");
    QTest::newRow("nothing entered") << none << none << false << false << none << false << 0;
    QTest::newRow("only an address typed") << address << none << false << true << none << false << 0;
    QTest::newRow("added, saved") << address << password << true << false << QStringLiteral("yes") << true
                                  << 1;
    QTest::newRow("added, not saved, escape")
        << address << password << true << true << QStringLiteral("no") << true << 0;
    // A complete form counts as entered: it is added by the save.
    QTest::newRow("complete form, saved, escape")
        << address << password << false << true << QStringLiteral("yes") << true << 1;
}

void SetupWizardTest::closing_asks_only_with_an_account()
{
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(bool, added);
    QFETCH(bool, escape);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(int, accounts);
    Prompts prompts;
    if (!answer.isEmpty())
        prompts.answer(answer);
    gui::SetupWizard wizard;
    wizard.show();
    // Waits until the window is really on screen, so that the Escape key and the close below act
    // on a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    to_accounts(wizard);
    // The host is filled in for every row, also for "nothing entered", because a host by itself is
    // no reason to ask.
    fill(wizard.account_step(), address, password, QStringLiteral("imap.example.jp"));
    if (added)
        QVERIFY(wizard.account_step()->add_form_account());
    // Escape and the close button take different ways through Qt, and both have to end in the same
    // question and the same rejected result.
    if (escape)
        QTest::keyClick(&wizard, Qt::Key_Escape);
    else
        wizard.close();
    QCOMPARE(prompts.lines(), asked ? QStringList{SAVE_QUESTION} : QStringList());
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QCOMPARE(row_count("mail_accounts"), accounts);
    if (accounts)
        QCOMPARE(store::get_all_accounts()[0].email, address);
}

// Return in a list step first adds what was typed and goes on only when the input is empty. That
// is why "folders, a name typed" stays on the folders while "folders, empty input" reaches the
// senders.
void SetupWizardTest::return_on_each_step_data()
{
    QTest::addColumn<int>("nexts");     // the step: how many times "次へ →" is pressed first
    QTest::addColumn<QString>("typed"); // into the step's first input
    QTest::addColumn<QString>("password");
    QTest::addColumn<Step>("step");          // afterwards
    QTest::addColumn<QStringList>("listed"); // the folders or senders afterwards, on those steps
    const QString none;
    QTest::newRow("welcome") << 0 << none << none << Step::Accounts << QStringList();
    QTest::newRow("accounts, empty form") << 1 << none << none << Step::Accounts << QStringList();
    QTest::newRow("accounts, only an address")
        << 1 << QStringLiteral("b@example.jp") << none << Step::Accounts << QStringList();
    QTest::newRow("accounts, complete form")
        << 1 << QStringLiteral("b@example.jp") << QStringLiteral("pw") << Step::Folders << QStringList();
    QTest::newRow("folders, a name typed")
        << 2 << QStringLiteral("仕事") << none << Step::Folders << QStringList{QStringLiteral("仕事")};
    QTest::newRow("folders, empty input") << 2 << none << none << Step::Senders << QStringList();
    QTest::newRow("senders, empty input") << 3 << none << none << Step::Done << QStringList();
}

// Return where the focus starts on each step. The account step counts as complete with one account
// added before and an untouched form, or with a complete form.
void SetupWizardTest::return_on_each_step()
{
    QFETCH(int, nexts);
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(Step, step);
    QFETCH(QStringList, listed);
    Prompts prompts;
    gui::SetupWizard wizard;
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    // The account form is filled when its step is passed, so the rows that start on a later step
    // have the one account needed to get there.
    for (int i = 0; i < nexts; ++i) {
        if (wizard.step() == Step::Accounts)
            fill(wizard.account_step(), test_support::unique_address("ret"), QStringLiteral("pw"),
                 QStringLiteral("imap.example.jp"));
        wizard.next_button()->click();
    }
    // The typed text goes into the focused address field below, so the password needs its own
    // line. The host comes from the preset, which makes "accounts, complete form" complete.
    if (wizard.step() == Step::Accounts)
        wizard.account_step()->fields()->password_edit()->setText(password);
    // On the welcome step the focus is on a button, so the cast gives null and nothing is typed.
    if (auto* input = qobject_cast<QLineEdit*>(wizard.focusWidget()))
        input->setText(typed);
    QTest::keyClick(wizard.focusWidget(), Qt::Key_Return);
    QCOMPARE(wizard.step(), step);
    // No row may bring a warning. With only an address typed Return simply stays on the step,
    // whereas the next button would complain about the missing password.
    QCOMPARE(prompts.lines(), QStringList());
    // The list is compared when the row ends on the folder step or began there. The second half
    // covers the empty input, which has already moved on to the senders.
    if (step == Step::Folders || nexts == 2)
        QCOMPARE(wizard.folder_step()->entries(), listed);
    if (step == Step::Done) {
        // On the completion page the focus is on the next button, so a second Return closes the
        // wizard as accepted.
        QTest::keyClick(wizard.focusWidget(), Qt::Key_Return);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
    }
}

// Each step's focus is where its typing begins, so that Space on the sender step types no skip.
void SetupWizardTest::each_step_starts_on_its_first_input()
{
    gui::SetupWizard wizard;
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QCOMPARE(wizard.focusWidget(), wizard.next_button());
    to_accounts(wizard);
    QCOMPARE(wizard.focusWidget(), wizard.account_step()->fields()->email_edit());
    fill(wizard.account_step(), test_support::unique_address("focus"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    wizard.next_button()->click();
    QCOMPARE(wizard.focusWidget(), wizard.folder_step()->input());
    wizard.next_button()->click();
    QCOMPARE(wizard.focusWidget(), wizard.sender_step()->input());
    // Sent to the focused widget: with the focus on the skip button, Space would press it, save
    // everything and leave the step. The two checks below rule that out.
    QTest::keyClick(wizard.focusWidget(), Qt::Key_Space);
    QCOMPARE(wizard.step(), Step::Senders);
    QCOMPARE(row_count("mail_accounts"), 0);
    // Going back has to set the focus as well, not just going forward.
    wizard.back_button()->click();
    QCOMPARE(wizard.focusWidget(), wizard.folder_step()->input());
    wizard.next_button()->click();
    // The space typed above is still in the input; it is removed so that the next press has no
    // entry to deal with.
    wizard.sender_step()->input()->clear();
    wizard.next_button()->click();
    QCOMPARE(wizard.focusWidget(), wizard.next_button());
}

void SetupWizardTest::next_adds_what_was_typed_data()
{
    QTest::addColumn<int>("nexts");      // 2: folders, 3: senders
    QTest::addColumn<QString>("listed"); // added before with "追加"
    QTest::addColumn<QString>("typed");  // left in the input
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<Step>("step");
    const QString work = QStringLiteral("仕事");
    const QString boss = QStringLiteral("boss@example.jp");
    QTest::newRow("folder") << 2 << QString() << work << QStringList{work} << QStringList() << Step::Senders;
    // The leading space is trimmed before the comparison, so this is a repeat. The warning then
    // holds the wizard on the step, where the input can be corrected.
    QTest::newRow("folder repeated") << 2 << work << QStringLiteral(" 仕事") << QStringList{work}
                                     << QStringList{QStringLiteral("重複: 仕事 はすでに追加されています。")}
                                     << Step::Folders;
    QTest::newRow("sender") << 3 << QString() << boss << QStringList{boss} << QStringList() << Step::Done;
    QTest::newRow("sender repeated") << 3 << boss << boss << QStringList{boss}
                                     << QStringList{QStringLiteral(
                                            "重複: boss@example.jp はすでに追加されています。")}
                                     << Step::Senders;
}

void SetupWizardTest::next_adds_what_was_typed()
{
    QFETCH(int, nexts);
    QFETCH(QString, listed);
    QFETCH(QString, typed);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);
    QFETCH(Step, step);
    Prompts prompts;
    gui::SetupWizard wizard;
    to_accounts(wizard);
    fill(wizard.account_step(), test_support::unique_address("typed"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    // Counts from 1 because to_accounts() was the first press: a value of 2 needs one more to
    // reach the folders, and 3 needs two more to reach the senders. The first of them also adds
    // the filled form.
    for (int i = 1; i < nexts; ++i)
        wizard.next_button()->click();
    gui::WizardListStep* list_step = nexts == 2 ? wizard.folder_step() : wizard.sender_step();
    if (!listed.isEmpty()) {
        list_step->input()->setText(listed);
        list_step->add_button()->click();
    }
    // Left in the input without pressing the add button, which is the case under test.
    list_step->input()->setText(typed);
    wizard.next_button()->click();
    QCOMPARE(prompts.lines(), warnings);
    QCOMPARE(list_step->entries(), entries);
    QCOMPARE(wizard.step(), step);
    // The store was empty before, so the first whitelist row is the one that was typed.
    if (step == Step::Done)
        QCOMPARE(store::get_all_whitelist()[0].address, typed);
}

// The form starts with the preset it shows, and comes back to it after an account is added, whichever
// preset that account came from.
void SetupWizardTest::the_shown_preset_fills_the_form()
{
    gui::SetupWizard wizard;
    gui::AccountFields* fields = wizard.account_step()->fields();
    // In the first round "Gmail" is already selected, and a combo box sends no change signal for
    // choosing the current entry. The reset to port 993 and SSL must therefore not depend on that
    // signal. The second round covers an actual change of preset and the return from it.
    for (const char* preset : {"Gmail", "iCloud"}) {
        QCOMPARE(fields->preset_box()->currentText(), QStringLiteral("Gmail"));
        QCOMPARE(fields->host_edit()->text(), QStringLiteral("imap.gmail.com"));
        fields->preset_box()->setCurrentText(QString::fromLatin1(preset));
        fields->port_spin()->setValue(143);
        fields->ssl_check()->setChecked(false);
        fields->email_edit()->setText(QStringLiteral("%1@example.jp").arg(QLatin1String(preset)));
        fields->password_edit()->setText(QStringLiteral("pw"));
        QVERIFY(wizard.account_step()->add_form_account());
        QCOMPARE(fields->port_spin()->value(), 993);
        QVERIFY(fields->ssl_check()->isChecked());
    }
    // The form has gone back to Gmail by now, but the second record must keep the iCloud host it
    // was added with.
    QCOMPARE(wizard.account_step()->pending()[1].host, QStringLiteral("imap.mail.me.com"));
}

void SetupWizardTest::senders_can_be_given_a_folder_entered_before()
{
    gui::SetupWizard wizard;
    to_accounts(wizard);
    fill(wizard.account_step(), test_support::unique_address("sorted"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    wizard.next_button()->click();
    wizard.next_button()->click(); // no folders: nothing to choose
    gui::WizardListStep* senders = wizard.sender_step();
    // Asks whether the box would be visible if the step were shown. The wizard is not shown here,
    // so isVisible() would be false in either case.
    QVERIFY(!senders->folder_box()->isVisibleTo(senders));
    wizard.back_button()->click();
    for (const char* name : {"仕事", "通知"}) {
        wizard.folder_step()->input()->setText(QString::fromUtf8(name));
        wizard.folder_step()->add_button()->click();
    }
    // The choices are compared after this step is entered again, so they have to follow the
    // folders added since the first visit.
    wizard.next_button()->click();
    QVERIFY(senders->folder_box()->isVisibleTo(senders));
    QStringList choices;
    for (int i = 0; i < senders->folder_box()->count(); ++i)
        choices << senders->folder_box()->itemText(i);
    QCOMPARE(choices, (QStringList{QStringLiteral("（振り分けない）"), QStringLiteral("仕事"),
                                   QStringLiteral("通知")}));
    // A null folder stands for index 0, the choice not to sort. The domain is listed last, because
    // addresses it permits would be refused if they came after it.
    const std::pair<const char*, const char*> chosen[] = {
        {"boss@example.jp", "仕事"}, {"news@example.jp", "通知"}, {"@example.jp", nullptr}};
    for (const auto& [entry, folder] : chosen) {
        senders->folder_box()->setCurrentIndex(
            folder ? senders->folder_box()->findText(QString::fromUtf8(folder)) : 0);
        senders->input()->setText(QString::fromLatin1(entry));
        senders->add_button()->click();
    }
    QCOMPARE(senders->list()->item(0)->text(), QStringLiteral("boss@example.jp　→ 仕事"));
    // A folder removed on going back takes its senders' choice with it.
    wizard.back_button()->click();
    wizard.folder_step()->list()->setCurrentRow(1);
    wizard.folder_step()->remove_button()->click();
    wizard.next_button()->click();
    QCOMPARE(senders->list()->item(1)->text(), QStringLiteral("news@example.jp"));
    wizard.next_button()->click();
    QCOMPARE(wizard.step(), Step::Done);

    QHash<QString, QString> folder_of;
    QHash<qint64, QString> names;
    // The whitelist holds folder ids, so they are translated to names before comparing. A "-"
    // stands for an entry without a folder and cannot be confused with an id that has no name.
    for (const store::Folder& folder : store::get_root_folders())
        names.insert(folder.id, folder.name);
    for (const store::WhitelistEntry& row : store::get_all_whitelist())
        folder_of.insert(row.address, row.folder_id ? names.value(*row.folder_id) : QStringLiteral("-"));
    QCOMPARE(folder_of.value(QStringLiteral("boss@example.jp")), QStringLiteral("仕事"));
    QCOMPARE(folder_of.value(QStringLiteral("news@example.jp")), QStringLiteral("-"));
    QCOMPARE(folder_of.value(QStringLiteral("@example.jp")), QStringLiteral("-"));
}

// At the minimum size with the program's style sheet, every text is whole: the welcome step's, and a
// long connection-test failure, which wraps in a row of its own under the test's buttons.
void SetupWizardTest::texts_are_whole_at_the_minimum_size_data()
{
    QTest::addColumn<QString>("extra");
    QTest::newRow("the program's fonts") << QString();
    // As on a desktop whose font runs larger: the texts take more lines than the minimum size has room for.
    QTest::newRow("larger texts") << QStringLiteral(
        "QLabel#wizardBox, QLabel#wizardTestResult { font-size: 15pt; }");
}

void SetupWizardTest::texts_are_whole_at_the_minimum_size()
{
    QFETCH(QString, extra);
    // Made before the wizard, so the wizard is laid out with these styles from the start, and
    // destroyed after it, so it never sees the old ones come back.
    const StyledApp styled(extra);
    gui::SetupWizard wizard;
    wizard.resize(wizard.minimumSize());
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QWidget* page = wizard.welcome_page();
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        QVERIFY2(page->rect().contains(label->geometry()), qPrintable(label->text()));
        // A wrapping label needs more height the narrower it is. One lower than heightForWidth()
        // at its real width has lines cut off.
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
    }

    to_accounts(wizard);
    gui::AccountFields* fields = wizard.account_step()->fields();
    QVERIFY(!fields->result_label()->isVisible()); // no room taken before a test
    fill(wizard.account_step(), QStringLiteral("a@example.jp"), QStringLiteral("pw"),
         QStringLiteral("127.0.0.1"));
    // A connection to port 1 of the local host normally fails at once, so the test ends quickly
    // and needs no server.
    fields->port_spin()->setValue(1);
    fields->ssl_check()->setChecked(false);
    fields->test_button()->click();
    // The button is enabled again when the test is over. Only then may the text be replaced below,
    // or the test's own result could still overwrite it.
    QTRY_VERIFY_WITH_TIMEOUT(fields->test_button()->isEnabled(), 30000);
    // The message is set by hand, so the length being measured does not depend on how this system
    // words a refused connection.
    gui::show_result(
        fields->result_label(),
        QStringLiteral("❌ サーバーに接続できませんでした。ホスト名とポート番号を確認してください。"
                       "（127.0.0.1:1 への接続が拒否されました）"),
        gui::ResultState::Failed);
    QLabel* result = fields->result_label();
    // The layout makes room for the longer text in later events, so the height is polled instead
    // of checked once.
    QTRY_VERIFY(result->height() >= result->heightForWidth(result->width()));
    const QRect test = fields->test_button()->geometry();
    // The result must start below the test button and be at least as wide as the stretch from that
    // button's left edge to the right edge of the add button. In a narrower place the message
    // would wrap into many more lines.
    QVERIFY(result->geometry().top() >= test.bottom());
    QVERIFY(result->width() >= wizard.account_step()->add_button()->geometry().right() - test.left());
    QStringList squeezed;
    const QRect window(QPoint(0, 0), wizard.size());
    for (QWidget* w : wizard.account_step()->findChildren<QWidget*>()) {
        // Labels and widgets that take the focus are measured. Plain containers and hidden widgets
        // are passed over, as they show no text of their own.
        if (!w->isVisible() || (qobject_cast<QLabel*>(w) == nullptr && w->focusPolicy() == Qt::NoFocus))
            continue;
        // Each widget's position is relative to its own parent, so it is mapped to the wizard
        // before being compared with the window's area.
        const QRect place(w->mapTo(&wizard, QPoint(0, 0)), w->size());
        // Offenders are collected by name and class instead of stopping at the first, so a failure
        // lists everything that does not fit.
        if (w->height() < w->minimumSizeHint().height() || !window.contains(place))
            squeezed << w->accessibleName() + QLatin1Char(' ') + w->metaObject()->className();
    }
    QCOMPARE(squeezed, QStringList());
}

void SetupWizardTest::save_all_writes_everything_and_the_summary_says_so()
{
    // Stored before the wizard runs, so that what it adds can be told from what was there. The
    // summary must report 1 whitelist entry although the table ends up with 2.
    store::create_folder(QStringLiteral("既存"));
    store::add_whitelist(QStringLiteral("old@example.jp"));
    Prompts prompts;
    prompts.answer(QStringLiteral("yes")); // "example.jp" is offered as "@example.jp"
    gui::SetupWizard wizard;
    to_accounts(wizard);
    const QString address = test_support::unique_address("saved");
    // Quotes, a backslash and spaces at both ends: characters that are easily lost or changed by
    // escaping or trimming on the way to the credential store and back.
    fill(wizard.account_step(), address, QStringLiteral(" p\"w\\ "), QStringLiteral("imap.example.jp"));
    // The account was never added with its own button; pressing next on a complete form does it.
    wizard.next_button()->click();
    for (const char* name : {"仕事", "通知%1"}) {
        wizard.folder_step()->input()->setText(QString::fromUtf8(name));
        wizard.folder_step()->add_button()->click();
    }
    wizard.next_button()->click();
    // The domain comes first, so the two addresses after it are already covered. With the offer to
    // add the "@", that makes three prompts: a question at index 0 and a notice at 1 and at 2.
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
                 QStringLiteral("\n\n親フォルダ: 仕事、通知%1\nホワイトリスト: 1 件登録"));
    // Both addresses are permitted by the domain listed before them: shown as listed, and not listed.
    QCOMPARE(prompts.lines().size(), 3);
    QVERIFY(prompts.lines().at(1).startsWith(QStringLiteral("登録済み: old@example.jp は @example.jp で")));
    QVERIFY(prompts.lines().at(2).startsWith(QStringLiteral("登録済み: Boss@Example.jp は @example.jp で")));

    const std::vector<store::Account> accounts = store::get_all_accounts();
    QCOMPARE(accounts.size(), std::size_t(1));
    // Read back through the store, so this covers the whole way of the password and not just what
    // the wizard collected.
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
    // Sorted so that the comparison does not depend on the order in which the store returns the
    // entries.
    whitelist.sort();
    // A domain typed without its "@" is stored as the domain entry it stands for; Boss@Example.jp is
    // permitted by it and gets no exact entry, which would outrank the domain's folder.
    QCOMPARE(whitelist, (QStringList{QStringLiteral("@example.jp"), QStringLiteral("old@example.jp")}));
    wizard.next_button()->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
}

// There are five colours, so the sixth account starts again: index 5 modulo 5 is 0, which is
// #4A90D9. The accounts are read in the order they were added, which the comparison relies on.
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
    // No folder was entered, so the summary has to say that this can be set later instead of
    // showing an empty list.
    QVERIFY(wizard.summary_label()->text().contains(QStringLiteral("（後から設定）")));
}

// An address that the store already holds is refused by it like a password the credential store will not
// take: the other accounts are saved and only they are reported.
void SetupWizardTest::a_refused_account_is_not_reported_as_set_up()
{
    const QString taken = test_support::unique_address("taken");
    // The stored password differs from the "pw" the wizard will offer for the same address, so the
    // last check can tell whether the refused save touched the keyring.
    store::save_account(taken, QStringLiteral("first"), QStringLiteral("imap.example.jp"));
    const QString fresh = test_support::unique_address("fresh");
    Prompts prompts;
    gui::SetupWizard wizard;
    add_and_finish(wizard, {taken, fresh});
    QCOMPARE(wizard.step(), Step::Done);
    // One refusal gives one message that names the address, and the wizard still reaches its
    // completion page.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("保存エラー"));
    QVERIFY(prompts.shown()[0].text.contains(taken));
    QCOMPARE(wizard.saved_accounts(), QStringList{fresh});
    QVERIFY(
        wizard.summary_label()->text().startsWith(QStringLiteral("アカウント (1 件):\n  • %1\n").arg(fresh)));
    // The refusal has to come before the password is written, or the account already in the store
    // would be left with the wrong one.
    QCOMPARE(test_support::keyring_lookup(taken), std::optional<QString>(QStringLiteral("first")));
}

void SetupWizardTest::closing_on_the_completion_step_rejects_but_keeps_the_save()
{
    Prompts prompts;
    gui::SetupWizard wizard;
    wizard.show();
    // The save has happened by the time this returns. A rejected result therefore does not mean
    // that no account exists, and a caller must not conclude that from it.
    add_and_finish(wizard, {test_support::unique_address("closed")});
    wizard.close();
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QCOMPARE(row_count("mail_accounts"), 1);
    QCOMPARE(prompts.lines(), QStringList()); // saved already: nothing to ask
}

void SetupWizardTest::closing_during_a_test_drops_its_result()
{
    // Connections to this port succeed but nothing is ever sent, so the test hangs waiting for the
    // server's greeting and is sure to be running when the wizard closes.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Short, so the abandoned test comes to its end soon after the wizard is gone and not after
    // the usual time.
    gui::set_connection_test_time_limit(300);
    // Becomes null when the object is deleted, so the test can be followed after the wizard that
    // started it no longer exists.
    QPointer<fetch::ConnectionTest> test;
    Prompts prompts; // "入力したアカウントを保存しますか？" is answered no
    {
        auto wizard = std::make_unique<gui::SetupWizard>();
        to_accounts(*wizard);
        gui::WizardAccountStep* step = wizard->account_step();
        fill(step, QStringLiteral("a@example.jp"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"));
        step->fields()->port_spin()->setValue(silent.serverPort());
        step->fields()->ssl_check()->setChecked(false);
        step->fields()->test_button()->click();
        // The disabled button and the waiting text show that the test has begun; without that the
        // rest would prove nothing.
        QVERIFY(!step->fields()->test_button()->isEnabled());
        QCOMPARE(step->fields()->result_label()->text(), QStringLiteral("接続中..."));
        test = step->fields()->running_test();
        QVERIFY(test);
        wizard->reject();
    } // the wizard is freed while its test still runs
    // The test has to finish and delete itself with no wizard left. A result delivered to the
    // freed form would typically show up as a crash during this wait.
    QTRY_VERIFY_WITH_TIMEOUT(test.isNull(), 30000);
    QCOMPARE(row_count("mail_accounts"), 0);
}

void SetupWizardTest::every_control_has_an_accessible_name()
{
    gui::SetupWizard wizard;
    wizard.show();
    // Five pages, from the welcome step to the completion page. The account filled in on page 1 is
    // needed to get past it, and the last press closes the wizard after every page has been
    // checked.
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
    // Typed but not added, because unsaved text in the form is what a rebuilt or reset wizard
    // would lose.
    fill(wizard.account_step(), QStringLiteral("front@example.jp"), QStringLiteral("pw"),
         QStringLiteral("imap.example.jp"));
    if (minimised)
        wizard.showMinimized();
    // Lets the window system's first events arrive, so the minimised state is in effect before the
    // wizard is called back.
    QApplication::processEvents();

    wizard.bring_to_front();

    QVERIFY(wizard.isVisible());
    // Restoring and activating a window are answered by the window system some time later, so both
    // are polled. Only the minimised bit is compared, as other state bits may be set.
    QTRY_COMPARE(wizard.windowState() & Qt::WindowMinimized, Qt::WindowStates());
    QTRY_VERIFY(wizard.isActiveWindow());
    QCOMPARE(wizard.step(), Step::Accounts);
    QCOMPARE(wizard.account_step()->fields()->email_edit()->text(), QStringLiteral("front@example.jp"));
}

QTEST_MAIN(SetupWizardTest)
#include "setup_wizard_test.moc"
