// The window's keys: Ctrl+F to the search box, F5 to fetch, Shift+F10 and the Menu key to the context menu
// of the focused list at its current row, and 振り分け実行 reached with Tab.
#include "fetch_fixture.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"

#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTest>

using namespace gui_test;

namespace {

// One way to ask for a context menu from the keyboard, used as a column of test data so that each
// menu test runs once for each key.
struct MenuKey
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The window shown and active, as the keys need it.
bool shown_and_active(MainWindow& w)
{
    // Keyboard focus needs an active window, and activation is up to the window system, so callers
    // check the result before they send keys.
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

} // namespace

// Lets addColumn and QFETCH carry a MenuKey as test data. The macro has to stand at global scope,
// outside the namespace of the type.
Q_DECLARE_METATYPE(MenuKey)

class KeyboardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each function and again for each row of its data, so a test that
    // adds accounts or folders starts from an empty store for both keys.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void ctrl_f_focuses_the_search_box();
    void f5_fetches_every_account();
    void menu_keys_open_the_mail_rows_menu_data();
    void menu_keys_open_the_mail_rows_menu();
    void menu_keys_open_the_folder_rows_menu_data();
    void menu_keys_open_the_folder_rows_menu();
    void menu_key_without_a_current_row_opens_the_lists_menu();
    void menu_keys_open_the_pending_rows_menu_data();
    void menu_keys_open_the_pending_rows_menu();
    void right_click_opens_the_pending_rows_menu();
    void tab_reaches_the_resort_button();

private:
    // The shared table of the "_data" slots, which QtTest finds by name and runs before the test
    // of the same name.
    static void add_menu_key_rows()
    {
        QTest::addColumn<MenuKey>("menu_key");
        QTest::newRow("Shift+F10") << MenuKey{Qt::Key_F10, Qt::ShiftModifier};
        QTest::newRow("Menu key") << MenuKey{Qt::Key_Menu, Qt::NoModifier};
    }

    std::unique_ptr<DataDir> m_data;
};

void KeyboardTest::ctrl_f_focuses_the_search_box()
{
    MainWindow w;
    QVERIFY(shown_and_active(w));
    QLineEdit* search = w.mail_page()->list_column()->search_edit();
    search->setText(QStringLiteral("前の検索"));
    // From another page too: the search box's page comes forward.
    w.show_page(gui::Page::Rules);
    // Sent to the window and not to the search box, because the shortcut has to work wherever the
    // focus is.
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w.page_stack()->currentWidget(), w.page(gui::Page::Mail));
    // The focus may arrive with a later event, so it is polled, while the change of page has to be
    // done as soon as the key returns.
    QTRY_VERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("前の検索")); // typing replaces the old text
}

void KeyboardTest::f5_fetches_every_account()
{
    add_account(QStringLiteral("me@example.jp"));
    store::add_whitelist(QStringLiteral("boss@corp.example"));
    MainWindow w;
    ScriptedWorkers scripted;
    Prompts prompts;
    QVERIFY(shown_and_active(w));
    // A spy counts only what is emitted after it is built, so it is set up before the key is
    // pressed.
    QSignalSpy started(w.fetch_controller(), &gui::FetchController::started);
    QTest::keyClick(w.mail_page()->list_column()->list(), Qt::Key_F5);
    // Checked without waiting: the fetch has to start while the key is being handled.
    QCOMPARE(started.count(), 1);
    QCOMPARE(scripted.count(), 1);
    // Waits for the fetch to end, 5 seconds at most, so that the window is not torn down in the
    // middle of it.
    QVERIFY(QTest::qWaitFor([&] { return !w.fetch_controller()->is_running(); }, 5000));
    // Prompts records message boxes as well as questions, so an empty list means that the fetch
    // showed nothing at all.
    QVERIFY(prompts.shown().isEmpty());
}

void KeyboardTest::menu_keys_open_the_mail_rows_menu_data()
{
    add_menu_key_rows();
}

void KeyboardTest::menu_keys_open_the_mail_rows_menu()
{
    QFETCH(MenuKey, menu_key);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@example.jp"), QStringLiteral("一番目"),
             QStringLiteral("件名1"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("b@example.jp"), QStringLiteral("二番目"),
             QStringLiteral("件名2"), QStringLiteral("2024-05-09T09:30:00+09:00"));
    MainWindow w;
    QVERIFY(shown_and_active(w));
    gui::MailListView* list = w.mail_page()->list_column()->list();
    list->setFocus();
    // The second mail is a day older than the first and is expected in row 1, below the newer one.
    select_row(w, 1);
    // No entry is named, so the menu is recorded and nothing in it is run.
    const MenuChoice choice;
    QTest::keyClick(list, menu_key.key, menu_key.modifiers);
    QVERIFY(choice.opened());
    // The current row's menu, not the first row's nor the list's own.
    QVERIFY2(choice.entries().contains(QStringLiteral("🔍 この送信者で検索: 二番目")),
             qPrintable(choice.entries().join(QLatin1Char('|'))));
}

void KeyboardTest::menu_keys_open_the_folder_rows_menu_data()
{
    add_menu_key_rows();
}

void KeyboardTest::menu_keys_open_the_folder_rows_menu()
{
    QFETCH(MenuKey, menu_key);
    store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("趣味"));
    MainWindow w;
    QVERIFY(shown_and_active(w));
    QTreeWidget* tree = w.sidebar()->tree();
    tree->setFocus();
    QTreeWidgetItem* row = tree_row(tree, QStringLiteral("📁 趣味"));
    QVERIFY(row != nullptr);
    tree->setCurrentItem(row);
    // With no scripted answer the text input returns nullopt and the folder keeps its name. It has
    // to exist before the key is pressed, since the menu entry opens the input at once.
    Prompts prompts; // the rename's input, cancelled
    const MenuChoice choice(QStringLiteral("名前を変更"));
    QTest::keyClick(tree, menu_key.key, menu_key.modifiers);
    QVERIFY(choice.opened());
    QCOMPARE(prompts.shown().size(), 1);
    // The initial text tells which row the menu acted on: 趣味 is the current folder, 仕事 would be
    // the other one.
    QCOMPARE(prompts.shown()[0].initial, QStringLiteral("趣味"));
}

void KeyboardTest::menu_key_without_a_current_row_opens_the_lists_menu()
{
    MainWindow w;
    QVERIFY(shown_and_active(w));
    // The store holds no mail in this test, so the list has focus but no row that could be
    // current.
    gui::MailListView* list = w.mail_page()->list_column()->list();
    list->setFocus();
    const MenuChoice choice;
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(choice.opened());
    // The whole menu is compared, so an entry meant for a mail row would fail the test too.
    QCOMPARE(choice.entries(), QStringList{QStringLiteral("🔍 検索...")});
}

void KeyboardTest::menu_keys_open_the_pending_rows_menu_data()
{
    add_menu_key_rows();
}

void KeyboardTest::menu_keys_open_the_pending_rows_menu()
{
    QFETCH(MenuKey, menu_key);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::upsert_pending_sender(account, QStringLiteral("a@shop.example"), std::nullopt,
                                 QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    store::upsert_pending_sender(account, QStringLiteral("b@news.example"), std::nullopt,
                                 QStringLiteral("件名"), QStringLiteral("2024-05-09T09:30:00+09:00"));
    MainWindow w;
    QVERIFY(shown_and_active(w));
    w.show_page(gui::Page::Pending);
    gui::PendingPage* page = w.pending_page();
    QCOMPARE(page->rows().size(), std::size_t(2));
    // The focus goes to a control inside the second row, so the page has to work out the row from
    // the focused child.
    QComboBox* second_folder = page->rows()[1].folder;
    // Copied now, because the menu entry chosen below removes this row.
    const QString second = page->rows()[1].address;
    second_folder->setFocus();
    QTRY_VERIFY(second_folder->hasFocus());
    // The text is taken from the row's own button, which ties the menu entry to the button it
    // stands for.
    const MenuChoice choice(page->rows()[1].dismiss->text());
    QTest::keyClick(second_folder, menu_key.key, menu_key.modifiers);
    QVERIFY(choice.opened());
    // Compared with the buttons of row 0, as row 1 has been dismissed by now.
    QCOMPARE(choice.entries(),
             (QStringList{page->rows()[0].permit->text(), page->rows()[0].dismiss->text()}));
    // The entry did what the focused row's button does: that row went, the other stayed.
    QStringList left;
    // The store is asked, not the page, so the dismissal has to have been saved and not merely
    // drawn.
    for (const store::PendingSender& pending : store::get_pending_senders())
        left.append(pending.sender_address);
    QVERIFY2(!left.contains(second), qPrintable(left.join(QLatin1Char(','))));
    QCOMPARE(left.size(), 1);
}

void KeyboardTest::right_click_opens_the_pending_rows_menu()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::upsert_pending_sender(account, QStringLiteral("a@shop.example"), std::nullopt,
                                 QStringLiteral("件名"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    MainWindow w;
    QVERIFY(shown_and_active(w));
    w.show_page(gui::Page::Pending);
    QLabel* sender = w.pending_page()->rows()[0].sender;
    const MenuChoice choice;
    // Takes the position twice, in the label's coordinates and on the screen. The label is only
    // where the click lands; an event it ignores travels up to its parents.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), sender->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(sender, &click);
    QVERIFY(choice.opened());
    // The same two entries as from the keyboard, permit and dismiss; none is chosen, so the sender
    // stays pending.
    QCOMPARE(choice.entries().size(), 2);
}

void KeyboardTest::tab_reaches_the_resort_button()
{
    MainWindow w;
    QVERIFY(shown_and_active(w));
    QToolButton* fetch = w.fetch_bar()->fetch_button();
    // Fixes where the Tab chain is entered, so a single Tab has to lead to the re-sort button.
    fetch->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(fetch->hasFocus());
    QTest::keyClick(fetch, Qt::Key_Tab);
    // The toolbar makes the button for the action itself, so it can only be had through the
    // action.
    QWidget* resort = w.fetch_bar()->widgetForAction(w.fetch_bar()->reroute_action());
    QTRY_COMPARE(QApplication::focusWidget(), resort);
    // Space on it starts the re-sort, as a click does.
    QSignalSpy started(&w.app_state()->reroute_runner(), &gui::RerouteRunner::started);
    QTest::keyClick(resort, Qt::Key_Space);
    QTRY_COMPARE(started.count(), 1);
    // The run has to end before the window and its runner go out of scope.
    QTRY_VERIFY(!w.app_state()->reroute_runner().is_running());
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
