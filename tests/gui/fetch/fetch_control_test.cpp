// The window's fetch control with scripted workers on real threads: the checks before a fetch and their
// boxes, the one-fetch-at-a-time flag, the progress panel and stop, errors and their dialog, the outcome
// in the settings table, the status pill and countdown, the timer, and the new-mail toast and sound.
#include "fetch/fetch_outcome.h"
#include "fetch_fixture.h"
#include "gui/dialogs/fetch_error_dialog.h"
#include "gui/mail_scope.h"
#include "gui/pages/account_card.h"
#include "gui/tray/toast_notification.h"
#include "gui_fixture.h"
#include "shell/appearance.h"
#include "shell/paths.h"
#include "shell/stylesheet.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace gui_test;

namespace {

// An account and a whitelist entry: what a fetch needs to start.
qint64 ready_to_fetch(int interval = 15)
{
    // The interval is in minutes: the default of 15 gives a timer of 15 * 60000 ms. The returned
    // id is what add_mail() needs to store mail for this account.
    const qint64 id = add_account(QStringLiteral("me@example.jp"), QStringLiteral("#4A90D9"), interval);
    store::add_whitelist(QStringLiteral("@corp.example"));
    return id;
}

bool wait_idle(MainWindow& w)
{
    // Runs the event loop while it polls, so the worker's queued signals and its finish are
    // delivered meanwhile. After true, the results of the fetch have been handled and can be
    // compared directly. After 5 seconds it gives up with false, so callers wrap it in QVERIFY.
    return QTest::qWaitFor([&] { return !w.fetch_controller()->is_running(); }, 5000);
}

// Replaces the window's message boxes for one test.
class Notices
{
public:
    // The optional callback runs inside the prompt, that is, while the box counts as open. This
    // lets a test start further fetches at that moment.
    explicit Notices(std::function<void(const gui::Prompt&)> during = {})
        : m_during(std::move(during))
    {
        // The title is recorded before the callback runs, so boxes raised from within the callback
        // are listed after the one that caused them.
        gui::set_prompt_handler([this](const gui::Prompt& prompt) -> std::optional<QString> {
            m_titles.append(prompt.title);
            // Calling an empty std::function would throw, and the default argument is one.
            if (m_during)
                m_during(prompt);
            // No answer is given, as when the user closes the box.
            return std::nullopt;
        });
    }
    // The handler holds a pointer to this object, so it must be taken out before the object goes.
    ~Notices() { gui::set_prompt_handler({}); }
    QStringList titles() const { return m_titles; }

private:
    std::function<void(const gui::Prompt&)> m_during;
    QStringList m_titles;
};

// Where the mail page and the reading pane's buttons are in the window.
QList<QRect> pane_geometry(MainWindow& w)
{
    // All positions are mapped to the window, so a shift of the whole page shows up and not just
    // movement inside it. The page's own rectangle comes first;
    // the_panes_hold_still_while_the_panel_comes_and_goes() relies on that.
    QList<QRect> rects{QRect(w.mail_page()->mapTo(&w, QPoint(0, 0)), w.mail_page()->size())};
    for (QPushButton* button : w.mail_page()->reading_pane()->findChildren<QPushButton*>())
        if (button->isVisible())
            rects.append(QRect(button->mapTo(&w, QPoint(0, 0)), button->size()));
    return rects;
}

// A key pressed in a dialog.
struct Key
{
    Qt::Key key;
    // The default lets a plain key be written as {Qt::Key_Space}; Backtab and the keypad's Enter
    // name their modifier.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

QString error_dialog_text(QDialog& dialog)
{
    // A dialog without this label gives an empty text, so the comparison in the test fails instead
    // of a null pointer being followed.
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("hintBox"));
    return label != nullptr ? label->text() : QString();
}

} // namespace

// Needed for the QList<Key> column of error_dialog_keys_data(). The macro has to stand at global
// scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Key)

class FetchControlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function, and for data-driven ones before each row, so no
    // row sees the accounts, mails or settings of another.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void toolbar_and_panel_start_idle();
    void fetch_menu_lists_accounts_and_fetches_one();
    // QtTest pairs a slot ending in _data with the slot of the same name and runs the latter once
    // per row. The pairing is by name alone, so the two must be renamed together.
    void checks_before_a_fetch_data();
    void checks_before_a_fetch();
    void timed_fetch_opens_no_second_notice_while_one_is_open();
    void timed_fetch_opens_no_error_dialog_while_an_earlier_one_is_open();
    void a_fetch_runs_only_after_the_previous_workers_finish_was_handled();
    void progress_panel_follows_the_worker_and_stops_it();
    void the_panes_hold_still_while_the_panel_comes_and_goes();
    void mail_count_of_the_account_is_shown_as_it_goes_data();
    void mail_count_of_the_account_is_shown_as_it_goes();
    void outcome_is_written_to_the_settings_table_data();
    void outcome_is_written_to_the_settings_table();
    void status_pill_reads_the_settings_table_data();
    void status_pill_reads_the_settings_table();
    void countdown_counts_whole_minutes_data();
    void countdown_counts_whole_minutes();
    void countdown_text_of_the_time_left_data();
    void countdown_text_of_the_time_left();
    void timer_uses_the_smallest_interval_clamped_data();
    void timer_uses_the_smallest_interval_clamped();
    void a_manual_fetch_postpones_the_timed_one();
    void new_mail_outside_muted_folders_is_announced_data();
    void new_mail_outside_muted_folders_is_announced();
    void a_new_toast_replaces_the_open_one_and_its_click_raises_the_window();
    void each_failing_account_gets_its_own_dialog_with_escaped_text();
    void suppressed_errors_only_write_the_log_line();
    void error_dialog_keys_data();
    void error_dialog_keys();
    void a_broken_store_after_a_timed_fetch_only_logs_data();
    void a_broken_store_after_a_timed_fetch_only_logs();
    void reroute_resets_its_action_and_reports_completion();
    void a_failed_reroute_shows_the_error_box();
    void closing_the_window_waits_for_a_running_reroute();
    void quitting_during_a_fetch_stops_the_worker_and_waits_for_it();

    void fetch_controller_runs_without_widgets();

private:
    // Held by the class and not by the tests, so cleanup() can end it even after a failed check
    // has returned early from a test.
    std::unique_ptr<DataDir> m_data;
};

void FetchControlTest::toolbar_and_panel_start_idle()
{
    MainWindow w;
    auto* toolbar = w.findChild<QToolBar*>();
    QVERIFY(toolbar != nullptr);
    QCOMPARE(toolbar->windowTitle(), QStringLiteral("メイン"));
    QVERIFY(!toolbar->isMovable());
    QToolButton* button = w.fetch_bar()->fetch_button();
    QCOMPARE(button->text(), QStringLiteral("メールを受信"));
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    QVERIFY(button->isEnabled());
    QCOMPARE(w.fetch_bar()->reroute_action()->text(), QStringLiteral("振り分け実行"));
    QCOMPARE(w.fetch_bar()->reroute_action()->toolTip(),
             QStringLiteral("受信済みメールをすべて振り分けルールに従って再分類します"));
    QCOMPARE(w.fetch_bar()->next_fetch_label()->text(), QStringLiteral("  次回受信: --"));
    QCOMPARE(w.fetch_bar()->next_fetch_label()->objectName(), QStringLiteral("nextFetchLabel"));
    QCOMPARE(w.fetch_bar()->status_pill()->objectName(), QStringLiteral("statusPill"));
    QCOMPARE(w.fetch_bar()->status_pill()->text(), QStringLiteral("●  まだ受信していません"));
    // An unset state goes with the pill's plain colour, as the "never fetched" row of
    // status_pill_reads_the_settings_table_data() expects.
    QCOMPARE(w.fetch_bar()->status_pill()->property("fetchState").toString(), QString());
    // The window is never shown here, so isVisible() would be false whatever the panel's state.
    // isHidden() tells whether the panel itself is hidden.
    QVERIFY(w.fetch_bar()->progress_panel()->isHidden());
    QCOMPARE(w.fetch_bar()->stop_button()->objectName(), QStringLiteral("secondaryBtn"));
    QCOMPARE(w.fetch_bar()->account_bar()->size(), QSize(160, 10));
    // 30 seconds is half of the countdown's smallest step, which is one minute.
    QCOMPARE(w.fetch_controller()->status_timer()->interval(), 30000);
    QVERIFY(w.fetch_controller()->status_timer()->isActive());
}

void FetchControlTest::fetch_menu_lists_accounts_and_fetches_one()
{
    add_account(QStringLiteral("first@example.jp"), QStringLiteral("#D94A4A"));
    const qint64 second = add_account(QStringLiteral("second@example.jp"));
    store::add_whitelist(QStringLiteral("@corp.example"));
    MainWindow w;
    // Must be in place before the first fetch. Declared after the window, it is destroyed before
    // it, so the test lets both fetches end first.
    ScriptedWorkers workers;
    w.fetch_bar()->rebuild_fetch_menu();
    w.fetch_bar()->rebuild_fetch_menu(); // rebuilt before every opening, never appended to
    QStringList texts;
    // Separators have no text of their own; the dash keeps their position in the compared list.
    for (QAction* action : w.fetch_bar()->fetch_menu()->actions())
        texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    // Two rebuilds must still give four entries: all accounts, the separator, then the accounts in
    // the order they were added, each indented by an ideographic space.
    QCOMPARE(texts, (QStringList{QStringLiteral("📥 すべてのアカウントから受信"), QStringLiteral("—"),
                                 QStringLiteral("\u3000first@example.jp"),
                                 QStringLiteral("\u3000second@example.jp")}));
    // Index 2 is the first account, after the entry for all accounts and the separator.
    QVERIFY(!w.fetch_bar()->fetch_menu()->actions().at(2)->icon().isNull());

    w.fetch_bar()->fetch_menu()->actions().at(3)->trigger();
    QCOMPARE(workers.count(), 1);
    // The entry of one account passes a list with just that id. The worker exists as soon as
    // trigger() returns, so the count can be read without waiting.
    QCOMPARE(workers.ids(0), std::optional<QList<qint64>>(QList<qint64>{second}));
    QVERIFY(wait_idle(w));
    w.fetch_bar()->fetch_menu()->actions().at(0)->trigger();
    QCOMPARE(workers.count(), 2);
    // Fetching all accounts is expressed by an absent list, which is not the same as an empty one.
    QCOMPARE(workers.ids(1), std::optional<QList<qint64>>());
    QVERIFY(wait_idle(w));
}

void FetchControlTest::checks_before_a_fetch_data()
{
    QTest::addColumn<bool>("account");
    QTest::addColumn<bool>("whitelist");
    QTest::addColumn<bool>("keyword");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("workers");
    const QStringList none;
    // Both permissions are set in this row, so the missing account is the sole possible reason for
    // the refusal.
    QTest::newRow("no account") << false << true << true << QStringList{QStringLiteral("アカウント未設定")}
                                << 0;
    // Nothing permitted yet: the fetch screens every message and fills the pending list.
    QTest::newRow("neither whitelist nor keyword") << true << false << false << none << 1;
    QTest::newRow("keyword only") << true << false << true << none << 1;
    QTest::newRow("whitelist only") << true << true << false << none << 1;
}

void FetchControlTest::checks_before_a_fetch()
{
    QFETCH(bool, account);
    QFETCH(bool, whitelist);
    QFETCH(bool, keyword);
    QFETCH(QStringList, boxes);
    QFETCH(int, workers);
    if (account)
        add_account(QStringLiteral("me@example.jp"));
    if (whitelist)
        store::add_whitelist(QStringLiteral("boss@corp.example"));
    if (keyword)
        store::add_subject_keyword(QStringLiteral("請求書"));
    // Built after the rows above are stored, so the window starts with the account in place.
    MainWindow w;
    ScriptedWorkers scripted;
    Prompts prompts;
    // The click lands in the middle of the button, on its main part and not on the arrow that
    // opens the menu.
    QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton);
    // In the row without an account nothing was started, so this returns at once.
    QVERIFY(wait_idle(w));
    QStringList titles;
    for (const gui::Prompt& prompt : prompts.shown())
        titles.append(prompt.title);
    QCOMPARE(titles, boxes);
    QCOMPARE(scripted.count(), workers);
    // A refused fetch must also leave no trace in the window: the panel for a running fetch stays
    // hidden.
    if (!boxes.isEmpty()) {
        const QString text = prompts.shown().first().text;
        QCOMPARE(text, QStringLiteral("設定 > アカウント管理からIMAPアカウントを登録してください。"));
        QVERIFY(w.fetch_bar()->progress_panel()->isHidden());
    }
}

// The weekend away: timed fetches keep coming while the first box waits for the user. (Qt does not run
// a timer's slot again while it is still inside it, so they come from the timer's later ticks after an
// error dialog or another nested loop has opened; here they are started directly.)
void FetchControlTest::timed_fetch_opens_no_second_notice_while_one_is_open()
{
    // No account is added, so each attempt to fetch is refused with the same notice.
    MainWindow w;
    WindowLog log;
    QTimer* timer = w.fetch_controller()->fetch_timer();
    // Restricts the nested fetches to the first box. Without it, the box shown at the end of the
    // test would start three more.
    bool first = true;
    Notices notices([&](const gui::Prompt&) {
        if (!first)
            return;
        first = false;
        // Left running at 1 ms, the timer would tick again once the box is closed and add further
        // log lines, and the count of 4 below would not hold.
        timer->stop();
        // Called from within the open box. The three refused fetches must return without a box of
        // their own.
        for (int i = 0; i < 3; ++i)
            w.fetch_controller()->fetch(std::nullopt, true);
    });
    timer->start(1); // the first box comes from the timer itself
    // The flag changes inside the handler, which runs within the event loop of this wait, so the
    // nested fetches are over when the test goes on.
    QTRY_VERIFY(!first);
    QCOMPARE(notices.titles(), QStringList{QStringLiteral("アカウント未設定")});
    // One line from the timer's own fetch and three from the nested ones: 1 + 3 = 4, while just
    // one box was shown.
    QCOMPARE(log.lines().count(QStringLiteral("INFO 受信を開始しません: アカウント未設定")), 4);

    // Once the box is closed, the next timed fetch shows it again.
    w.fetch_controller()->fetch(std::nullopt, true);
    QCOMPARE(notices.titles().size(), 2);
}

void FetchControlTest::timed_fetch_opens_no_error_dialog_while_an_earlier_one_is_open()
{
    ready_to_fetch();
    MainWindow w;
    WindowLog log;
    // Numbers the errors over all fetches, so a text tells which run it came from. The scripts of
    // different workers share it, which works because one worker ends before the next starts.
    int run = 0;
    ScriptedWorkers workers([&run](ScriptedFetch& worker) {
        Q_EMIT worker.account_error(QStringLiteral("me@example.jp"), QStringLiteral("失敗 %1").arg(++run));
        Q_EMIT worker.new_mails(0);
    });
    QStringList shown;
    // Called in place of the user for each error dialog, with the dialog still open. Its return
    // value becomes the dialog's result.
    DialogScript dialogs([&](QDialog& dialog) {
        shown.append(error_dialog_text(dialog));
        if (shown.size() == 1) {
            // While the first dialog is open its fetch ends and a timed one runs and fails too.
            [&] { QVERIFY(wait_idle(w)); }();
            // The dialog was opened by the worker's error and not from the timer's slot, so the
            // timer can tick while it is open. It starts the second, timed fetch.
            w.fetch_controller()->fetch_timer()->start(1);
            [&] {
                // Both conditions are needed: before the tick arrives the controller is idle too,
                // so idleness alone would end the wait too early. The extra lambda is there
                // because QVERIFY returns without a value, which a function returning int does not
                // allow.
                QVERIFY(QTest::qWaitFor(
                    [&] { return workers.count() == 2 && !w.fetch_controller()->is_running(); }, 5000));
            }();
        }
        return int(QDialog::Accepted);
    });
    w.fetch_controller()->fetch(std::nullopt, false);
    QVERIFY(wait_idle(w));
    // Two fetches ran but one dialog was shown. The second error must still reach the log and the
    // stored outcome, which the next checks establish.
    QCOMPARE(workers.count(), 2);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains(QStringLiteral("失敗 1")));
    QVERIFY(log.lines().contains(QStringLiteral("ERROR 受信エラー [me@example.jp]: 失敗 2")));
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_ok")),
             std::optional<QString>(QStringLiteral("0")));

    // With the first dialog gone, the next timed fetch's error is shown again.
    w.fetch_controller()->fetch(std::nullopt, true);
    QVERIFY(wait_idle(w));
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.last().contains(QStringLiteral("失敗 3")));
}

void FetchControlTest::a_fetch_runs_only_after_the_previous_workers_finish_was_handled()
{
    ready_to_fetch();
    MainWindow w;
    // Each worker stays alive until the test releases or stops it, so the test decides when a
    // fetch ends.
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        worker.wait_for_stop_or_release();
        Q_EMIT worker.new_mails(0);
    });
    w.fetch_controller()->fetch(std::nullopt);
    QCOMPARE(workers.count(), 1);
    QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton); // disabled while it runs
    w.fetch_controller()->fetch(std::nullopt, true);                  // a timer tick is dropped
    QCOMPARE(workers.count(), 1);

    // The thread has ended, but its finish has not been handled yet: still no second worker.
    ScriptedFetch* first = workers.last();
    // released lets the script run to its end. wait() then blocks this thread without running its
    // event loop, so the thread is over while its finish signal still lies in the queue. A
    // controller that asked the thread whether it runs would start a second worker here, before
    // the first one's results were handled.
    first->released.store(true);
    QVERIFY(first->wait(5000));
    w.fetch_controller()->fetch(std::nullopt, true);
    QCOMPARE(workers.count(), 1);

    // Running the event loop delivers the finish; from here on a new fetch is accepted.
    QVERIFY(wait_idle(w));
    w.fetch_controller()->fetch(std::nullopt, true);
    QCOMPARE(workers.count(), 2);
    // The second worker waits in the same script and needs its own release, or wait_idle() would
    // run into its time limit.
    workers.last()->released.store(true);
    QVERIFY(wait_idle(w));
}

void FetchControlTest::progress_panel_follows_the_worker_and_stops_it()
{
    ready_to_fetch();
    MainWindow w;
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        // The address carries markup on purpose: the label must show the tags as typed. 1 and 2
        // stand for the first of two accounts and become the bar's value and maximum and the text
        // "1/2".
        Q_EMIT worker.progress(QStringLiteral("<b>me</b>@example.jp"), 1, 2);
        worker.wait_for_stop_or_release();
        Q_EMIT worker.new_mails(0);
    });
    w.fetch_controller()->fetch(std::nullopt);
    // These checks come before the event loop runs again, so fetch() itself must set up the
    // button, the panel and the status bar, without waiting for a signal from the worker.
    QVERIFY(!w.fetch_bar()->fetch_button()->isEnabled());
    QVERIFY(!w.fetch_bar()->progress_panel()->isHidden());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("受信中..."));
    QCOMPARE(w.fetch_bar()->stop_button()->text(), QStringLiteral("⏹ 停止"));
    QVERIFY(w.fetch_bar()->stop_button()->isEnabled());

    // The progress signal comes from another thread and is delivered through the event loop, hence
    // the wait. Once the label has changed, the other values can be read directly.
    QTRY_COMPARE(w.fetch_bar()->account_label()->text(), QStringLiteral("受信中: <b>me</b>@example.jp"));
    QCOMPARE(w.fetch_bar()->account_label()->textFormat(), Qt::PlainText);
    QCOMPARE(w.fetch_bar()->account_bar()->maximum(), 2);
    QCOMPARE(w.fetch_bar()->account_bar()->value(), 1);
    QCOMPARE(w.fetch_bar()->account_counter()->text(), QStringLiteral("1/2"));
    QCOMPARE(w.fetch_bar()->mail_label()->text(), QStringLiteral("メールを取得中..."));
    // A maximum of 0 makes Qt draw a busy bar: the number of mails is not known yet.
    QCOMPARE(w.fetch_bar()->mail_bar()->maximum(), 0);

    QTest::mouseClick(w.fetch_bar()->stop_button(), Qt::LeftButton);
    // The request reaches the worker within the click, and the panel changes with it. The fetch
    // itself goes on until the script notices the request.
    QVERIFY(workers.last()->stop_requested());
    QVERIFY(!w.fetch_bar()->stop_button()->isEnabled());
    QCOMPARE(w.fetch_bar()->account_label()->text(), QStringLiteral("停止中..."));
    QCOMPARE(w.fetch_bar()->mail_label()->text(), QString());

    QVERIFY(wait_idle(w));
    QVERIFY(w.fetch_bar()->progress_panel()->isHidden());
    QVERIFY(w.fetch_bar()->fetch_button()->isEnabled());
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 0 件 / 全 0 件"));
    // A stopped fetch still reports its count, so it is recorded.
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_ok")),
             std::optional<QString>(QStringLiteral("1")));
    // ... but the pill says it was stopped, not that all went well.
    QVERIFY2(w.fetch_bar()->status_pill()->text().startsWith(QStringLiteral("●  受信を停止しました")),
             qPrintable(w.fetch_bar()->status_pill()->text()));

    // The next fetch starts from a fresh panel.
    workers.set_script([](ScriptedFetch& worker) { worker.wait_for_stop_or_release(); });
    w.fetch_controller()->fetch(std::nullopt);
    // The new script reports nothing, so these are the panel's initial texts. "停止中...", the old
    // counter and the disabled stop button of the previous fetch must not carry over.
    QCOMPARE(w.fetch_bar()->account_label()->text(), QStringLiteral("接続中..."));
    QCOMPARE(w.fetch_bar()->mail_label()->text(), QStringLiteral("待機中..."));
    QCOMPARE(w.fetch_bar()->account_counter()->text(), QString());
    QVERIFY(w.fetch_bar()->stop_button()->isEnabled());
    workers.last()->released.store(true);
    QVERIFY(wait_idle(w));
}

// A click aimed at a pane's button must land on it whether a fetch runs, starts or ends meanwhile.
void FetchControlTest::the_panes_hold_still_while_the_panel_comes_and_goes()
{
    const qint64 account = ready_to_fetch();
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QStringLiteral("上司"),
             QStringLiteral("件名"));
    StyledMinimumWindow styled; // the buttons' real heights
    MainWindow& w = styled.window();
    QVERIFY(styled.exposed());
    select_row(w, 0);
    // Lets pending layout work finish, so that the first measurement is of the settled window.
    QCoreApplication::processEvents();
    const QList<QRect> before = pane_geometry(w);
    // More than the page's own rectangle must have been collected; with no visible button, the
    // comparisons below would pass without testing any.
    QVERIFY(before.size() > 1); // the pane shows a mail and its buttons

    ScriptedWorkers workers([](ScriptedFetch& worker) {
        Q_EMIT worker.progress(QStringLiteral("me@example.jp"), 1, 1);
        worker.wait_for_stop_or_release();
        Q_EMIT worker.new_mails(0);
    });
    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(!w.fetch_bar()->progress_panel()->isHidden());
    // The geometry is compared after the progress text has arrived, because a longer label could
    // move the layout just as the panel's appearance could.
    QTRY_COMPARE(w.fetch_bar()->account_label()->text(), QStringLiteral("受信中: me@example.jp"));
    QCoreApplication::processEvents();
    QCOMPARE(pane_geometry(w), before);
    const QRect panel(w.fetch_bar()->progress_panel()->mapTo(&w, QPoint(0, 0)),
                      w.fetch_bar()->progress_panel()->size());
    // The panes could also hold still because the panel is drawn over them. This rules that out:
    // the first rectangle is the mail page.
    QVERIFY(!panel.intersects(before.first()));
    QVERIFY(w.fetch_bar()->stop_button()->isVisible());

    workers.last()->released.store(true);
    QVERIFY(wait_idle(w));
    QCoreApplication::processEvents();
    QVERIFY(w.fetch_bar()->progress_panel()->isHidden());
    QCOMPARE(pane_geometry(w), before);
}

void FetchControlTest::mail_count_of_the_account_is_shown_as_it_goes_data()
{
    // Flat list, two numbers per report: {0, 5000, 123, 5000} means 0 of 5000 and then 123 of
    // 5000. The expected values are those after the last report.
    QTest::addColumn<QList<int>>("reports"); // done, total pairs, in order
    QTest::addColumn<bool>("next_account");  // a progress() for the next account follows
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("count known") << QList<int>{0, 5000, 123, 5000} << false
                                 << QStringLiteral("受信中 123/5000") << 5000 << 123;
    // A total of 0 means that the count is unknown: the label names just the 40 mails done so far
    // and the bar stays busy with a maximum of 0.
    QTest::newRow("count not yet known")
        << QList<int>{40, 0} << false << QStringLiteral("メールを取得中... 40件") << 0 << 0;
    // The label shows the numbers as reported, 12/10, while the bar stops at its maximum of 10.
    QTest::newRow("done beyond total is capped")
        << QList<int>{12, 10} << false << QStringLiteral("受信中 12/10") << 10 << 10;
    // The full bar of the first account must not remain when the second one begins, so label and
    // maximum return to the busy state.
    QTest::newRow("next account starts busy again")
        << QList<int>{5000, 5000} << true << QStringLiteral("メールを取得中...") << 0 << 0;
}

void FetchControlTest::mail_count_of_the_account_is_shown_as_it_goes()
{
    QFETCH(QList<int>, reports);
    QFETCH(bool, next_account);
    QFETCH(QString, label);
    QFETCH(int, maximum);
    QFETCH(int, value);
    ready_to_fetch();
    MainWindow w;
    // The script sends no progress of its own, so the reports the test emits below are the only
    // ones.
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        worker.wait_for_stop_or_release();
        Q_EMIT worker.new_mails(0);
    });
    w.fetch_controller()->fetch(std::nullopt);
    fetch::FetchThread* worker = w.fetch_controller()->worker();
    const QString account = QStringLiteral("me@example.jp");
    // Emitted from the test's own thread, so the panel follows before the next statement and the
    // checks need no waiting.
    Q_EMIT worker->progress(account, 1, 2);
    // Takes the list in steps of two; the condition keeps a leftover single number from being read
    // as a pair.
    for (int i = 0; i + 1 < reports.size(); i += 2)
        Q_EMIT worker->message_progress(account, reports[i], reports[i + 1]);
    if (next_account)
        Q_EMIT worker->progress(QStringLiteral("you@example.jp"), 2, 2);
    QCOMPARE(w.fetch_bar()->mail_label()->text(), label);
    QCOMPARE(w.fetch_bar()->mail_bar()->maximum(), maximum);
    if (maximum > 0) // a busy bar has no value
        QCOMPARE(w.fetch_bar()->mail_bar()->value(), value);

    // Once stopped, late counts leave "停止中..." alone.
    w.fetch_controller()->stop();
    Q_EMIT worker->message_progress(account, 1, 2);
    QCOMPARE(w.fetch_bar()->account_label()->text(), QStringLiteral("停止中..."));
    QCOMPARE(w.fetch_bar()->mail_label()->text(), QString());
    // The stop above also ended the script's wait, so no release is needed.
    QVERIFY(wait_idle(w));
}

void FetchControlTest::outcome_is_written_to_the_settings_table_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("two new") << 2 << false << QStringLiteral("1")
                             << QStringLiteral("新着 2 件を受信しました。");
    QTest::newRow("none new") << 0 << false << QStringLiteral("1")
                              << QStringLiteral("新着メールはありませんでした。");
    // A failure of one account makes the stored outcome "0", yet the mail that did arrive is still
    // announced in the status bar.
    QTest::newRow("one account failed")
        << 1 << true << QStringLiteral("0") << QStringLiteral("新着 1 件を受信しました。");
}

void FetchControlTest::outcome_is_written_to_the_settings_table()
{
    QFETCH(int, stored);
    QFETCH(bool, fails);
    QFETCH(QString, ok);
    QFETCH(QString, message);
    const qint64 account = ready_to_fetch();
    // Written before the window is built. With errors suppressed and toast and sound off, the
    // failing row opens no dialog and needs no DialogScript.
    write_config(
        R"({"theme": "light", "notify_tray": false, "notify_sound": false, "suppress_fetch_error": true})");
    MainWindow w;
    WindowLog log;
    ScriptedWorkers workers([&](ScriptedFetch& worker) {
        // The failing address is not the stored account's. The fetch as a whole then counts as
        // failed, while that account's own card must still show success.
        if (fails)
            Q_EMIT worker.account_error(QStringLiteral("other@example.jp"),
                                        QStringLiteral("ログインに失敗しました"));
        for (int i = 0; i < stored; ++i)
            add_mail(account, QString::number(i + 1), QStringLiteral("boss@corp.example"),
                     QStringLiteral("上司"), QStringLiteral("件名 %1").arg(i));
        // The account's own part, as the real worker records it when the account is done.
        fetch::record_account_outcome(account, stored, fetch::FetchEnd::Completed);
        // Sent after the mails and the account's outcome are stored, because the window answers it
        // by reading them back for the list and the card.
        Q_EMIT worker.new_mails(stored);
        worker.wait_for_stop_or_release(); // the count is handled before the worker's end
    });
    w.fetch_controller()->fetch(std::nullopt);
    QTRY_COMPARE(w.statusBar()->currentMessage(), message);
    QVERIFY(log.lines().contains(QStringLiteral("INFO メール受信完了: 新着 %1 件").arg(stored)));
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_count")),
             std::optional<QString>(QString::number(stored)));
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_ok")), std::optional<QString>(ok));
    const QString at = store::get_setting(QStringLiteral("last_fetch_at")).value_or(QString());
    // An ISO date and time, with either no fraction or exactly six digits: both
    // 2024-05-10T09:05:03 and 2024-05-10T09:05:03.123456 match.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?$)"))
                 .match(at)
                 .hasMatch(),
             qPrintable(at));
    QVERIFY(w.fetch_bar()->status_pill()->text().startsWith(
        ok == QLatin1String("1") ? QStringLiteral("●  受信できています") : QStringLiteral("●  受信エラー")));
    QCOMPARE(row_count(w), stored);
    // The accounts page was refreshed after the fetch: the card shows the account's part of the run just
    // recorded (the failure was another address's).
    const QList<gui::AccountCard*> cards = MainWindowProbe::accounts_page(w)->cards();
    QVERIFY(!cards.isEmpty());
    // Read back from the store, so the card is compared with what was recorded and not with the
    // script's numbers. The count is then checked separately at the end of the text.
    const std::optional<fetch::LastFetch> own = fetch::last_account_fetch(account);
    QVERIFY(own);
    QCOMPARE(cards.first()->detail(QStringLiteral("最終受信")), gui::AccountCard::last_fetch_text(own));
    QVERIFY(
        cards.first()->detail(QStringLiteral("最終受信")).endsWith(QStringLiteral("（%1件）").arg(stored)));
    QCOMPARE(cards.first()->status_dot()->objectName(), QStringLiteral("statusDotOk"));

    workers.last()->released.store(true);
    QVERIFY(wait_idle(w));
    // arg() fills both places marked %1, so two new mails read "未読 2 件 / 全 2 件": each of them is
    // unread.
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 %1 件 / 全 %1 件").arg(stored));
}

void FetchControlTest::status_pill_reads_the_settings_table_data()
{
    QTest::addColumn<QStringList>("settings"); // key=value pairs
    // When set, the next fetch lies 14 minutes and 59 seconds ahead and reads "14分後"; otherwise it
    // reads "--".
    QTest::addColumn<bool>("planned");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour"); // of the text, in the light theme
    const QString ok = QStringLiteral("#0F7B46");
    const QString danger = QStringLiteral("#B3261E");
    const QString plain = QStringLiteral("#1A1A1A"); // the pill's own
    QTest::newRow("never fetched") << QStringList() << true << QStringLiteral("●  まだ受信していません")
                                   << plain;
    // Hours and minutes are taken from the stored time; seconds and microseconds are dropped, so
    // T09:05:03.123456 reads 09:05.
    QTest::newRow("ok with microseconds")
        << QStringList{QStringLiteral("last_fetch_ok=1"),
                       QStringLiteral("last_fetch_at=2024-05-10T09:05:03.123456"),
                       QStringLiteral("last_fetch_count=3")}
        << false << QStringLiteral("●  受信できています\u3000最終 09:05 ・ 次回 -- ・ 取得 3件") << ok;
    // A missing count reads as 0.
    QTest::newRow("ok, next planned, count absent")
        << QStringList{QStringLiteral("last_fetch_ok=1"), QStringLiteral("last_fetch_at=2024-05-10T23:59:00")}
        << true << QStringLiteral("●  受信できています\u3000最終 23:59 ・ 次回 14分後 ・ 取得 0件") << ok;
    // The stored time ends after the hour. Without minutes there is no time to show, so it reads
    // "--", but the success itself still counts.
    QTest::newRow("short time text")
        << QStringList{QStringLiteral("last_fetch_ok=1"), QStringLiteral("last_fetch_at=2024-05-10T09"),
                       QStringLiteral("last_fetch_count=0")}
        << false << QStringLiteral("●  受信できています\u3000最終 -- ・ 次回 -- ・ 取得 0件") << ok;
    QTest::newRow("failed") << QStringList{QStringLiteral("last_fetch_ok=0")} << true
                            << QStringLiteral("●  受信エラー\u3000次回 14分後 に再試行") << danger;
    QTest::newRow("stopped")
        << QStringList{QStringLiteral("last_fetch_ok=1"), QStringLiteral("last_fetch_at=2024-05-10T09:05:03"),
                       QStringLiteral("last_fetch_count=0"), QStringLiteral("last_fetch_stopped=1")}
        << true << QStringLiteral("●  受信を停止しました\u3000最終 09:05 ・ 次回 14分後 ・ 取得 0件")
        << QString::fromLatin1(shell::palette(false).muted);
    // Both marks are set here, and the failure takes precedence over the stop.
    QTest::newRow("failed, not stopped")
        << QStringList{QStringLiteral("last_fetch_ok=0"), QStringLiteral("last_fetch_stopped=1")} << false
        << QStringLiteral("●  受信エラー\u3000次回 -- に再試行") << danger;
    // Mail is stored but no fetch was recorded (a command-line client from before it recorded one).
    QTest::newRow("mail without a record")
        << QStringList{QStringLiteral("mail")} << true << QString() << plain;
    // A value other than "1" is shown as a failure, even one that the program's own fetches do not
    // store in these tests.
    QTest::newRow("unknown value") << QStringList{QStringLiteral("last_fetch_ok=yes")} << false
                                   << QStringLiteral("●  受信エラー\u3000次回 -- に再試行") << danger;
}

void FetchControlTest::status_pill_reads_the_settings_table()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, planned);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    // The pill's colours come from the stylesheet, so it has to be set on the application for the
    // colour check to mean anything.
    qApp->setStyleSheet(shell::build_stylesheet(shell::load_appearance_settings()));
    // The stylesheet belongs to the application and would outlive this row. The guard takes it off
    // even when a failed check returns early.
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    // For "last_fetch_ok=1" the part before the first "=" is the key and all that follows is the
    // value. The bare word "mail" stores an account with one mail instead and leaves the settings
    // untouched.
    for (const QString& pair : settings) {
        if (pair == QLatin1String("mail"))
            add_mail(add_account(QStringLiteral("me@example.jp")), QStringLiteral("1"),
                     QStringLiteral("boss@corp.example"), QString(), QStringLiteral("件名"));
        else
            store::set_setting(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    MainWindow w;
    // The 59 seconds are a margin: the time left stays at 14 whole minutes as long as less than
    // that passes before the pill is read.
    w.fetch_controller()->set_next_fetch_at(
        planned ? std::optional<QDateTime>(QDateTime::currentDateTime().addSecs(14 * 60 + 59))
                : std::nullopt);
    w.fetch_bar()->update_next_fetch();
    QCOMPARE(w.fetch_bar()->status_pill()->text(), text);
    QLabel* pill = w.fetch_bar()->status_pill();
    // name() gives the colour in lower case, so it is raised to match the upper-case values in the
    // table.
    QCOMPARE(pill->palette().color(pill->foregroundRole()).name().toUpper(), colour);
    QCOMPARE(w.fetch_bar()->status_pill()->textFormat(), Qt::PlainText);
    // An empty pill is not shown as an empty box.
    bool pill_shown = false;
    // A widget in a toolbar is shown and hidden through the action that wraps it, so the
    // visibility is read from that action. The window itself is not shown in this test, so the
    // pill's isVisible() would tell nothing.
    for (QAction* action : w.fetch_bar()->actions())
        if (w.fetch_bar()->widgetForAction(action) == w.fetch_bar()->status_pill())
            pill_shown = action->isVisible();
    QCOMPARE(pill_shown, !text.isEmpty());
}

void FetchControlTest::countdown_counts_whole_minutes_data()
{
    QTest::addColumn<int>("seconds_left"); // -1: nothing planned
    QTest::addColumn<QString>("text");
    // 899 seconds hold 14 whole minutes; the started fifteenth does not count.
    QTest::newRow("14:59 left") << 14 * 60 + 59 << QStringLiteral("  次回受信: 14分後");
    QTest::newRow("under a minute") << 30 << QStringLiteral("  次回受信: 1分以内");
    // A time already past reads like one that is about to come, never as a negative number.
    QTest::newRow("passed") << -90 << QStringLiteral("  次回受信: 1分以内");
}

void FetchControlTest::countdown_counts_whole_minutes()
{
    QFETCH(int, seconds_left);
    QFETCH(QString, text);
    // A recorded failure makes the pill show its retry text, the part that repeats the countdown.
    store::set_setting(QStringLiteral("last_fetch_ok"), QStringLiteral("0"));
    MainWindow w;
    w.fetch_controller()->set_next_fetch_at(QDateTime::currentDateTime().addSecs(seconds_left));
    w.fetch_bar()->update_next_fetch();
    QCOMPARE(w.fetch_bar()->next_fetch_label()->text(), text);
    // The pill's retry time reads the same.
    QCOMPARE(w.fetch_bar()->status_pill()->text(), QStringLiteral("●  受信エラー\u3000次回 %1 に再試行")
                                                       .arg(text.mid(QStringLiteral("  次回受信: ").size())));
    // Without a planned time the label keeps what it shows.
    w.fetch_controller()->set_next_fetch_at(std::nullopt);
    // The pill behaves differently: without a planned time it reads "次回 --", as the rows with
    // planned set to false expect.
    w.fetch_bar()->update_next_fetch();
    QCOMPARE(w.fetch_bar()->next_fetch_label()->text(), text);
}

void FetchControlTest::countdown_text_of_the_time_left_data()
{
    // Tests the text on fixed numbers, without a clock or a window, so the borders can be exact to
    // the millisecond.
    QTest::addColumn<qint64>("msecs_left");
    QTest::addColumn<QString>("text");
    QTest::newRow("due now") << qint64(0) << QStringLiteral("1分以内");
    QTest::newRow("a second") << qint64(1000) << QStringLiteral("1分以内");
    QTest::newRow("just under a minute") << qint64(59999) << QStringLiteral("1分以内");
    // The border: 60000 ms is the first value that counts as a minute, and 59999 still reads
    // "1分以内". The next row shows that division drops the rest, since 119999 / 60000 gives 1.
    QTest::newRow("a minute") << qint64(60000) << QStringLiteral("1分後");
    QTest::newRow("just under two") << qint64(119999) << QStringLiteral("1分後");
    QTest::newRow("a day") << qint64(1440) * 60000 << QStringLiteral("1440分後");
    QTest::newRow("overdue") << qint64(-5000) << QStringLiteral("1分以内");
}

void FetchControlTest::countdown_text_of_the_time_left()
{
    QFETCH(qint64, msecs_left);
    QFETCH(QString, text);
    QCOMPARE(gui::FetchController::countdown_text(msecs_left), text);
}

void FetchControlTest::timer_uses_the_smallest_interval_clamped_data()
{
    QTest::addColumn<QList<int>>("intervals");
    QTest::addColumn<int>("timer_ms");
    QTest::newRow("one account of 15") << QList<int>{15} << 15 * 60000;
    // The smaller interval is stored second, so taking the first account's value would fail here.
    QTest::newRow("5 and 30") << QList<int>{30, 5} << 5 * 60000;
    QTest::newRow("stored 0 is one minute") << QList<int>{0} << 60000;
    QTest::newRow("negative is one minute") << QList<int>{-5} << 60000;
    // 5000000 minutes would be 300000000000 ms, far beyond what the int of a QTimer interval
    // holds. Capped at 1440 minutes, it becomes 86400000 ms.
    QTest::newRow("beyond a day is a day") << QList<int>{5000000} << 1440 * 60000;
}

void FetchControlTest::timer_uses_the_smallest_interval_clamped()
{
    QFETCH(QList<int>, intervals);
    QFETCH(int, timer_ms);
    for (int i = 0; i < intervals.size(); ++i)
        add_account(QStringLiteral("a%1@example.jp").arg(i), QStringLiteral("#4A90D9"), intervals[i]);
    // Taken before the window exists, because building the window starts the timer. The 5 seconds
    // allowed below cover the time that the construction takes.
    const QDateTime before = QDateTime::currentDateTime();
    MainWindow w;
    QTimer* timer = w.fetch_controller()->fetch_timer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), timer_ms);
    const auto next = w.fetch_controller()->next_fetch_at();
    QVERIFY(next);
    QVERIFY(qAbs(before.msecsTo(*next) - timer_ms) < 5000);
    // Shown at once; a started minute does not count, so it may already read one less (and less than
    // one minute reads "1分以内").
    const QString label = w.fetch_bar()->next_fetch_label()->text();
    // With 15 minutes, the label may read 15 or 14. With one minute, less is 0 and the second
    // accepted text is "1分以内".
    const int less = timer_ms / 60000 - 1;
    QVERIFY2(label == QStringLiteral("  次回受信: %1分後").arg(timer_ms / 60000) ||
                 label == (less > 0 ? QStringLiteral("  次回受信: %1分後").arg(less)
                                    : QStringLiteral("  次回受信: 1分以内")),
             qPrintable(label));
}

void FetchControlTest::a_manual_fetch_postpones_the_timed_one()
{
    ready_to_fetch();
    MainWindow w;
    ScriptedWorkers workers([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
    QTimer* timer = w.fetch_controller()->fetch_timer();
    // As if ten minutes had passed: five minutes left before the fetch.
    timer->start(5 * 60000);
    w.fetch_controller()->set_next_fetch_at(QDateTime::currentDateTime().addSecs(5 * 60));
    w.fetch_controller()->fetch(std::nullopt);
    // Some milliseconds have already passed, so the remaining time is compared with 14 minutes and
    // the exact 15 with the interval.
    QVERIFY(timer->remainingTime() > 14 * 60000);
    QCOMPARE(timer->interval(), 15 * 60000);
    QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(*w.fetch_controller()->next_fetch_at()) - 15 * 60) < 5);
    QVERIFY(wait_idle(w));

    // The timer's own fetch fetches all accounts.
    timer->start(1);
    // The tick is delivered by the event loop of this wait. The absent id list then shows that it
    // asks for all accounts.
    QTRY_COMPARE(workers.count(), 2);
    QCOMPARE(workers.ids(1), std::optional<QList<qint64>>());
    QVERIFY(wait_idle(w));
}

void FetchControlTest::new_mail_outside_muted_folders_is_announced_data()
{
    QTest::addColumn<int>("plain");
    QTest::addColumn<int>("muted");
    QTest::addColumn<bool>("sound_on");
    QTest::addColumn<bool>("tray_on");
    QTest::addColumn<int>("sounds");
    QTest::addColumn<QString>("toast");
    const QString none;
    // Three mails arrive, one of them in the muted folder, so the toast speaks of 2 and one sound
    // is played for the whole fetch.
    QTest::newRow("three new, one muted")
        << 2 << 1 << true << true << 1 << QStringLiteral("2 件の新着メールがあります。");
    // With all new mail muted there is neither sound nor toast, although both are switched on.
    QTest::newRow("only muted") << 0 << 2 << true << true << 0 << none;
    QTest::newRow("sound off") << 1 << 0 << false << true << 0
                               << QStringLiteral("1 件の新着メールがあります。");
    QTest::newRow("both off") << 1 << 0 << false << false << 0 << none;
    QTest::newRow("toast off") << 1 << 0 << true << false << 1 << none;
}

void FetchControlTest::new_mail_outside_muted_folders_is_announced()
{
    QFETCH(int, plain);
    QFETCH(int, muted);
    QFETCH(bool, sound_on);
    QFETCH(bool, tray_on);
    QFETCH(int, sounds);
    QFETCH(QString, toast);
    const qint64 account = ready_to_fetch();
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    // The muted folder lies inside the one that takes the plain mail. Muting the child must not
    // silence its parent.
    const qint64 quiet = store::create_folder(QStringLiteral("通知"), root);
    store::set_folder_muted(quiet, true);
    // Stored before the fetch, so it must not be counted as new. In the list it makes the extra
    // row in the final check.
    add_mail(account, QStringLiteral("old"), QStringLiteral("boss@corp.example"), QString(),
             QStringLiteral("既存"));
    write_config(QStringLiteral(R"({"theme": "light", "notify_sound": %1, "notify_tray": %2})")
                     .arg(sound_on ? "true" : "false", tray_on ? "true" : "false")
                     .toUtf8());
    MainWindow w;
    SoundCounter sound;
    ScriptedWorkers workers([&](ScriptedFetch& worker) {
        // Counts on through both loops, so the uids stay distinct: two plain mails and one muted
        // one get 1, 2 and 3.
        int uid = 0;
        for (int i = 0; i < plain; ++i)
            add_mail(account, QString::number(++uid), QStringLiteral("boss@corp.example"), QString(),
                     QStringLiteral("新着"), QStringLiteral("2024-05-10T09:30:00+09:00"),
                     QStringLiteral("本文"), false, root);
        for (int i = 0; i < muted; ++i)
            add_mail(account, QString::number(++uid), QStringLiteral("bot@corp.example"), QString(),
                     QStringLiteral("通知"), QStringLiteral("2024-05-10T09:30:00+09:00"),
                     QStringLiteral("本文"), false, quiet);
        // The worker reports all new mail, muted included. In the first row this is 3 while the
        // toast says 2, so the announced number cannot simply be the reported one.
        Q_EMIT worker.new_mails(plain + muted);
    });
    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(wait_idle(w));
    QCOMPARE(sound.played(), sounds);
    auto* shown = qobject_cast<gui::ToastNotification*>(w.tray()->toast());
    QCOMPARE(shown != nullptr, !toast.isEmpty());
    if (shown != nullptr) {
        QCOMPARE(shown->title_label()->text(), QStringLiteral("新着メール"));
        QCOMPARE(shown->message_label()->text(), toast);
        // The toast must not take the keyboard focus from the window in which the user is typing.
        QVERIFY(shown->testAttribute(Qt::WA_ShowWithoutActivating));
        shown->close();
    }
    // The views follow in every case, muted mail included.
    QCOMPARE(row_count(w), 1 + plain + muted);
}

void FetchControlTest::a_new_toast_replaces_the_open_one_and_its_click_raises_the_window()
{
    const qint64 account = ready_to_fetch();
    MainWindow w;
    SoundCounter sound;
    // Lives outside the script, so the second fetch stores its mail under uid 2 and not again
    // under 1.
    int uid = 0;
    ScriptedWorkers workers([&](ScriptedFetch& worker) {
        add_mail(account, QString::number(++uid), QStringLiteral("boss@corp.example"), QString(),
                 QStringLiteral("新着"));
        Q_EMIT worker.new_mails(1);
    });
    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(wait_idle(w));
    // A QPointer turns null when its object is deleted, which is how the test sees that a toast is
    // really gone and not just hidden.
    QPointer<QWidget> first = w.tray()->toast();
    QVERIFY(first);
    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(wait_idle(w));
    QTRY_VERIFY(!first); // closed, and gone with its own deletion
    QPointer<QWidget> second = w.tray()->toast();
    QVERIFY(second);
    QCOMPARE(sound.played(), 2);

    // Hidden first, so that being visible after the click can only be the click's doing.
    w.hide();
    // A point given explicitly, so the click goes to the toast's surface and not to whatever lies
    // at its centre.
    QTest::mouseClick(second.data(), Qt::LeftButton, {}, QPoint(40, 20));
    QVERIFY(w.isVisible());
    QTRY_VERIFY(!second);
    QVERIFY(!w.tray()->toast());
}

void FetchControlTest::each_failing_account_gets_its_own_dialog_with_escaped_text()
{
    ready_to_fetch();
    MainWindow w;
    WindowLog log;
    // The first error carries tags, a line break and an ampersand, in both the address and the
    // text, to exercise the escaping. The third has an empty address.
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        Q_EMIT worker.account_error(QStringLiteral("<i>a</i>@example.jp"),
                                    QStringLiteral("<b>拒否</b>\n2行目 & 以上"));
        Q_EMIT worker.account_error(QStringLiteral("b@example.jp"), QStringLiteral("接続できません"));
        // The worker's report that the fetch could not begin names no account.
        Q_EMIT worker.account_error(QString(), QStringLiteral("受信を開始できませんでした。\n詳細: x"));
        Q_EMIT worker.new_mails(0);
    });
    QStringList texts;
    DialogScript dialogs([&](QDialog& dialog) {
        texts.append(error_dialog_text(dialog));
        // QVERIFY and QCOMPARE return without a value on failure, so they need a void lambda
        // inside this function that returns int.
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("受信エラー"));
            QCOMPARE(dialog.minimumWidth(), 420);
            auto* box = dialog.findChild<QCheckBox*>();
            QVERIFY(box != nullptr);
            QCOMPARE(box->text(), QStringLiteral("次回から表示しない（設定 → 通知の設定で元に戻せます）"));
            QVERIFY(!box->isChecked());
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("hintBox"))->textFormat(), Qt::RichText);
        }();
        return int(QDialog::Accepted);
    });
    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(wait_idle(w));
    // The label is rich text, so foreign text is escaped and line breaks become <br>. Escaping has
    // to come first: "<b>拒否</b>\n2行目" gives "&lt;b&gt;拒否&lt;/b&gt;<br>2行目", while the other order
    // would escape the <br> too. The error without an address has no heading line.
    QCOMPARE(
        texts,
        (QStringList{QStringLiteral("<b>&lt;i&gt;a&lt;/i&gt;@example.jp</b> でエラーが発生しました。<br><br>"
                                    "&lt;b&gt;拒否&lt;/b&gt;<br>2行目 &amp; 以上"),
                     QStringLiteral("<b>b@example.jp</b> でエラーが発生しました。<br><br>接続できません"),
                     QStringLiteral("受信を開始できませんでした。<br>詳細: x")}));
    // The log is plain text and gets the error unescaped, with its line break.
    QVERIFY(log.lines().contains(
        QStringLiteral("ERROR 受信エラー [<i>a</i>@example.jp]: <b>拒否</b>\n2行目 & 以上")));
    QVERIFY(w.fetch_bar()->status_pill()->text().startsWith(QStringLiteral("●  受信エラー")));
    // The box was left unticked in all three dialogs, so errors stay switched on.
    QVERIFY(!shell::load_notification_settings().suppress_fetch_error);
}

void FetchControlTest::suppressed_errors_only_write_the_log_line()
{
    ready_to_fetch();
    MainWindow w;
    WindowLog log;
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        Q_EMIT worker.account_error(QStringLiteral("a@example.jp"), QStringLiteral("失敗"));
        Q_EMIT worker.account_error(QStringLiteral("b@example.jp"), QStringLiteral("失敗"));
        Q_EMIT worker.new_mails(0);
    });
    int dialogs_shown = 0;
    DialogScript dialogs([&](QDialog& dialog) {
        ++dialogs_shown;
        // Ticked in the first dialog, before it is accepted. The second error of this fetch must
        // already find the stored choice.
        if (auto* box = dialog.findChild<QCheckBox*>())
            box->setChecked(true); // "次回から表示しない"
        return int(QDialog::Accepted);
    });
    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(wait_idle(w));
    // The tick is stored; the second error of the same fetch, after the dialog closed, only logs.
    QCOMPARE(dialogs_shown, 1);
    QVERIFY(shell::load_notification_settings().suppress_fetch_error);
    QVERIFY(log.lines().contains(QStringLiteral("ERROR 受信エラー [b@example.jp]: 失敗")));

    w.fetch_controller()->fetch(std::nullopt);
    QVERIFY(wait_idle(w));
    QCOMPARE(dialogs_shown, 1);
    // One line from each of the two fetches: suppression affects the dialog and not the log. The
    // pill keeps reporting the error as well.
    QCOMPARE(log.lines().count(QStringLiteral("ERROR 受信エラー [a@example.jp]: 失敗")), 2);
    QVERIFY(w.fetch_bar()->status_pill()->text().startsWith(QStringLiteral("●  受信エラー")));
}

void FetchControlTest::error_dialog_keys_data()
{
    QTest::addColumn<QList<Key>>("keys"); // pressed in order on the focused control
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("suppressed");
    // The dialog opens with the focus on OK, so one step back reaches the check box.
    const Key back{Qt::Key_Backtab, Qt::ShiftModifier}; // from OK back to the check box
    const Key space{Qt::Key_Space};
    const Key ret{Qt::Key_Return};
    const Key escape{Qt::Key_Escape};
    const int ok = QDialog::Accepted;
    const int cancel = QDialog::Rejected;
    QTest::newRow("Return") << QList<Key>{ret} << ok << false;
    QTest::newRow("keypad Enter") << QList<Key>{{Qt::Key_Enter, Qt::KeypadModifier}} << ok << false;
    QTest::newRow("Space on OK") << QList<Key>{space} << ok << false;
    QTest::newRow("Escape") << QList<Key>{escape} << cancel << false;
    QTest::newRow("Space on the box, then Return") << QList<Key>{back, space, ret} << ok << true;
    // Return on the check box goes to the default button and does not toggle the box: the dialog
    // is accepted with the box unticked.
    QTest::newRow("Return on the box leaves it") << QList<Key>{back, ret} << ok << false;
    // The second Space takes the tick back, so nothing is suppressed.
    QTest::newRow("Space twice on the box") << QList<Key>{back, space, space, ret} << ok << false;
    // The tick is the user's own choice; leaving with Escape keeps it.
    QTest::newRow("ticked, then Escape") << QList<Key>{back, space, escape} << cancel << true;
}

void FetchControlTest::error_dialog_keys()
{
    QFETCH(QList<Key>, keys);
    QFETCH(int, result);
    QFETCH(bool, suppressed);
    QWidget parent;
    // Neither of Qt's two results, Rejected (0) and Accepted (1), so a dialog that never opened is
    // noticed at the end.
    int closed_with = -1;
    DialogScript dialogs([&](QDialog& dialog) {
        // The cast is unchecked. It holds because run() below is what opens the dialog here.
        auto& error = static_cast<gui::FetchErrorDialog&>(dialog);
        dialog.show();
        [&] {
            // Keys go to the focused control, so the test waits until the dialog is on screen and
            // then makes sure that OK has the focus.
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(error.ok_button()));
            QVERIFY(error.ok_button()->isDefault());
        }();
        for (const Key& key : keys) {
            // A key may close the dialog before the list is done; the keys left over are then
            // dropped.
            if (!dialog.isVisible())
                break;
            // The focused control is looked up for each key, because Backtab moves the focus in
            // between.
            QTest::keyClick(dialog.focusWidget(), key.key, key.modifiers);
        }
        [&] { QVERIFY(!dialog.isVisible()); }();
        closed_with = dialog.result();
        // run() receives the same result that the keys produced, so what it stores afterwards is
        // what the user's keys would store.
        return dialog.result();
    });
    gui::FetchErrorDialog::run(QStringLiteral("me@example.jp"), QStringLiteral("認証に失敗しました。"),
                               &parent);
    QCOMPARE(closed_with, result);
    QCOMPARE(shell::load_notification_settings().suppress_fetch_error, suppressed);
}

void FetchControlTest::a_broken_store_after_a_timed_fetch_only_logs_data()
{
    QTest::addColumn<bool>("timed");
    QTest::newRow("from the button: the user sees the box") << false;
    QTest::newRow("from the timer: only the log") << true;
}

// The store breaks while the worker runs, so that every refresh after the fetch fails.
void FetchControlTest::a_broken_store_after_a_timed_fetch_only_logs()
{
    QFETCH(bool, timed);
    ready_to_fetch();
    MainWindow w;
    WindowLog log;
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        // Dropped after the window was built and before the count is reported: the window starts
        // normally, and the table is gone when it refreshes its views.
        store::get_connection().exec("DROP TABLE folders");
        Q_EMIT worker.new_mails(0);
    });
    Notices notices;
    w.fetch_controller()->fetch(std::nullopt, timed);
    QVERIFY(wait_idle(w));
    QVERIFY(std::any_of(log.lines().cbegin(), log.lines().cend(),
                        [](const QString& line) { return line.startsWith(QStringLiteral("ERROR ")); }));
    // The store fails in the same way in both rows, and the log has an error in both; just the
    // timed flag decides about the box.
    if (timed)
        QVERIFY2(notices.titles().isEmpty(), qPrintable(notices.titles().join(u',')));
    else
        QVERIFY(notices.titles().contains(QStringLiteral("エラー")));
}

void FetchControlTest::reroute_resets_its_action_and_reports_completion()
{
    const qint64 account = ready_to_fetch();
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
                                 QStringLiteral("件名"));
    const qint64 folder = store::create_folder(QStringLiteral("上司"));
    // ready_to_fetch() entered the whole domain; this adds an entry for the one address. It gets
    // its folder after the mail was stored, so the mail moves when the re-sort runs.
    const qint64 entry = *store::get_or_create_whitelist(QStringLiteral("boss@corp.example"));
    store::assign_whitelist_to_folder(entry, folder);
    MainWindow w;
    // Another connection holds the store, so the re-sort waits: the window must not wait with it.
    store::Connection lock(store::db_path());
    // While this transaction is open, SQLite gives other connections no write access, so the
    // re-sort cannot finish before the COMMIT below.
    lock.exec("BEGIN EXCLUSIVE");
    // Has to return at once although the store is held. If the work were done on this thread, the
    // COMMIT further down would never be reached in time.
    w.fetch_bar()->reroute_mails();
    QVERIFY(w.fetch_bar()->reroute_runner().is_running());
    QCOMPARE(w.fetch_bar()->reroute_action()->text(), QStringLiteral("振り分け中..."));
    QVERIFY(!w.fetch_bar()->reroute_action()->isEnabled());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("振り分け中..."));
    w.fetch_bar()->reroute_mails(); // a second start while one runs does nothing
    // Gives the re-sort time in which it would finish if nothing held it; it must still be running
    // afterwards.
    QTest::qWait(50);
    QVERIFY(w.fetch_bar()->reroute_runner().is_running());
    lock.exec("COMMIT");

    // The action is enabled again when the re-sort has been handled, so the texts, the folder and
    // the tree can be checked right after it.
    QTRY_VERIFY(w.fetch_bar()->reroute_action()->isEnabled());
    QCOMPARE(w.fetch_bar()->reroute_action()->text(), QStringLiteral("振り分け実行"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("振り分け完了"));
    QCOMPARE(store::get_mail(mail)->folder_id, std::optional<qint64>(folder));
    QVERIFY(tree_row(w.sidebar()->tree(), QStringLiteral("📁 上司")) != nullptr);
    QCOMPARE(row_count(w), 1);
}

void FetchControlTest::a_failed_reroute_shows_the_error_box()
{
    const qint64 account = ready_to_fetch();
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
             QStringLiteral("件名"));
    MainWindow w;
    Prompts prompts;
    // Done after the window is built, so the window itself starts without an error.
    store::get_connection().exec("DROP TABLE whitelist"); // read by the re-sort, not by the views
    w.fetch_bar()->reroute_mails();
    QTRY_VERIFY(w.fetch_bar()->reroute_action()->isEnabled());
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().title, QStringLiteral("エラー"));
    // The detail of the error follows on the next line; the test does not depend on its wording.
    QVERIFY2(prompts.shown().first().text.startsWith(QStringLiteral("振り分けに失敗しました:\n")),
             qPrintable(prompts.shown().first().text));
    // The action returns to its normal text after a failure too, so the user can try again.
    QCOMPARE(w.fetch_bar()->reroute_action()->text(), QStringLiteral("振り分け実行"));
}

void FetchControlTest::closing_the_window_waits_for_a_running_reroute()
{
    const qint64 account = ready_to_fetch();
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
                                 QStringLiteral("件名"));
    const qint64 folder = store::create_folder(QStringLiteral("上司"));
    store::assign_whitelist_to_folder(*store::get_or_create_whitelist(QStringLiteral("boss@corp.example")),
                                      folder);
    // Created with new because the deletion is the step under test: it must happen at a chosen
    // point, before the result is read.
    auto* w = new MainWindow;
    // The store is held on another thread for a moment, so the re-sort is still running at the close.
    std::atomic<bool> locked{false};
    // The lock needs a thread of its own. The deletion below blocks this thread until the re-sort
    // is done, so a lock held here could not be released and the two would wait for each other.
    std::thread holder([&] {
        store::Connection lock(store::db_path());
        lock.exec("BEGIN EXCLUSIVE");
        locked.store(true);
        QThread::msleep(300);
        lock.exec("COMMIT");
    });
    // The re-sort must not start before the lock is held, or it could be finished before the
    // window closes.
    QVERIFY(QTest::qWaitFor([&] { return locked.load(); }, 5000));
    w->fetch_bar()->reroute_mails();
    QVERIFY(w->fetch_bar()->reroute_runner().is_running());
    w->quit_app();
    delete w; // waits for the re-sort, which finishes its work
    // A std::thread has to be joined before it is destroyed. The re-sort had to wait for the
    // holder's COMMIT, so this returns almost at once.
    holder.join();
    QCOMPARE(store::get_mail(mail)->folder_id, std::optional<qint64>(folder));
}

void FetchControlTest::quitting_during_a_fetch_stops_the_worker_and_waits_for_it()
{
    ready_to_fetch();
    auto* w = new MainWindow;
    ScriptedWorkers workers([](ScriptedFetch& worker) {
        Q_EMIT worker.progress(QStringLiteral("me@example.jp"), 1, 1);
        worker.wait_for_stop_or_release();
        QThread::msleep(200); // the stop is honoured at the worker's next check, not at once
        Q_EMIT worker.new_mails(0);
    });
    (*w).fetch_controller()->fetch(std::nullopt);
    // Watches the worker past the window's end: it turns null when the worker is deleted.
    QPointer<ScriptedFetch> worker = workers.last();
    QVERIFY(worker->isRunning());
    (*w).quit_app();
    // The stop is requested within quit_app(), which returns without waiting; the script still
    // sleeps for 200 ms after noticing it.
    QVERIFY(worker->stop_requested());
    // With both timers stopped, no tick can start another fetch or refresh the status while the
    // window is closing.
    QVERIFY(!(*w).fetch_controller()->fetch_timer()->isActive());
    QVERIFY(!(*w).fetch_controller()->status_timer()->isActive());
    (*w).fetch_controller()->fetch(std::nullopt); // nothing new starts while quitting
    QCOMPARE(workers.count(), 1);

    delete w; // waits for the worker, then destroys it with the window
    QVERIFY(!worker);
}

void FetchControlTest::fetch_controller_runs_without_widgets()
{
    gui::AppState state;
    gui::FetchController controller(state);
    // Leaves the calls below as the only source of fetches, so that each spy counts exactly what
    // they cause.
    controller.fetch_timer()->stop();
    QSignalSpy notices(&controller, &gui::FetchController::notice);
    // No prompt handler is needed: the controller shows nothing itself.
    controller.fetch(std::nullopt);
    // Counted without waiting, because the refusal is signalled before fetch() returns. The first
    // argument is the title that the window puts on its box.
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().first().toString(), QStringLiteral("アカウント未設定"));

    add_account(QStringLiteral("me@example.jp"));
    store::add_whitelist(QStringLiteral("@corp.example"));
    ScriptedWorkers workers([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
    // The spies are created after the refused fetch, so they count just the one that runs.
    QSignalSpy mail(&state, &gui::AppState::mail_changed);
    QSignalSpy fetched(&controller, &gui::FetchController::fetched);
    QSignalSpy finished(&controller, &gui::FetchController::finished);
    controller.fetch(std::nullopt);
    QVERIFY(controller.is_running());
    // The last signal to wait for: once it has come, the result has been handled and the other two
    // counts are final.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(fetched.count(), 1);
    // The views are told to reload once per fetch, even though this one brought no mail.
    QCOMPARE(mail.count(), 1);
    QVERIFY(!controller.is_running());
    QCOMPARE(store::get_setting(QStringLiteral("last_fetch_ok")),
             std::optional<QString>(QStringLiteral("1")));
}

QTEST_MAIN(FetchControlTest)
#include "fetch_control_test.moc"
