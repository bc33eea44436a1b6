// The tray icon and what closing does: the icon and its menu, toggling, the set-up retries, closing to
// the tray or quitting, and the start with --hidden.
#include "fetch_fixture.h"
#include "gui/actions/mail_actions.h"
#include "gui/tray/toast_notification.h"
#include "gui_fixture.h"
#include "shell/app_name.h"
#include "shell/paths.h"
#include "store/permissions.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTest>

using namespace gui_test;

namespace {

// Runs the event loop around the action: true when the action ended the loop (the program quit).
bool ends_the_event_loop(const std::function<void()>& action)
{
    // The action is posted as a zero timer, so it runs once exec() has started; called directly it
    // would ask for a quit before there is a loop to end.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, action);
    // The fallback ends the loop with 99 after half a second, while a quit ends it with 0. The
    // exit code therefore tells the two apart, and an action that does not quit makes the test
    // fail instead of hang.
    QTimer::singleShot(500, &loop, [&loop] { loop.exit(99); });
    return loop.exec() == 0;
}

// Searches Qt's top-level widgets, so it finds toasts without needing the window that raised them.
// Closed toasts that still exist are left out by isVisible(). The order of the result is Qt's own,
// so callers must not take it for the order of appearance.
QList<gui::ToastNotification*> open_toasts()
{
    QList<gui::ToastNotification*> toasts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* toast = qobject_cast<gui::ToastNotification*>(widget);
            toast != nullptr && toast->isVisible())
            toasts.append(toast);
    return toasts;
}

} // namespace

// Every test sets up its TrayProbe before its MainWindow, because the window asks for a tray while
// it is being constructed. A probe made later would miss that first question.
class TrayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup()
    {
        // A toast left open by one data row would be counted by open_toasts() in the next, where
        // exactly two are expected.
        for (gui::ToastNotification* toast : open_toasts())
            toast->close();
        // The data directory is a member, so it outlives the windows that the test functions keep
        // on their stacks and goes only after they are destroyed.
        m_data.reset();
    }

    void tray_icon_has_its_menu_and_toggles_the_window();
    void tool_tip_counts_unread_mail_and_the_menu_fetches();
    // First of the tests that quit: once the application has been told to exit, Qt runs no further
    // event loop in this process, so the later ones look at the window's quitting state instead.
    void quit_from_the_tray_menu_ends_the_event_loop();
    void closing_goes_to_the_tray_or_quits_data();
    void closing_goes_to_the_tray_or_quits();
    void a_hidden_start_stays_in_the_tray_only_when_there_is_one_data();
    void a_hidden_start_stays_in_the_tray_only_when_there_is_one();
    void tray_appearing_later_is_picked_up_by_a_retry();
    void tray_set_up_gives_up_after_ten_retries();

private:
    std::unique_ptr<DataDir> m_data;
};

void TrayTest::tray_icon_has_its_menu_and_toggles_the_window()
{
    TrayProbe tray([] { return true; });
    MainWindow w;
    QSystemTrayIcon* icon = w.tray()->icon();
    QVERIFY(icon != nullptr);
    QVERIFY(w.has_tray_icon());
    QCOMPARE(icon->toolTip(), shell::APP_NAME + QStringLiteral(" - 未読 0 件"));
    QVERIFY(!icon->icon().isNull());
    QStringList entries;
    for (QAction* action : icon->contextMenu()->actions())
        entries.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    QCOMPARE(entries, (QStringList{QStringLiteral("表示 / 非表示"), QStringLiteral("メールを受信"),
                                   QStringLiteral("—"), QStringLiteral("終了")}));

    w.show();
    // The window goes visible, hidden, hidden, visible, hidden. The single click is tried while
    // the window is hidden, so that a click which wrongly toggled would show it.
    w.tray()->activate(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isHidden());
    w.tray()->activate(QSystemTrayIcon::Trigger); // a single click does nothing here
    QVERIFY(w.isHidden());
    icon->contextMenu()->actions().at(0)->trigger();
    QVERIFY(w.isVisible());
    w.tray()->activate(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isHidden());
}

void TrayTest::tool_tip_counts_unread_mail_and_the_menu_fetches()
{
    TrayProbe tray([] { return true; });
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::add_whitelist(QStringLiteral("@corp.example"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
             QStringLiteral("一通目"));
    const qint64 second = add_mail(account, QStringLiteral("2"), QStringLiteral("boss@corp.example"),
                                   QString(), QStringLiteral("二通目"));
    // Both mails are stored before the window is built, so the first tool tip checks the count
    // taken at the start. Marking one read through the window's own state must then bring it from
    // 2 to 1 with no other call.
    MainWindow w;
    QSystemTrayIcon* icon = w.tray()->icon();
    QVERIFY(icon != nullptr);
    QCOMPARE(icon->toolTip(), shell::APP_NAME + QStringLiteral(" - 未読 2 件"));
    gui::mark_mail_read(*w.app_state(), second);
    QCOMPARE(icon->toolTip(), shell::APP_NAME + QStringLiteral(" - 未読 1 件"));

    // Each scripted worker reports zero new mails straight away, so the fetch needs no server and
    // comes to its end by itself.
    ScriptedWorkers workers([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
    QAction* fetch_entry = nullptr;
    for (QAction* action : icon->contextMenu()->actions())
        if (action->text() == QStringLiteral("メールを受信"))
            fetch_entry = action;
    QVERIFY(fetch_entry != nullptr);
    fetch_entry->trigger();
    QCOMPARE(workers.count(), 1);
    QCOMPARE(workers.ids(0), std::optional<QList<qint64>>()); // every account, as the fetch button
    // Waits for the fetch to end, so that the window is not destroyed with one still running.
    QVERIFY(QTest::qWaitFor([&] { return !w.fetch_controller()->is_running(); }, 5000));
}

// Closing quits when either condition for the tray is missing. The "no tray" row keeps the setting
// on, to show that the missing icon decides there, and the "{}" row fixes the value used when the
// key is absent.
void TrayTest::closing_goes_to_the_tray_or_quits_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("quits");
    QTest::newRow("to the tray") << QByteArray(R"({"close_to_tray": true})") << true << false;
    QTest::newRow("default is the tray") << QByteArray("{}") << true << false;
    QTest::newRow("setting off") << QByteArray(R"({"close_to_tray": false})") << true << true;
    QTest::newRow("no tray") << QByteArray(R"({"close_to_tray": true})") << false << true;
}

void TrayTest::closing_goes_to_the_tray_or_quits()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, tray);
    QFETCH(bool, quits);
    write_config(config);
    TrayProbe probe([tray] { return tray; });
    MainWindow w;
    w.show();
    w.close();
    QCOMPARE(w.fetch_controller()->is_shut_down(), quits);
    if (quits) {
        // A timer left running after the quit could start another fetch or status update on a
        // controller that has been shut down.
        QVERIFY(!w.fetch_controller()->fetch_timer()->isActive());
        QVERIFY(!w.fetch_controller()->status_timer()->isActive());
        return;
    }
    QVERIFY(w.isHidden());
    // The background toast comes at every close to the tray, and is not the new-mail toast.
    w.show();
    w.close();
    QVERIFY(!w.fetch_controller()->is_shut_down());
    // Two closes give two toasts: the first is still on screen when the second comes, so a new one
    // does not replace it.
    const QList<gui::ToastNotification*> toasts = open_toasts();
    QCOMPARE(toasts.size(), 2);
    for (gui::ToastNotification* toast : toasts) {
        QCOMPARE(toast->title_label()->text(), shell::APP_NAME);
        QCOMPARE(
            toast->message_label()->text(),
            QStringLiteral("バックグラウンドで動作中です。トレイアイコンをダブルクリックで再表示できます。"));
    }
    QVERIFY(!w.tray()->toast());
    // The window is hidden by the second close, so the click alone can account for its being
    // visible afterwards.
    QTest::mouseClick(toasts.first(), Qt::LeftButton, {}, QPoint(40, 20));
    QVERIFY(w.isVisible());
}

void TrayTest::quit_from_the_tray_menu_ends_the_event_loop()
{
    TrayProbe tray([] { return true; });
    MainWindow w;
    // The entry is taken by position and its text checked before it is triggered, so a changed
    // menu order fails here and not through some other action.
    QAction* quit = w.tray()->icon()->contextMenu()->actions().last();
    QCOMPARE(quit->text(), QStringLiteral("終了"));
    QVERIFY(ends_the_event_loop([quit] { quit->trigger(); }));
    QVERIFY(w.fetch_controller()->is_shut_down());
    QVERIFY(!w.fetch_controller()->fetch_timer()->isActive());
}

// The window stays hidden for one combination, --hidden together with a tray. Without a tray a
// hidden window would leave the user no way to reach the program.
void TrayTest::a_hidden_start_stays_in_the_tray_only_when_there_is_one_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("shown");
    QTest::newRow("--hidden with a tray") << true << true << false;
    QTest::newRow("--hidden without a tray") << true << false << true;
    QTest::newRow("plain start with a tray") << false << true << true;
}

void TrayTest::a_hidden_start_stays_in_the_tray_only_when_there_is_one()
{
    QFETCH(bool, hidden);
    QFETCH(bool, tray);
    QFETCH(bool, shown);
    TrayProbe probe([tray] { return tray; });
    MainWindow w;
    w.show_at_startup(hidden);
    QCOMPARE(w.isVisible(), shown);
}

void TrayTest::tray_appearing_later_is_picked_up_by_a_retry()
{
    int asked = 0;
    bool available = false;
    // The probe counts how often the window asks and reads `available` by reference, so the test
    // can let the tray appear between two attempts.
    TrayProbe probe([&] {
        ++asked;
        return available;
    });
    MainWindow w;
    QCOMPARE(asked, 1);
    QVERIFY(!w.has_tray_icon());
    QTest::qWait(1000);
    QCOMPARE(asked, 1); // the retry waits its 3 seconds
    available = true;
    // One second has passed, so the retry is due about two seconds from now. The limit of 4
    // seconds reaches it and ends before a second retry at about 6 seconds, which keeps the count
    // of 2 exact.
    QTRY_VERIFY_WITH_TIMEOUT(w.has_tray_icon(), 4000);
    QCOMPARE(asked, 2);
    QTest::qWait(3500);
    QCOMPARE(asked, 2); // no further retries once the icon exists
}

void TrayTest::tray_set_up_gives_up_after_ten_retries()
{
    int asked = 0;
    TrayProbe probe([&] {
        ++asked;
        return false;
    });
    MainWindow w;
    // Ten retries at 3 seconds take about 30 seconds after the first attempt, so 40 seconds leave
    // room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(asked == 11, 40000); // the first attempt and ten retries, 3 seconds apart
    // Longer than one retry interval, so a twelfth attempt would be counted before the next check.
    QTest::qWait(4000);
    QCOMPARE(asked, 11);
    QVERIFY(!w.has_tray_icon());
}

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
