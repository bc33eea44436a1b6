// The folder sidebar: rows, counts and tool tips, selection restore, context menus, quick folder
// operations, marking read and the drop payload.
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mime_types.h"
#include "gui/mail_scope.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "gui_fixture.h"
#include "shell/stylesheet.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <functional>

using namespace gui_test;

// Most tests fill a fresh store, build a main window over it, act on the folder tree and compare
// rows, mail list, current page and store contents. The order matters: what is stored before the
// window exists shows up at once, while a later direct store change needs a refresh or a state
// signal to reach the tree. One test wires a bare sidebar to its own state object instead, and the
// payload test calls static functions without any window. Rows are looked up by their displayed
// text, so icons, indents and names in the expectations must match exactly.
class SidebarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so folders and mail
    // from one case never reach the next.
    void init() { m_data = std::make_unique<DataDir>(); }
    // Runs after the test function has returned, also when a check failed. Windows are locals of
    // the tests, so they are gone before the data directory is released.
    void cleanup() { m_data.reset(); }

    void rows_come_in_order_with_kinds_and_ids();
    void counts_and_tool_tips_leave_muted_folders_out();
    void muted_root_counts_only_its_unmuted_subfolder();
    void restore_after_deletion_falls_back_to_all_mail();
    void restore_keeps_selection_without_running_the_handler();
    void selecting_a_row_lists_its_mail_and_shows_the_mail_page();
    // The _data suffix makes Qt Test use this slot as the source of rows for the slot of the same
    // name without the suffix. It is not run as a test of its own, and the two names must be
    // changed together.
    void clicking_the_current_row_returns_to_the_mail_page_data();
    void clicking_the_current_row_returns_to_the_mail_page();
    void account_row_lists_that_accounts_mail();
    void context_menu_entries_per_row_kind();
    void delete_question_names_subfolders();
    void blank_names_create_and_rename_nothing();
    void mark_read_updates_only_covered_rows_in_place();
    void drop_payload_is_parsed_strictly();
    void drop_targets_are_folders_and_unsorted();
    void dropping_moves_mail();
    void row_colours_show_through_the_style_sheet();
    void store_failures_in_sidebar_handlers_show_the_error_box();

    void sidebar_follows_the_state();

private:
    // Owned for the length of one test function; init() fills it and cleanup() empties it.
    std::unique_ptr<DataDir> m_data;
};

// Builds two accounts, two root folders and one subfolder, then checks the flattened texts first
// and the individual items by index afterwards.
void SidebarTest::rows_come_in_order_with_kinds_and_ids()
{
    add_account(QStringLiteral("first@example.jp"), QStringLiteral("#D94A4A"));
    add_account(QStringLiteral("second@example.jp"));
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("会議"), work);
    const qint64 hobby = store::create_folder(QStringLiteral("趣味"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    // The flattened list has seven texts, with the subfolder indented by two spaces right after
    // its parent. The tree itself has six top-level items, because the subfolder is a child: index
    // 3 is its parent, 4 the second root folder and 5 the unsorted row.
    QCOMPARE(tree_texts(tree),
             (QStringList{QStringLiteral("first@example.jp"), QStringLiteral("second@example.jp"),
                          QStringLiteral("📥 すべて"), QStringLiteral("📁 仕事"), QStringLiteral("  会議"),
                          QStringLiteral("📁 趣味"), QStringLiteral("📂 未分類")}));
    QTreeWidgetItem* account = tree->topLevelItem(0);
    QCOMPARE(account->data(0, gui::FolderTreeWidget::ScopeKindRole).toInt(),
             int(gui::MailScope::Kind::Account));
    // The comparison is exact, so the row must be neither selectable nor open to drops. It can
    // still be made current from code, which the account listing test relies on.
    QCOMPARE(account->flags(), Qt::ItemIsEnabled);
    QCOMPARE(account->foreground(0).color(), QColor(QStringLiteral("#D94A4A")));
    QCOMPARE(gui::FolderTreeWidget::scope_of(tree->topLevelItem(2)), gui::MailScope::all());
    QCOMPARE(gui::FolderTreeWidget::scope_of(tree->topLevelItem(4)), gui::MailScope::folder(hobby));
    QCOMPARE(gui::FolderTreeWidget::scope_of(tree->topLevelItem(5)), gui::MailScope::unsorted());
    QCOMPARE(gui::MailScope::unsorted().selector(), store::FolderSelector(store::FOLDER_NONE));
    QVERIFY(tree->topLevelItem(3)->isExpanded());
    // With nothing chosen yet, a new window starts on the all mail row.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(2));

    // A collapse by the user does not survive a rebuild.
    tree->topLevelItem(3)->setExpanded(false);
    // The rebuild may replace the items, so the next check fetches the row from the tree again
    // instead of keeping a pointer.
    w.sidebar()->refresh();
    QVERIFY(tree->topLevelItem(3)->isExpanded());
}

// Puts two unread mails in a muted subfolder, one read mail in its sibling and one unread mail in
// no folder, then compares number, weight and tool tip row by row. Muting takes mail out of the
// unread figures but not out of the totals.
void SidebarTest::counts_and_tool_tips_leave_muted_folders_out()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 loud = store::create_folder(QStringLiteral("会議"), root);
    const qint64 quiet = store::create_folder(QStringLiteral("通知"), root);
    store::set_folder_muted(quiet, true);
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("1"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, quiet);
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("2"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, quiet);
    // The true flag stores this mail as read, so its folder has a total of 1 and no unread number.
    add_mail(account, QStringLiteral("3"), QStringLiteral("a@x.example"), QString(), QStringLiteral("3"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), true, loud);
    add_mail(account, QStringLiteral("4"), QStringLiteral("a@x.example"), QString(), QStringLiteral("4"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();

    // One expected row. The count is the text of column 1, where an empty string means that no
    // number is shown, not a zero.
    struct Expect
    {
        const char* text;
        const char* count;
        bool bold;
        const char* tip;
    };
    const Expect rows[] = {
        // Only the unsorted mail is unread outside the muted subfolder.
        {"📥 すべて", "1", true, "未読 1 件 / 合計 4 件"},
        // The root's only unread mail lies in the muted subfolder: no number, normal weight; the total counts
        // it.
        {"📁 仕事", "", false, "未読 0 件 / 合計 3 件"},
        {"  会議", "", false, "未読 0 件 / 合計 1 件"},
        // A muted subfolder shows no number and no tool tip even with unread mail.
        {"🔇 通知", "", false, ""},
        {"📂 未分類", "1", true, "未読 1 件 / 合計 1 件"},
    };
    for (const Expect& row : rows) {
        QTreeWidgetItem* item = tree_row(tree, QString::fromUtf8(row.text));
        // Stops with the row's text as the message when the lookup fails, before the null item
        // would be dereferenced below.
        QVERIFY2(item != nullptr, row.text);
        QCOMPARE(item->text(1), QString::fromUtf8(row.count));
        QCOMPARE(item->font(0).bold(), row.bold);
        QCOMPARE(item->toolTip(0), QString::fromUtf8(row.tip));
    }
    QTreeWidgetItem* all = tree_row(tree, QStringLiteral("📥 すべて"));
    // The accent #0078D4 as text, darkened to 4.5:1 on the light window and selection.
    QCOMPARE(all->foreground(0).color(), QColor(QStringLiteral("#006bbd")));
    QCOMPARE(all->foreground(1).color(), QColor(QStringLiteral("#006bbd")));
    QVERIFY(all->font(1).bold());
    QCOMPARE(all->textAlignment(1), int(Qt::AlignRight | Qt::AlignVCenter));
    // The grey text of the light theme, 4.5:1 on the window, hovered and selected rows.
    QCOMPARE(tree_row(tree, QStringLiteral("🔇 通知"))->foreground(0).color(),
             QColor(QStringLiteral("#696969")));
}

// Mutes the root instead of the subfolder and gives each one unread mail. It shows that muting a
// root does not spread to its subfolder.
void SidebarTest::muted_root_counts_only_its_unmuted_subfolder()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("広告"));
    const qint64 sub = store::create_folder(QStringLiteral("重要"), root);
    store::set_folder_muted(root, true);
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("1"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, root);
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("2"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, sub);
    MainWindow w;
    // Muted like a muted subfolder, yet with the counts of its subfolders that are not muted.
    QTreeWidgetItem* root_row = tree_row(w.sidebar()->tree(), QStringLiteral("🔇 広告"));
    // The 1 is the subfolder's mail; the root's own unread mail is left out here, yet the total of
    // 2 in the tool tip includes both.
    QCOMPARE(root_row->text(1), QStringLiteral("1"));
    QCOMPARE(root_row->toolTip(0), QStringLiteral("未読 1 件 / 合計 2 件"));
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("  重要"))->text(1), QStringLiteral("1"));
    // All mail follows the same rule: two mails are unread in the store, but the one directly in
    // the muted root is not counted.
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("📥 すべて"))->text(1), QStringLiteral("1"));
}

// Removes the selected folder behind the sidebar's back and checks that row, scope and list all
// move to all mail together. Restoring the highlighted row alone would leave the list on a folder
// that no longer exists.
void SidebarTest::restore_after_deletion_falls_back_to_all_mail()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("仕事の"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, folder);
    add_mail(account, QStringLiteral("2"), QStringLiteral("b@x.example"), QString(),
             QStringLiteral("未分類の"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    // Changing the current item runs the selection handler, which fills the list: one of the two
    // mails lies in this folder.
    tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 仕事")));
    QCOMPARE(row_count(w), 1);

    // Deleted elsewhere (the rules page): the next rebuild selects all mail and lists it.
    store::delete_folder(folder);
    w.sidebar()->refresh();
    QCOMPARE(tree->currentItem(), tree_row(tree, QStringLiteral("📥 すべて")));
    QCOMPARE(w.app_state()->scope(), gui::MailScope::all());
    // Deleting the folder does not delete its mail, so both mails are listed.
    QCOMPARE(row_count(w), 2);
}

// A rebuild has to put the selection back without acting as if the user had chosen the row. The
// test leaves the mail page and marks a list row first, so that a stray handler run would show in
// the page, the row count or the current row.
void SidebarTest::restore_keeps_selection_without_running_the_handler()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("件名"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    tree->setCurrentItem(tree_row(tree, QStringLiteral("📂 未分類")));
    w.show_page(gui::Page::Rules);
    select_row(w, 0);

    // The new mail has no folder, so it belongs to the selected unsorted row. A refilled list
    // would show 2 rows, which is what makes the unchanged count of 1 below meaningful.
    add_mail(account, QStringLiteral("2"), QStringLiteral("b@x.example"), QString(), QStringLiteral("新着"));
    w.sidebar()->refresh();
    QCOMPARE(tree->currentItem(), tree_row(tree, QStringLiteral("📂 未分類")));
    // The page stays, and the list is not refilled by the rebuild.
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Rules));
    QCOMPARE(row_count(w), 1);
    QCOMPARE(current_row(w), 0);
}

// Walks through the rows by changing the current item and checks the list size and the visible
// page after each step.
void SidebarTest::selecting_a_row_lists_its_mail_and_shows_the_mail_page()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("会議"), root);
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("root"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, root);
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("sub"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, sub);
    add_mail(account, QStringLiteral("3"), QStringLiteral("a@x.example"), QString(), QStringLiteral("none"));
    MainWindow w;
    // Starting away from the mail page means the first selection really has to switch pages.
    w.show_page(gui::Page::Accounts);
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    // A root folder lists its subfolder's mail too, hence 2 for the root and 1 for the subfolder.
    // The all mail row is current at the start, so it comes last: selecting it first would change
    // nothing and run no handler.
    const std::pair<const char*, int> cases[] = {
        {"📁 仕事", 2}, {"  会議", 1}, {"📂 未分類", 1}, {"📥 すべて", 3}};
    for (const auto& [row, count] : cases) {
        tree->setCurrentItem(tree_row(tree, QString::fromUtf8(row)));
        QCOMPARE(row_count(w), count);
        QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Mail));
    }
}

// Each data row pairs a page to leave with the sidebar row to click. The row texts must match the
// folder created in the test function, and the all mail case covers a row that is current from the
// start.
void SidebarTest::clicking_the_current_row_returns_to_the_mail_page_data()
{
    QTest::addColumn<gui::Page>("page");
    QTest::addColumn<QString>("row");
    QTest::newRow("rules, folder") << gui::Page::Rules << QStringLiteral("📁 仕事");
    QTest::newRow("accounts, all mail") << gui::Page::Accounts << QStringLiteral("📥 すべて");
    QTest::newRow("appearance, unsorted") << gui::Page::Appearance << QStringLiteral("📂 未分類");
    QTest::newRow("pending, folder") << gui::Page::Pending << QStringLiteral("📁 仕事");
}

// Clicking a row that is already current changes no current item, so the selection handler cannot
// be what brings the page back. The click itself must do it, without altering the scope.
void SidebarTest::clicking_the_current_row_returns_to_the_mail_page()
{
    QFETCH(gui::Page, page);
    QFETCH(QString, row);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("件名"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, folder);
    MainWindow w;
    w.show();
    // The click below needs real row geometry, which is reliable once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    QTreeWidgetItem* item = tree_row(tree, row);
    // Makes the row current before the other page is opened, so that the later click finds the
    // selection unchanged.
    tree->setCurrentItem(item);
    const gui::MailScope scope = w.app_state()->scope();
    w.show_page(page);
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, page));
    // Item views take mouse events on their viewport, and visualItemRect() gives coordinates
    // relative to it, so both must refer to the viewport rather than the tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::page(w, gui::Page::Mail));
    QCOMPARE(w.app_state()->scope(), scope);
    // Returning to mail must also release the navigation button of the page that was left.
    for (gui::Page nav : {gui::Page::Rules, gui::Page::Accounts, gui::Page::Appearance})
        QVERIFY(!w.sidebar()->nav_button(nav)->isChecked());
}

// Gives each of two accounts one mail and selects the second account's row. The subject is checked
// as well as the count, because the first account would also list exactly one mail.
void SidebarTest::account_row_lists_that_accounts_mail()
{
    const qint64 first = add_account(QStringLiteral("first@example.jp"));
    const qint64 second = add_account(QStringLiteral("second@example.jp"));
    add_mail(first, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
             QStringLiteral("to first"));
    add_mail(second, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
             QStringLiteral("to second"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    tree->setCurrentItem(tree_row(tree, QStringLiteral("second@example.jp")));
    QCOMPARE(w.app_state()->scope(), gui::MailScope::account(second));
    QCOMPARE(row_count(w), 1);
    QVERIFY(row_text(w, 0).contains(QStringLiteral("to second")));
}

// Compares the menu of each row kind entry by entry, then covers the empty area, an account row
// and a stale row, and finally triggers two entries to see their effect. The order matters: the
// stale row case deletes the subfolder from the store, so the menus that need it are compared
// before.
void SidebarTest::context_menu_entries_per_row_kind()
{
    add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("会議"), root);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    // The text under which a separator appears in the recorded entries, so its position is checked
    // along with the real entries.
    const QString sep = QStringLiteral("—");
    // Shared by root folders and subfolders. A root puts its two subfolder entries and a separator
    // in front, which makes 10 entries against 7; a subfolder offers no way to add a further level
    // below itself.
    const QStringList sub_entries{QStringLiteral("⚙ 振り分けルールを編集..."),
                                  sep,
                                  QStringLiteral("✓ すべて既読にする"),
                                  sep,
                                  QStringLiteral("名前を変更"),
                                  sep,
                                  QStringLiteral("削除")};
    const QStringList view_entries{QStringLiteral("📁 フォルダを追加"), QStringLiteral("✓ すべて既読にする")};
    const std::pair<const char*, QStringList> cases[] = {
        {"📁 仕事", QStringList{QStringLiteral("📁 サブフォルダを追加"),
                               QStringLiteral("🔍 検索してサブフォルダを作成..."), sep} +
                       sub_entries},
        {"  会議", sub_entries},
        {"📥 すべて", view_entries},
        {"📂 未分類", view_entries},
    };
    for (const auto& [row, expected] : cases) {
        // Created before the menu is opened and anew for each case, so the recorded entries belong
        // to this one menu. Without an argument no entry is named to be triggered.
        MenuChoice menu;
        tree_context_menu(w, tree_row(tree, QString::fromUtf8(row)));
        QVERIFY2(menu.opened(), row);
        QCOMPARE(menu.entries(), expected);
    }
    {
        MenuChoice menu;
        // A null item stands for a click beside the rows, where adding a root folder is the single
        // entry.
        tree_context_menu(w, nullptr);
        QCOMPARE(menu.entries(), QStringList{QStringLiteral("📁 フォルダを追加")});
    }
    {
        MenuChoice menu;
        tree_context_menu(w, tree_row(tree, QStringLiteral("me@example.jp")));
        QVERIFY(!menu.opened());
    }
    {
        // A folder deleted since the last rebuild opens no menu.
        QTreeWidgetItem* stale = tree_row(tree, QStringLiteral("  会議"));
        // Deletes from the store alone and does not refresh, so the tree still holds a row whose
        // id no longer exists.
        store::delete_folder(gui::FolderTreeWidget::scope_of(stale)->id());
        MenuChoice menu;
        tree_context_menu(w, stale);
        QVERIFY(!menu.opened());
    }
    {
        Prompts prompts;
        // The typed name has blanks on both sides. The two leading spaces in the row text expected
        // below are the subfolder indent, not what was typed, so the lookup succeeds only if the
        // name was trimmed.
        prompts.answer(QStringLiteral("  新しい  "));
        MenuChoice menu(QStringLiteral("📁 サブフォルダを追加"));
        tree_context_menu(w, tree_row(tree, QStringLiteral("📁 仕事")));
        QCOMPARE(prompts.lines(),
                 QStringList{QStringLiteral("サブフォルダ追加: サブフォルダ名を入力してください:")});
        QVERIFY(tree_row(tree, QStringLiteral("  新しい")) != nullptr);
    }
    {
        MenuChoice menu(QStringLiteral("⚙ 振り分けルールを編集..."));
        tree_context_menu(w, tree_row(tree, QStringLiteral("📁 仕事")));
        // Editing rules from the menu must both switch to the rules page and preselect the clicked
        // folder there.
        QCOMPARE(MainWindowProbe::stack(w)->currentWidget(), MainWindowProbe::rules_page(w));
        QCOMPARE(MainWindowProbe::rules_page(w)->selected_folder(), std::optional<qint64>(root));
    }
}

// Calls the delete operation directly, once declined for a root with two subfolders and once
// confirmed for a plain folder. The sentence about subfolders must name their number in the first
// question and be absent from the second.
void SidebarTest::delete_question_names_subfolders()
{
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("会議"), root);
    store::create_folder(QStringLiteral("出張"), root);
    const qint64 plain = store::create_folder(QStringLiteral("趣味"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    {
        Prompts prompts; // answers "no"
        w.sidebar()->quick_delete_folder(root, QStringLiteral("仕事"));
        QCOMPARE(prompts.lines(),
                 QStringList{QStringLiteral(
                     "削除確認: フォルダ「仕事」を削除しますか？\nサブフォルダ 2 件も合わせて削除されます。"
                     "\n振り分け済みのメールは「未分類」に移動します。")});
        // Declining must leave the folder in the store.
        QVERIFY(store::get_folder(root));
    }
    // Selects the folder that is about to go, so that the deletion also has to move the selection
    // and scope to all mail.
    tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 趣味")));
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    w.sidebar()->quick_delete_folder(plain, QStringLiteral("趣味"));
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("削除確認: フォルダ「趣味」を削除しますか？"
                                        "\n振り分け済みのメールは「未分類」に移動します。")});
    QVERIFY(!store::get_folder(plain));
    QCOMPARE(tree->currentItem(), tree_row(tree, QStringLiteral("📥 すべて")));
    QCOMPARE(w.app_state()->scope(), gui::MailScope::all());
}

// Answers the add and rename prompts with blanks only and expects an unchanged store, then renames
// with a padded but valid name. The last step shows that the prompts do work and that the first
// two names were refused for being blank.
void SidebarTest::blank_names_create_and_rename_nothing()
{
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    {
        Prompts prompts;
        // The answer mixes a full-width space with an ordinary one, so trimming plain ASCII spaces
        // alone would leave a folder name behind.
        prompts.answer(QStringLiteral("　 "));
        MenuChoice menu(QStringLiteral("📁 フォルダを追加"));
        tree_context_menu(w, nullptr);
        QCOMPARE(prompts.lines(), QStringList{QStringLiteral("フォルダ追加: フォルダ名を入力してください:")});
        // The folder made at the start is still the only one.
        QCOMPARE(store::get_all_folders().size(), std::size_t(1));
    }
    {
        Prompts prompts;
        prompts.answer(QStringLiteral("   "));
        MenuChoice menu(QStringLiteral("名前を変更"));
        tree_context_menu(w, tree_row(tree, QStringLiteral("📁 仕事")));
        // The rename prompt opens with the current name filled in, so the user edits it instead of
        // typing it anew.
        QCOMPARE(prompts.shown().first().initial, QStringLiteral("仕事"));
        QCOMPARE(store::get_folder(folder)->name, QStringLiteral("仕事"));
    }
    Prompts prompts;
    // Stored without the surrounding spaces, and the row is found under the trimmed name as well.
    prompts.answer(QStringLiteral(" 業務 "));
    MenuChoice menu(QStringLiteral("名前を変更"));
    tree_context_menu(w, tree_row(tree, QStringLiteral("📁 仕事")));
    QCOMPARE(store::get_folder(folder)->name, QStringLiteral("業務"));
    QVERIFY(tree_row(tree, QStringLiteral("📁 業務")) != nullptr);
}

// Lists all three mails, one each in a subfolder, in no folder and in a muted folder, and marks
// read first one root folder and then everything. Bold list rows stand for unread mail, so the
// test can tell which rows each call reached.
void SidebarTest::mark_read_updates_only_covered_rows_in_place()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("会議"), root);
    const qint64 muted = store::create_folder(QStringLiteral("広告"));
    store::set_folder_muted(muted, true);
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("sub"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, sub);
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("none"));
    add_mail(account, QStringLiteral("3"), QStringLiteral("a@x.example"), QString(), QStringLiteral("muted"),
             QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, muted);
    MainWindow w;
    QCOMPARE(row_count(w), 3);
    // A refilled list resets its model, so a count of zero after the call shows that the existing
    // rows were updated.
    QSignalSpy refilled(w.mail_page()->list_column()->model(), &QAbstractItemModel::modelReset);

    // The root holds no mail itself; what gets marked is the mail in its subfolder, while the list
    // is still showing all mail.
    w.sidebar()->mark_folder_read(root);
    QCOMPARE(refilled.count(), 0); // updated in place, not refilled
    int bold = 0;
    for (int i = 0; i < row_count(w); ++i)
        bold += row_bold(w, i) ? 1 : 0;
    QCOMPARE(bold, 2); // the subfolder's mail is read now, the others are not
    // The store's count includes the muted folder, so it gives 2 here: the unsorted mail and the
    // muted one. The sidebar figures leave muted mail out and must not be compared with it
    // directly.
    QCOMPARE(store::get_unread_count(store::FOLDER_ALL), 2);
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("📁 仕事"))->text(1), QString());

    // All mail, muted folders included.
    w.sidebar()->mark_folder_read(store::FOLDER_ALL);
    QCOMPARE(store::get_unread_count(store::FOLDER_ALL), 0);
    for (int i = 0; i < row_count(w); ++i)
        QVERIFY(!row_bold(w, i));
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 0 件 / 全 3 件"));
}

// Feeds raw drop data to the parser and compares the optional result. An empty payload yields an
// empty list, which is different from no value, the answer for a malformed one.
void SidebarTest::drop_payload_is_parsed_strictly()
{
    const std::pair<const char*, std::optional<QList<qint64>>> cases[] = {
        {"12,15", QList<qint64>{12, 15}},
        {"12,,15", QList<qint64>{12, 15}}, // empty pieces are skipped
        {",7,", QList<qint64>{7}},
        {"", QList<qint64>{}},
        {"12,x,15", std::nullopt}, // one bad piece refuses the whole drop
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    // The hexadecimal case matters because a conversion that detects the base would read 0x10 as
    // 16 instead of refusing it.
    for (const auto& [payload, expected] : cases)
        QCOMPARE(gui::FolderTreeWidget::parse_mail_ids(QByteArray(payload)), expected);
    // The sending side writes ids in the order given, unsorted, in the same comma form that the
    // parser reads.
    QCOMPARE(gui::MailListModel::payload_for({3, 41, 5}), QByteArray("3,41,5"));
}

// The result is an optional within an optional. An empty outer value means the row takes no drop;
// a present outer value with an empty inner one means a drop that takes mail out of its folder.
void SidebarTest::drop_targets_are_folders_and_unsorted()
{
    add_account(QStringLiteral("me@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    using Target = std::optional<std::optional<qint64>>;
    QCOMPARE(gui::FolderTreeWidget::drop_target(tree_row(tree, QStringLiteral("📁 仕事"))), Target(folder));
    // Wrapping an empty inner optional gives a present outer value, so this differs from the plain
    // Target() expected for all mail, account rows and a null item.
    QCOMPARE(gui::FolderTreeWidget::drop_target(tree_row(tree, QStringLiteral("📂 未分類"))),
             Target(std::optional<qint64>()));
    QCOMPARE(gui::FolderTreeWidget::drop_target(tree_row(tree, QStringLiteral("📥 すべて"))), Target());
    QCOMPARE(gui::FolderTreeWidget::drop_target(tree_row(tree, QStringLiteral("me@example.jp"))), Target());
    QCOMPARE(gui::FolderTreeWidget::drop_target(nullptr), Target());
}

// Runs real drops from payload to store: an accepted one with two mails, three refused ones, then
// one that takes a single mail back out of its folder. Each step builds on the folder ids left by
// the one before.
void SidebarTest::dropping_moves_mail()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    const qint64 a =
        add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("a"));
    const qint64 b =
        add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("b"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    QSignalSpy dropped(tree, &gui::FolderTreeWidget::mail_dropped);

    QVERIFY(drop_on(tree, tree_row(tree, QStringLiteral("📁 仕事")), gui::MailListModel::payload_for({a, b})));
    // Two mails in one payload give one signal, not one per mail.
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(store::get_mail(a)->folder_id, std::optional<qint64>(folder));
    QCOMPARE(store::get_mail(b)->folder_id, std::optional<qint64>(folder));
    // Hovering made the target current, so the list shows the folder's mail.
    QCOMPARE(w.app_state()->scope(), gui::MailScope::folder(folder));
    QCOMPARE(row_count(w), 2);
    // Both mails are unread, so the new number 2 also shows that the sidebar refreshed its counts
    // after the move.
    QCOMPARE(tree_row(tree, QStringLiteral("📁 仕事"))->text(1), QStringLiteral("2"));

    QVERIFY(!drop_on(tree, tree_row(tree, QStringLiteral("📥 すべて")), QByteArray::number(a)));
    QVERIFY(!drop_on(tree, tree_row(tree, QStringLiteral("me@example.jp")), QByteArray::number(a)));
    // This row does take drops, so the refusal comes from the payload: the valid 1 is not moved on
    // its own when another piece is bad.
    QVERIFY(!drop_on(tree, tree_row(tree, QStringLiteral("📂 未分類")), QByteArray("1,abc")));
    // None of the three refused drops emitted the signal.
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(store::get_mail(a)->folder_id, std::optional<qint64>(folder));

    // The trailing commas leave empty pieces, which are skipped. The first mail loses its folder
    // while the second, not named in the payload, keeps its own.
    QVERIFY(drop_on(tree, tree_row(tree, QStringLiteral("📂 未分類")), QByteArray::number(a) + ",,"));
    QVERIFY(!store::get_mail(a)->folder_id);
    QCOMPARE(store::get_mail(b)->folder_id, std::optional<qint64>(folder));
}

namespace {

// Pixels of `colour` (within a small tolerance for anti-aliasing) in `area` of `image`.
int colour_pixels(const QImage& image, const QRect& area, const QColor& colour)
{
    int found = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive bounds. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Adds up the three channel differences. For #D94A4A, which is 217, 74, 74, a pixel of
            // 210, 80, 80 differs by 7 + 6 + 6 = 19 and counts, while 205, 80, 80 gives 24 and
            // does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                24)
                ++found;
        }
    }
    return found;
}

} // namespace

// The application style sheet sets one text colour for every tree item; the account's colour and the
// accent of unread counts must still be what the row's text is drawn in.
void SidebarTest::row_colours_show_through_the_style_sheet()
{
    const QColor red(QStringLiteral("#D94A4A"));
    const qint64 account = add_account(QStringLiteral("colour@example.jp"), red.name());
    // The mail is unread, which gives the all mail row a number to draw.
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@example.jp"), QStringLiteral("A"),
             QStringLiteral("件名"));
    // The style sheet belongs to the whole application and would carry over into later tests, so
    // the present one is kept and put back after the window's block has ended.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(shell::build_stylesheet());
    {
        MainWindow w;
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        gui::FolderTreeWidget* tree = w.sidebar()->tree();
        QTreeWidgetItem* account_row = tree->topLevelItem(0);
        // Without its colour dot only the row's text can be in that colour.
        account_row->setIcon(0, QIcon());
        // Reads what was actually painted. The items' colour roles hold the right values even if a
        // style sheet rule overrides them during drawing, so checking the roles would prove
        // nothing here.
        const QImage image = tree->viewport()->grab().toImage();
        QVERIFY2(colour_pixels(image, tree->visualItemRect(account_row), red) > 5,
                 "the account's address is not drawn in its colour");
        QTreeWidgetItem* all_mail = tree->topLevelItem(1);
        QCOMPARE(all_mail->text(1), QStringLiteral("1"));
        // Limited to the count column, because the name in column 0 has the same accent colour and
        // could satisfy the check by itself.
        const QRect count_area = tree->visualRect(tree->indexFromItem(all_mail, 1));
        // The wanted colour is taken from the item, so this checks that the colour is drawn,
        // whatever its exact value.
        QVERIFY2(colour_pixels(image, count_area, all_mail->foreground(1).color()) > 5,
                 "the unread count is not drawn in the accent colour");
    }
    qApp->setStyleSheet(sheet);
}

// With the mail table gone every sidebar action that reaches the store fails: each one writes its ERROR
// line, shows the critical box and leaves the window working for the next.
void SidebarTest::store_failures_in_sidebar_handlers_show_the_error_box()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                                 QStringLiteral("件名"));
    MainWindow w;
    gui::FolderTreeWidget* tree = w.sidebar()->tree();
    {
        // Dropped after the window is built, so the first fill of the sidebar and list still
        // succeeds and the failures start with the actions below.
        store::Connection& db = store::get_connection();
        db.exec("DROP TABLE received_mails");
    }
    // The actions are stored as functions and run one by one in the loop. Each looks up its row or
    // tree when it runs, so nothing depends on items that an earlier action may have replaced.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"selecting a folder", [&] { tree->setCurrentItem(tree_row(tree, QStringLiteral("📁 仕事"))); }},
        {"marking a folder read", [&] { w.sidebar()->mark_folder_read(root); }},
        {"dropping mail on a folder", [&] { Q_EMIT w.sidebar()->tree()->mail_dropped({mail}, root); }},
        {"deleting a folder", [&] { w.sidebar()->quick_delete_folder(root, QStringLiteral("仕事")); }},
    };
    for (const auto& [name, action] : actions) {
        Prompts prompts;
        prompts.answer(QStringLiteral("yes")); // the delete question
        // Registers an expected critical message with any non-empty text. Qt Test fails the test
        // if none arrives, so this also verifies that the failure was logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".+")));
        action();
        // A move refreshes the sidebar and the list even after a failure (some mail may have moved);
        // with the table gone those fail too, each with its own box.
        QStringList boxes;
        // Keeps just the critical boxes; the delete question is recorded too but is no error.
        for (const gui::Prompt& prompt : prompts.shown())
            if (prompt.kind == gui::PromptKind::Critical)
                boxes << prompt.title;
        // Names the action and everything it showed, so a failure inside the loop can be traced to
        // its case.
        const QString seen = QStringLiteral("%1: %2").arg(QLatin1String(name), prompts.lines().join(u'|'));
        QVERIFY2(!boxes.isEmpty(), qPrintable(seen));
        // There may be more than one box, but each must carry the error title.
        QVERIFY2(boxes.count(QStringLiteral("エラー")) == boxes.size(), qPrintable(seen));
    }
    QVERIFY(store::get_folder(root)); // the failed delete left the folder
}

// Tests the link between sidebar and state in both directions without a main window, so the
// reactions seen come from the sidebar itself. The test emits the state's signals by hand after
// changing the store directly.
void SidebarTest::sidebar_follows_the_state()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    const qint64 mail =
        add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
                 QStringLiteral("2024-05-10T09:30:00+09:00"), QStringLiteral("b"), false, work);
    // Declared before the sidebar so that it is destroyed after it; the sidebar is built on this
    // object.
    gui::AppState state;
    gui::FolderSidebar sidebar(state);
    QSignalSpy pages(&sidebar, &gui::FolderSidebar::page_requested);
    gui::FolderTreeWidget* tree = sidebar.tree();

    // A scope set elsewhere selects its row and asks for no page.
    state.set_scope(gui::MailScope::folder(work));
    QCOMPARE(tree->currentItem(), tree_row(tree, QStringLiteral("📁 仕事")));
    // Requesting a page here would pull the user away from another page whenever some other part
    // of the program changed the scope.
    QCOMPARE(pages.count(), 0);

    // The user's choice becomes the scope and brings the mail page.
    tree->setCurrentItem(tree_row(tree, QStringLiteral("📂 未分類")));
    QCOMPARE(state.scope(), gui::MailScope::unsorted());
    QCOMPARE(pages.count(), 1);
    QCOMPARE(pages.first().first().value<gui::Page>(), gui::Page::Mail);

    // A change of read state updates the counts of the rows that are there.
    QTreeWidgetItem* row = tree_row(tree, QStringLiteral("📁 仕事"));
    QCOMPARE(row->text(1), QStringLiteral("1"));
    // Changes the store alone; the signal on the next line is what tells the sidebar to read the
    // counts again.
    store::mark_read(mail);
    Q_EMIT state.unread_changed();
    // The same item pointer as before shows that the row was updated and not rebuilt.
    QCOMPARE(tree_row(tree, QStringLiteral("📁 仕事")), row);
    QCOMPARE(row->text(1), QString());
    QVERIFY(!row->font(0).bold());
    // The accent colour must be removed, not replaced: an invalid value lets the row fall back to
    // the normal text colour.
    QVERIFY(!row->data(0, Qt::ForegroundRole).isValid());
    QCOMPARE(row->toolTip(0), QStringLiteral("未読 0 件 / 合計 1 件"));

    // A folder gone from the store: the rebuild after the change falls back to all mail.
    state.set_scope(gui::MailScope::folder(work));
    // The deleted folder is the current scope, so the rebuild has no row to restore and must
    // correct the shared state as well as the tree.
    store::delete_folder(work);
    Q_EMIT state.folders_changed();
    QCOMPARE(state.scope(), gui::MailScope::all());
    QCOMPARE(tree->currentItem(), tree_row(tree, QStringLiteral("📥 すべて")));
}

// Supplies main() with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(SidebarTest)
#include "sidebar_test.moc"
