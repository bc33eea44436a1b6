// The window's frame: construction state, page navigation, the pending badge, the account handler's
// timer, the generated icons.
#include "fetch_fixture.h"
#include "gui/common/icons.h"
#include "gui/dialogs/notification_dialog.h"
#include "gui/fetch/fetch_interval.h"
#include "gui_fixture.h"
#include "shell/app_name.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using namespace gui_test;

namespace {

// How the window goes away and comes back.
enum class Away {
    Tray,    // hidden to the tray, then shown from it
    Restart, // quit, then a new window
};

} // namespace

// Makes Away usable as a data column for addColumn and QFETCH below. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Away)

class MainWindowFrameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and again for each row
    // of a data-driven one, so every row works with a DataDir of its own.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void opens_on_the_mail_page_in_its_initial_state();
    void pending_badge_counts_pending_senders();
    void navigation_checks_only_its_own_button_and_refreshes_pages();
    void page_signals_reach_the_window_handlers();
    void accounts_changed_restarts_timer_with_smallest_interval();
    void fetch_interval_is_clamped();
    void app_icon_is_accent_square_with_white_letter();
    void color_dot_is_a_filled_circle();
    void menu_bar_shows_every_menu_and_its_working_entries();
    void status_summary_outlives_every_status_bar_message_data();
    void status_summary_outlives_every_status_bar_message();
    void size_and_position_are_kept_data();
    void size_and_position_are_kept();
    void an_unreadable_saved_geometry_is_ignored();

private:
    // Held as a member so that it outlives the windows, which are locals of the test functions and
    // are gone before cleanup() runs.
    std::unique_ptr<DataDir> m_data;
};

void MainWindowFrameTest::opens_on_the_mail_page_in_its_initial_state()
{
    MainWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("ツグミポスト"));
    QCOMPARE(w.minimumSize(), QSize(1100, 660));
    QCOMPARE(MainWindowProbe::stack(w)->currentIndex(), 0);
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Mail));
    QCOMPARE(MainWindowProbe::stack(w)->count(), 5);
    // These three buttons are checkable, yet none is checked while the mail page is on top.
    for (gui::Page page : {gui::Page::Rules, gui::Page::Accounts, gui::Page::Appearance}) {
        QVERIFY(w.sidebar()->nav_button(page)->isCheckable());
        QVERIFY(!w.sidebar()->nav_button(page)->isChecked());
    }
    QVERIFY(w.app_state()->scope() == gui::MailScope::all());
    QVERIFY(!w.mail_page()->reading_pane()->current_mail());
    // The window is never shown in this test, so isVisible() would be false for every child.
    // isHidden() still tells a widget that was hidden explicitly from one that would appear with
    // its window.
    QVERIFY(w.fetch_bar()->progress_panel()->isHidden());
    QVERIFY(w.mail_page()->reading_pane()->header()->isHidden());
    QVERIFY(!w.mail_page()->reading_pane()->empty_hint()->isHidden());
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 0 件 / 全 0 件"));
    // The panel is looked up by object name, so renaming the object makes this lookup return null.
    auto* sidebar = w.findChild<QWidget*>(QStringLiteral("sidebarPanel"));
    QVERIFY(sidebar != nullptr);
    QCOMPARE(sidebar->minimumWidth(), 190);
    QCOMPARE(sidebar->maximumWidth(), 400);
    // No account: no timed fetch is planned.
    QVERIFY(!w.fetch_controller()->fetch_timer()->isActive());
    // Empty as long as no fetch is planned; the timer test below reads the planned time from it.
    QVERIFY(!w.fetch_controller()->next_fetch_at());
}

void MainWindowFrameTest::pending_badge_counts_pending_senders()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    MainWindow w;
    // With nobody pending the label carries no number at all, not a "(0)".
    QCOMPARE(w.sidebar()->pending_button()->text(), QStringLiteral("許可待ちの差出人"));
    for (const char* sender : {"a@spam.example", "b@spam.example", "c@spam.example"})
        store::upsert_pending_sender(account, QString::fromLatin1(sender), std::nullopt,
                                     QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    // The rows went straight into the store after the window was built, so the label is brought up
    // to date by an explicit call. Three different senders give "(3)".
    w.sidebar()->update_pending_badge();
    QCOMPARE(w.sidebar()->pending_button()->text(), QStringLiteral("許可待ちの差出人  (3)"));
}

void MainWindowFrameTest::navigation_checks_only_its_own_button_and_refreshes_pages()
{
    MainWindow w;
    gui::RulesPage* rules = MainWindowProbe::rules_page(w);
    gui::PendingPage* pending = MainWindowProbe::pending_page(w);
    // Attached after the window is constructed, so refreshes made during construction are not
    // counted.
    QSignalSpy pending_refreshes(pending, &gui::PendingPage::pending_refreshed);

    // Each showing refreshes the page: folders made meanwhile appear in its tree.
    store::create_folder(QStringLiteral("一つ目"));
    QTest::mouseClick(w.sidebar()->nav_button(gui::Page::Rules), Qt::LeftButton);
    QVERIFY(tree_row(rules->tree(), QStringLiteral("📁 一つ目")) != nullptr);
    // The second folder appears while the rules page is already the current one, so only a refresh
    // on the repeated click can bring it into the tree.
    store::create_folder(QStringLiteral("二つ目"));
    QTest::mouseClick(w.sidebar()->nav_button(gui::Page::Rules), Qt::LeftButton);
    // Pressing the checked button again keeps it checked and refreshes once more.
    QVERIFY(w.sidebar()->nav_button(gui::Page::Rules)->isChecked());
    QVERIFY(tree_row(rules->tree(), QStringLiteral("📁 二つ目")) != nullptr);
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), rules);

    QTest::mouseClick(w.sidebar()->nav_button(gui::Page::Appearance), Qt::LeftButton);
    QVERIFY(w.sidebar()->nav_button(gui::Page::Appearance)->isChecked());
    QVERIFY(!w.sidebar()->nav_button(gui::Page::Rules)->isChecked());
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Appearance));

    // The pending button refreshes its page every time and leaves every navigation button unchecked.
    QTest::mouseClick(w.sidebar()->pending_button(), Qt::LeftButton);
    QTest::mouseClick(w.sidebar()->pending_button(), Qt::LeftButton);
    // Two clicks, two refreshes: the second counts although the page was already on top.
    QCOMPARE(pending_refreshes.count(), 2);
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), pending);
    for (gui::Page page : {gui::Page::Rules, gui::Page::Accounts, gui::Page::Appearance})
        QVERIFY(!w.sidebar()->nav_button(page)->isChecked());
}

void MainWindowFrameTest::page_signals_reach_the_window_handlers()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    MainWindow w;
    store::upsert_pending_sender(account, QStringLiteral("a@spam.example"), std::nullopt,
                                 QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    // The signal is emitted by hand and nothing else touches the badge, so the new text proves
    // that the page is connected to the window.
    Q_EMIT MainWindowProbe::pending_page(w)->pending_refreshed();
    QCOMPARE(w.sidebar()->pending_button()->text(), QStringLiteral("許可待ちの差出人  (1)"));

    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@company.example"), QString(),
             QStringLiteral("s"));
    // The mail was also written behind the window's back. This one signal has to reload both the
    // mail list (one row) and the counts in the sidebar tree, where column 1 holds the number.
    Q_EMIT w.app_state()->pending_changed();
    QCOMPARE(row_count(w), 1);
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("📥 すべて"))->text(1), QStringLiteral("1"));
}

void MainWindowFrameTest::accounts_changed_restarts_timer_with_smallest_interval()
{
    MainWindow w;
    // The same timer object is watched throughout; with no account yet it starts out idle.
    QTimer* timer = w.fetch_controller()->fetch_timer();
    // The last argument is the account's fetch interval in minutes, here 30 against 5.
    const qint64 slow = add_account(QStringLiteral("slow@example.jp"), QStringLiteral("#4A90D9"), 30);
    const qint64 quick = add_account(QStringLiteral("quick@example.jp"), QStringLiteral("#D94A4A"), 5);
    // Taken before the signal, so the planned fetch should lie 5 * 60 = 300 seconds after it. The
    // check allows 2 seconds either way for the time spent in between.
    const QDateTime before = QDateTime::currentDateTime();
    Q_EMIT MainWindowProbe::accounts_page(w)->accounts_changed();
    QVERIFY(timer->isActive());
    // QTimer counts in milliseconds: the smaller interval, 5 minutes, becomes 300000.
    QCOMPARE(timer->interval(), 5 * 60000);
    QVERIFY(w.fetch_controller()->next_fetch_at());
    QVERIFY(qAbs(before.secsTo(*w.fetch_controller()->next_fetch_at()) - 300) <= 2);
    // The new account rows are in the sidebar.
    QVERIFY(tree_row(w.sidebar()->tree(), QStringLiteral("quick@example.jp")) != nullptr);

    // With the 5 minute account gone, the 30 minutes of the other are the smallest left, so the
    // interval grows to 1800000 ms. This time the signal comes from the app state instead of the
    // accounts page, and both routes must restart the timer.
    store::delete_account(quick);
    Q_EMIT w.app_state()->accounts_changed();
    QCOMPARE(timer->interval(), 30 * 60000);

    // The last account gone: the timer keeps running with its previous interval.
    store::delete_account(slow);
    Q_EMIT w.app_state()->accounts_changed();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 30 * 60000);
    QVERIFY(tree_row(w.sidebar()->tree(), QStringLiteral("slow@example.jp")) == nullptr);
}

void MainWindowFrameTest::fetch_interval_is_clamped()
{
    // A stored 0 (from an imported file) must not give a 0 ms timer; a huge value must not overflow.
    const std::pair<int, qint64> cases[] = {{0, 60000},   {-5, 60000},      {1, 60000},
                                            {15, 900000}, {1440, 86400000}, {2147483647, 86400000}};
    // Minutes are held between 1 and 1440 before they count as milliseconds: 0 and -5 both become
    // 1 minute (60000), 15 passes unchanged (15 * 60000 = 900000), and 2147483647 is cut to 1440
    // minutes (86400000). The comparison is made in 64 bits.
    for (const auto& [minutes, ms] : cases)
        QCOMPARE(static_cast<qint64>(gui::fetch_interval(minutes).count()), ms);
}

void MainWindowFrameTest::app_icon_is_accent_square_with_white_letter()
{
    const QImage image = gui::make_app_icon().pixmap(32, 32).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    // A pixel just inside the corner lies clear of the letter and shows the plain background,
    // which is the accent used when no config has been written.
    QCOMPARE(image.pixelColor(1, 1), QColor(QStringLiteral("#0078D4")));
    // Looks for one pure white pixel anywhere, so the test does not depend on the font or the
    // exact shape of the letter. Blended edge pixels do not count. Both loops stop at the first
    // hit.
    bool has_white = false;
    for (int y = 0; y < 32 && !has_white; ++y)
        for (int x = 0; x < 32 && !has_white; ++x)
            has_white = image.pixelColor(x, y) == QColor(Qt::white);
    QVERIFY(has_white);

    // A changed accent shows only in icons made afterwards.
    write_config(R"({"accent_color": "#D94A4A"})");
    QCOMPARE(gui::make_app_icon().pixmap(32, 32).toImage().pixelColor(1, 1),
             QColor(QStringLiteral("#D94A4A")));
}

void MainWindowFrameTest::color_dot_is_a_filled_circle()
{
    const QImage image = gui::color_dot(QStringLiteral("#4A90D9")).pixmap(12, 12).toImage();
    QCOMPARE(image.size(), QSize(12, 12));
    // Pixel (6, 6) is at the middle of the 12 pixel dot, well away from any smoothed edge.
    QCOMPARE(image.pixelColor(6, 6), QColor(QStringLiteral("#4A90D9")));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // the corner is outside the circle
    QCOMPARE(gui::color_dot(QStringLiteral("#4A90D9"), 10).pixmap(10, 10).size(), QSize(10, 10));
}

namespace {

// "title>" for a submenu followed by its entries, "—" for a separator, "(off)" after a disabled entry.
QStringList menu_entries(const QMenu* menu)
{
    QStringList entries;
    // A submenu becomes a single string with its entries joined by "|", for example "A>x|—|y" for
    // a submenu A with x, a separator and y. The submenu case is tested before the enabled state,
    // so a disabled submenu gets no "(off)" itself, though its entries still can.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            entries.append(QStringLiteral("—"));
        else if (action->menu() != nullptr)
            entries.append(action->text() + QLatin1Char('>') + menu_entries(action->menu()).join(u'|'));
        else
            entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral("(off)")));
    }
    return entries;
}

// The entry with the text in the menu or one of its submenus.
QAction* entry_in(QMenu* menu, const QString& text)
{
    // Searches depth first in menu order and returns the first match. Some texts occur twice:
    // "フォルダ設定のみ..." is in both the export and the import submenu, and a search from the settings
    // menu finds the export one. A submenu's own title matches too.
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu() != nullptr) {
            if (QAction* found = entry_in(action->menu(), text))
                return found;
        }
    }
    return nullptr;
}

// Finds the top-level menu by its exact title, then searches inside it. The result is null when
// either the title or the text is absent. The matching top-level action must carry a menu.
QAction* entry(QMenuBar* bar, const QString& menu_title, const QString& text)
{
    for (QAction* top : bar->actions()) {
        if (top->text() == menu_title)
            return entry_in(top->menu(), text);
    }
    return nullptr;
}

} // namespace

void MainWindowFrameTest::menu_bar_shows_every_menu_and_its_working_entries()
{
    MainWindow w;
    QMenuBar* bar = w.menuBar();
    QStringList titles;
    for (QAction* top : bar->actions())
        titles.append(top->text());
    // The order matters as well as the titles, because the checks below pick menus by position: 0
    // is settings, 3 the log, 4 help.
    QCOMPARE(titles, (QStringList{QStringLiteral("設定"), QStringLiteral("フォルダ"),
                                  QStringLiteral("ホワイトリスト"), QStringLiteral("ログ"),
                                  QStringLiteral("ヘルプ")}));
    // The whole menu is compared, so adding, removing, moving or disabling an entry requires a
    // change to this list.
    QCOMPARE(
        menu_entries(bar->actions().at(0)->menu()),
        (QStringList{QStringLiteral("アカウント管理"), QStringLiteral("—"), QStringLiteral("外観の設定..."),
                     QStringLiteral("通知の設定..."), QStringLiteral("—"),
                     QStringLiteral("エクスポート>一括エクスポート...|—|フォルダ設定のみ...|"
                                    "ホワイトリスト設定のみ...|メール設定のみ...|外観・通知設定のみ..."),
                     QStringLiteral("インポート>一括インポート...|—|フォルダ設定のみ...|"
                                    "ホワイトリスト設定のみ...|メール設定のみ...|外観・通知設定のみ...|—|"
                                    "メーラーの連絡先をインポート..."),
                     QStringLiteral("—"), QStringLiteral("ログイン時に自動起動")}));
    QCOMPARE(menu_entries(bar->actions().at(3)->menu()),
             (QStringList{QStringLiteral("受信ログをCSVに出力"), QStringLiteral("アプリログを表示"),
                          QStringLiteral("印刷 / PDF保存")}));
    QCOMPARE(menu_entries(bar->actions().at(4)->menu()),
             (QStringList{QStringLiteral("アップデート確認(off)"), QStringLiteral("—"),
                          QStringLiteral("このアプリについて")}));

    // trigger() runs the action without opening the menu; the effect is read from the page that
    // ends up on top of the stack.
    entry(bar, QStringLiteral("設定"), QStringLiteral("アカウント管理"))->trigger();
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Accounts));
    entry(bar, QStringLiteral("ホワイトリスト"), QStringLiteral("ホワイトリスト管理"))->trigger();
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Rules));

    QStringList dialogs;
    // The handler receives each dialog, records its class name and title, and answers Rejected, so
    // the test continues without anyone closing a window.
    gui::set_dialog_handler([&dialogs](QDialog& dialog) {
        dialogs.append(QString::fromLatin1(dialog.metaObject()->className()) + QLatin1Char(' ') +
                       dialog.windowTitle());
        return int(QDialog::Rejected);
    });
    entry(bar, QStringLiteral("設定"), QStringLiteral("通知の設定..."))->trigger();
    // This entry sits inside the import submenu, so it is reached through the recursion in
    // entry_in().
    entry(bar, QStringLiteral("設定"), QStringLiteral("メーラーの連絡先をインポート..."))->trigger();
    // The handler holds a reference to the local list, so it must be taken out before this
    // function returns; otherwise a later dialog would write to a destroyed object.
    gui::set_dialog_handler({});
    QCOMPARE(dialogs,
             (QStringList{QStringLiteral("gui::NotificationDialog 通知の設定"),
                          QStringLiteral("gui::MailerImportDialog メーラーからホワイトリストをインポート")}));

    // Created just before the print action, whose notice it records as "title: text". No mail is
    // selected in this window, so a notice is the expected outcome.
    Prompts prompts;
    entry(bar, QStringLiteral("ログ"), QStringLiteral("印刷 / PDF保存"))->trigger();
    QCOMPARE(prompts.lines(), QStringList{QStringLiteral("印刷: メールを選択してから印刷してください。")});
}

namespace {

// Passed through the data table as an int and cast back in the test, so unlike Away it needs no
// metatype declaration.
enum class StatusEvent { MenuHover, MessageExpired, FetchEnded, MailRead, FolderSwitch, FolderMarkedRead };

} // namespace

void MainWindowFrameTest::status_summary_outlives_every_status_bar_message_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("message"); // the temporary message beside it
    const QString quiet;
    QTest::newRow("menu entry with a status tip hovered")
        << int(StatusEvent::MenuHover) << QStringLiteral("未読 2 件 / 全 2 件") << QStringLiteral("ヒント");
    QTest::newRow("re-sort message expired")
        << int(StatusEvent::MessageExpired) << QStringLiteral("未読 2 件 / 全 2 件") << quiet;
    // The scripted fetch adds one unread mail to the two already stored, giving 3 of 3.
    QTest::newRow("fetch ended") << int(StatusEvent::FetchEnded) << QStringLiteral("未読 3 件 / 全 3 件")
                                 << QStringLiteral("新着 1 件を受信しました。");
    QTest::newRow("mail read") << int(StatusEvent::MailRead) << QStringLiteral("未読 1 件 / 全 2 件")
                               << quiet;
    // The folder holds one of the two mails, yet the summary stays at 2 of 2: it counts the whole
    // mailbox, not the list on show.
    QTest::newRow("folder switched") << int(StatusEvent::FolderSwitch)
                                     << QStringLiteral("未読 2 件 / 全 2 件") << quiet;
    // Only the mail filed in the folder becomes read, which leaves one unread of two.
    QTest::newRow("folder marked read")
        << int(StatusEvent::FolderMarkedRead) << QStringLiteral("未読 1 件 / 全 2 件") << quiet;
}

void MainWindowFrameTest::status_summary_outlives_every_status_bar_message()
{
    QFETCH(int, event);
    QFETCH(QString, summary);
    QFETCH(QString, message);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::add_whitelist(QStringLiteral("@corp.example"));
    // Created before the mails because the second one is filed in it; the first stays outside. The
    // folder cases depend on this split.
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@corp.example"), QString(), QStringLiteral("一"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("b@corp.example"), QString(), QStringLiteral("二"),
             QStringLiteral("2024-05-09T09:30:00+09:00"), QStringLiteral("本文"), false, folder);
    write_config(R"({"theme": "light", "notify_tray": false, "notify_sound": false})");
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Starts each row with a temporary message. QStatusBar hides widgets added with addWidget()
    // while such a message is up and keeps those added with addPermanentWidget(), so the summary
    // has to survive this state and each event that follows.
    w.statusBar()->showMessage(QStringLiteral("受信中..."));
    // The script stands in for the work of a fetch: it stores a third mail first and then
    // announces it, so whoever reacts to the signal finds it in the store. The account id is
    // captured by value. Only the fetch case calls fetch().
    ScriptedWorkers workers([account](ScriptedFetch& worker) {
        add_mail(account, QStringLiteral("3"), QStringLiteral("c@corp.example"), QString(),
                 QStringLiteral("三"));
        Q_EMIT worker.new_mails(1);
    });
    switch (StatusEvent(event)) {
    case StatusEvent::MenuHover: {
        // The variable hides the entry() function above within this block; the lookup goes through
        // menu_entry(), which takes the path of titles.
        QAction* entry = menu_entry(w.menuBar(), {QStringLiteral("設定"), QStringLiteral("アカウント管理")});
        entry->setStatusTip(QStringLiteral("ヒント"));
        entry->showStatusText(&w); // what a menu sends while the pointer rests on the entry
        break;
    }
    case StatusEvent::MessageExpired:
        w.fetch_bar()->reroute_mails(); // runs on a thread of its own
        // Polls until the message of the finished run arrives. Clearing earlier could be overtaken
        // by that message, and the final check would then find it still showing.
        QTRY_COMPARE(w.statusBar()->currentMessage(), QStringLiteral("振り分け完了"));
        w.statusBar()->clearMessage(); // what its timeout does
        break;
    case StatusEvent::FetchEnded:
        w.fetch_controller()->fetch(std::nullopt);
        // The fetch runs on after the call returns, so the test processes events until it ends,
        // for 5 seconds at most.
        QVERIFY(QTest::qWaitFor([&] { return !w.fetch_controller()->is_running(); }, 5000));
        break;
    case StatusEvent::MailRead:
        // Removes the message set above, since this row expects none to be left at the end.
        w.statusBar()->clearMessage();
        // Selecting a row opens its mail and marks it read, which takes the unread count from 2 to
        // 1.
        select_row(w, 0);
        break;
    case StatusEvent::FolderSwitch:
        w.statusBar()->clearMessage();
        w.sidebar()->tree()->setCurrentItem(tree_row(w.sidebar()->tree(), QStringLiteral("📁 仕事")));
        // Confirms that the switch took place: the folder shows its single mail.
        QCOMPARE(row_count(w), 1);
        break;
    case StatusEvent::FolderMarkedRead:
        w.statusBar()->clearMessage();
        w.sidebar()->mark_folder_read(folder);
        break;
    }
    QCOMPARE(w.statusBar()->currentMessage(), message);
    // The window is on screen here, so isVisible() is the right question: it is true only if the
    // label and all its parents are shown, even beside a temporary message.
    QVERIFY(w.status_summary()->isVisible());
    QCOMPARE(w.status_summary()->text(), summary);
}

void MainWindowFrameTest::size_and_position_are_kept_data()
{
    QTest::addColumn<Away>("away");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("tray") << Away::Tray << QRect(140, 90, 1240, 720);
    // 1100 x 660 is the window's minimum size, the smallest that can be restored without being
    // enlarged.
    QTest::newRow("tray, at the minimum size") << Away::Tray << QRect(30, 40, 1100, 660);
    QTest::newRow("restart") << Away::Restart << QRect(160, 110, 1300, 760);
    QTest::newRow("restart, at the minimum size") << Away::Restart << QRect(10, 20, 1100, 660);
}

void MainWindowFrameTest::size_and_position_are_kept()
{
    QFETCH(Away, away);
    QFETCH(QRect, placed);
    // Held by pointer because the restart case has to destroy the window and build another within
    // the same test.
    auto w = std::make_unique<MainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->setGeometry(placed);
    // The window system may apply a move or resize late, so the geometry is polled. It has to
    // settle before the window goes away, or a different one could be kept.
    QTRY_COMPARE(w->geometry(), placed);
    if (away == Away::Tray) {
        w->toggle_window();
        QVERIFY(!w->isVisible());
        // Meanwhile the platform forgets where the window was.
        w->setGeometry(QRect(0, 0, 1150, 680));
        // The second toggle shows the window again and has to bring back the placed rectangle, not
        // the 1150 x 680 it was given while hidden.
        w->toggle_window();
    } else {
        // The old window quits and is destroyed before the new one is constructed, so the geometry
        // can only pass from one to the other through what was saved.
        w->quit_app();
        w.reset();
        w = std::make_unique<MainWindow>();
        w->show_at_startup(false);
    }
    QVERIFY(w->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_COMPARE(w->geometry(), placed);
}

void MainWindowFrameTest::an_unreadable_saved_geometry_is_ignored()
{
    // Stored under the window's own key before the window exists, so it is already in place when
    // the window is built and shown.
    store::set_setting(MainWindow::GEOMETRY_KEY, QStringLiteral("not a geometry"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Only lower bounds are checked: without a usable saved geometry the exact size is left open,
    // but it must not fall below the minimum.
    QVERIFY(w.width() >= 1100 && w.height() >= 660);
}

// Supplies main() with a QApplication, which widgets need. The class is declared in a .cpp file,
// so its moc output has to be included below.
QTEST_MAIN(MainWindowFrameTest)
#include "main_window_frame_test.moc"
