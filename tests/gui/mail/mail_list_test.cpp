// The mail list view: the date filter, search, the context menu with move, delete and
// "create a folder from an unsorted mail".
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail_scope.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidgetItemIterator>

using namespace gui_test;

// Drives the mail list through its own controls (date boxes, search box, context menu) and checks
// both the rows listed and what the store holds afterwards. The widget tests write accounts,
// folders and mails to the store first and then build a MainWindow, or a bare MailListColumn on an
// AppState, whose first listing already reads them. Later writes to the store reach the list only
// through a refresh or a signal of the state. Prompts and MenuChoice objects have to exist before
// the action that opens the dialog or menu they answer. The last tests measure the layout in a
// window of minimum size.
class MailListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around every test function and every data row, so no case sees
    // the mails or folders of another.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void date_ranges();
    void year_box_and_clear_button();
    void search_text_is_trimmed();
    void typing_searches_once_when_it_pauses();
    void context_menu_entries();
    void move_by_menu();
    void delete_asks_and_empties_the_pane();
    void create_folder_from_unsorted_mail_with_address();
    void create_folder_from_unsorted_mail_without_address();
    void store_failure_in_a_slot_shows_the_error_box();

    void scope_gives_selector_and_account_filter();
    void list_view_refills_on_the_states_signals();
    void empty_list_says_why_data();
    void empty_list_says_why();
    void at_the_minimum_size_rows_are_elided_not_scrolled_data();
    void at_the_minimum_size_rows_are_elided_not_scrolled();
    void unsorted_is_visible_in_the_sidebar_at_the_minimum_size_data();
    void unsorted_is_visible_in_the_sidebar_at_the_minimum_size();

private:
    std::unique_ptr<DataDir> m_data;
};

// The range runs from the first day up to, but not including, the day in "to". The mails sit on
// these edges: one a minute before 2024 begins, others at midnight on the first of a month.
void MailListTest::date_ranges()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
             QStringLiteral("2023-12-31T23:59:00+09:00"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
             QStringLiteral("2024-05-01T00:00:00+09:00"));
    add_mail(account, QStringLiteral("3"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
             QStringLiteral("2024-06-01T00:00:00+09:00"));
    add_mail(account, QStringLiteral("4"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
             QStringLiteral("2024-12-15T00:00:00+09:00"));
    // Built after the mails are stored, because the year box is filled from them; the window need
    // not be shown for that.
    MainWindow w;
    QComboBox* year = w.mail_page()->list_column()->year_combo();
    QComboBox* month = w.mail_page()->list_column()->month_combo();
    // "すべて" plus the two years that have mail. The newest year comes first, so index 1 is 2024 and
    // index 2 is 2023.
    QCOMPARE(year->count(), 3);
    QCOMPARE(year->itemText(1), QStringLiteral("2024"));
    // Index 0 is no month, so an index in this box equals the month's number and the cases below
    // can use it directly.
    QCOMPARE(month->itemText(5), QStringLiteral("5月"));
    struct Case
    {
        int year_index;
        int month;
        const char* from;
        const char* to;
        int listed;
    };
    // In the May case the mail of 2024-05-01T00:00 is listed and that of 2024-06-01T00:00 is not,
    // which leaves 1. In the last case the mail of 2023-12-31T23:59 still counts as December 2023.
    const Case cases[] = {
        {0, 0, "", "", 4},
        {1, 0, "2024-01-01", "2025-01-01", 3},  // the whole year
        {1, 5, "2024-05-01", "2024-06-01", 1},  // May ends before June 1
        {1, 12, "2024-12-01", "2025-01-01", 1}, // December ends before January 1 of the next year
        {2, 12, "2023-12-01", "2024-01-01", 1},
    };
    for (const Case& c : cases) {
        // The year goes first: without a year the month box is disabled and put back to 0.
        year->setCurrentIndex(c.year_index);
        month->setCurrentIndex(c.month);
        const auto [from, to] = w.mail_page()->list_column()->date_range();
        QCOMPARE(from, QString::fromLatin1(c.from));
        QCOMPARE(to, QString::fromLatin1(c.to));
        QCOMPARE(row_count(w), c.listed);
    }
}

void MailListTest::year_box_and_clear_button()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
             QStringLiteral("2024-05-01T00:00:00+09:00"));
    MainWindow w;
    QComboBox* year = w.mail_page()->list_column()->year_combo();
    QComboBox* month = w.mail_page()->list_column()->month_combo();
    // A month means nothing without a year, so the box starts disabled.
    QVERIFY(!month->isEnabled());
    year->setCurrentIndex(1);
    QVERIFY(month->isEnabled());
    month->setCurrentIndex(3);
    // The one mail is of May, so March of the same year lists nothing.
    QCOMPARE(row_count(w), 0);
    // "すべて" resets and disables the month box.
    year->setCurrentIndex(0);
    QCOMPARE(month->currentIndex(), 0);
    QVERIFY(!month->isEnabled());
    QCOMPARE(row_count(w), 1);

    year->setCurrentIndex(1);
    month->setCurrentIndex(3);
    // The clear button is found by its label, so changing that label means changing this test;
    // otherwise no button is clicked and the checks below fail.
    for (QPushButton* button : w.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("✕"))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(year->currentIndex(), 0);
    QCOMPARE(month->currentIndex(), 0);
    QVERIFY(!month->isEnabled());
    QCOMPARE(row_count(w), 1);

    // A new year appears after a refill; the chosen year stays chosen.
    year->setCurrentIndex(1);
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("s"),
             QStringLiteral("2025-01-02T00:00:00+09:00"));
    // The mail was written straight to the store, so the boxes learn of its year only through this
    // call.
    w.mail_page()->list_column()->refresh_years();
    // "すべて", 2025 and 2024. The new year takes index 1 and pushes 2024 to index 2, which is why
    // the next check compares the text: keeping the index would have switched the filter to 2025.
    QCOMPARE(year->count(), 3);
    QCOMPARE(year->currentText(), QStringLiteral("2024"));
}

void MailListTest::search_text_is_trimmed()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
             QStringLiteral("請求書のご案内"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("b@x.example"), QString(), QStringLiteral("会議"));
    MainWindow w;
    QLineEdit* search = w.mail_page()->list_column()->search_edit();
    // An ideographic space in front and an ASCII space behind, as a Japanese input method easily
    // leaves them. Both must go, since the subject contains neither.
    search->setText(QStringLiteral("　請求書 "));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(row_count(w), 1);
    // An empty search lifts the filter, so both mails are back.
    search->clear();
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(row_count(w), 2);
}

// Every keystroke restarts the wait: a word typed in one go is one listing query, run with the whole
// word, and Enter runs it at once without a second one when the wait would have ended.
void MailListTest::typing_searches_once_when_it_pauses()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
             QStringLiteral("請求書のご案内"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("b@x.example"), QString(),
             QStringLiteral("Meeting 会議"));
    add_mail(account, QStringLiteral("3"), QStringLiteral("c@x.example"), QString(),
             QStringLiteral("Invoice"));
    gui::AppState state;
    // The column is used without a window, so no other widget can cause a listing that would be
    // counted below.
    gui::MailListColumn view(state);
    QCOMPARE(view.model()->rowCount(), 3);
    // Each listing resets the model once, so resets count the queries. The spy is attached after
    // the constructor's own listing, and its count starts at 0.
    QSignalSpy refreshes(view.model(), &QAbstractItemModel::modelReset);

    // Lower case on purpose: "invo" has to find "Invoice".
    QTest::keyClicks(view.search_edit(), QStringLiteral("invo"));
    // Four keystrokes have passed and nothing has been listed yet; the wait is still running.
    QCOMPARE(refreshes.count(), 0);
    QTRY_COMPARE(refreshes.count(), 1);
    QCOMPARE(view.model()->rowCount(), 1);
    // Twice the pause is long enough for a leftover timer of an earlier keystroke to fire and
    // raise the count.
    QTest::qWait(2 * gui::MailListColumn::SEARCH_PAUSE_MS);
    QCOMPARE(refreshes.count(), 1);

    // Clearing the box also only starts the wait. If it listed at once, the count after Enter
    // would be 3 and not 2.
    view.search_edit()->clear();
    QTest::keyClicks(view.search_edit(), QStringLiteral("meet"));
    QTest::keyClick(view.search_edit(), Qt::Key_Return);
    QCOMPARE(refreshes.count(), 2);
    QCOMPARE(view.model()->rowCount(), 1);
    // Enter has to stop the running wait as well as search. If it did not, the same search would
    // run again during this time.
    QTest::qWait(2 * gui::MailListColumn::SEARCH_PAUSE_MS);
    QCOMPARE(refreshes.count(), 2);
}

void MailListTest::context_menu_entries()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("会議"), root);
    store::create_folder(QStringLiteral("趣味"));
    // The name has 21 characters and the menu entry expected below shows the first 20, without the
    // last ね. The name is used for the entry, not the address.
    add_mail(account, QStringLiteral("1"), QStringLiteral("yamada@example.jp"),
             QStringLiteral("とても長い差出人の名前がここに入りますよね"), QStringLiteral("件名"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString sep = QStringLiteral("—");
    // The expected menu as flat lines: ">" ends an entry that opens a submenu, two spaces stand
    // for each level below, and "—" is a separator. 仕事 has a subfolder, so it becomes a submenu
    // with an entry for the folder itself; 趣味 has none and is a plain entry. The wide space before
    // 会議 belongs to the entry's own text.
    const QStringList common{
        QStringLiteral("🔍 検索..."),
        sep,
        QStringLiteral("🔍 この送信者で検索: とても長い差出人の名前がここに入りますよ"),
        QStringLiteral("🔍 この件名で検索"),
        sep,
        QStringLiteral("📂 フォルダへ移動>"),
        QStringLiteral("  📁 仕事>"),
        QStringLiteral("    📁 仕事（直接）"),
        QStringLiteral("    —"),
        QStringLiteral("    \u3000📁 会議"),
        QStringLiteral("  📁 趣味"),
        QStringLiteral("  —"),
        QStringLiteral("  📂 未分類"),
        QStringLiteral("ルールに従って振り分け直す"),
        QStringLiteral("既読にする"), // the mail is unread
        QStringLiteral("🗑 削除"),
    };
    {
        // Given no entry to choose, it is used here to read what the menu offered. The block ends
        // it before the next one is made.
        MenuChoice menu;
        list_context_menu(w, 0);
        QCOMPARE(menu.entries(), common);
    }
    // Only the unsorted view offers to create a folder, even for an unsorted mail.
    w.sidebar()->tree()->setCurrentItem(tree_row(w.sidebar()->tree(), QStringLiteral("📂 未分類")));
    // The mail is unsorted in both views, so the two extra lines at the end come from the view
    // chosen in the sidebar and not from the mail.
    MenuChoice menu;
    list_context_menu(w, 0);
    QCOMPARE(menu.entries(), (common + QStringList{sep, QStringLiteral("📁 フォルダを作成して振り分ける")}));
}

void MailListTest::move_by_menu()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("会議"), root);
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                                 QStringLiteral("件名"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Each step goes somewhere else than the one before: unsorted to 会議, then to its parent 仕事,
    // then back to unsorted. No step can pass because the mail was already there. Moving to 未分類
    // clears the folder id.
    const std::pair<QString, std::optional<qint64>> moves[] = {
        {QStringLiteral("\u3000📁 会議"), sub},
        {QStringLiteral("📁 仕事（直接）"), root},
        {QStringLiteral("📂 未分類"), std::nullopt},
    };
    for (const auto& [entry, folder] : moves) {
        // The entry must match the menu's text exactly, including the wide space in front of a
        // subfolder.
        MenuChoice menu(entry);
        list_context_menu(w, 0);
        QCOMPARE(store::get_mail(mail)->folder_id, folder);
        QCOMPARE(row_count(w), 1); // refilled for "all"
    }
    {
        MenuChoice menu(QStringLiteral("\u3000📁 会議"));
        list_context_menu(w, 0);
    }
    // The row names the subfolder alone, without its parent.
    QVERIFY(row_text(w, 0).endsWith(QStringLiteral("[会議]")));
    // Column 1 holds the unread number. The mail was moved but never opened, so it still counts as
    // unread in its new folder.
    QCOMPARE(tree_row(w.sidebar()->tree(), QStringLiteral("  会議"))->text(1), QStringLiteral("1"));
}

void MailListTest::delete_asks_and_empties_the_pane()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                                 QStringLiteral("件名"));
    add_mail(account, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("残る"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::MailListModel* model = w.mail_page()->list_column()->model();
    // Both mails have the same default time, so their order is not assumed; the model is asked
    // which row holds the mail to delete.
    const int row = model->row_at(0)->id == mail ? 0 : 1;
    // Opening the mail first puts it in the reading pane, which has to be emptied later, and marks
    // it read.
    select_row(w, row);
    QCOMPARE(w.mail_page()->reading_pane()->current_mail(), std::optional<qint64>(mail));
    // The title and the text of the prompt, joined by a colon as Prompts gives them in lines().
    const QString question = QStringLiteral(
        "削除確認: このメールをローカルから削除しますか？\n（サーバー上のメールは削除されません）");
    {
        // The block keeps the refused attempt apart: its prompt and menu helpers are gone before
        // those of the accepted one are made.
        Prompts prompts; // "no"
        MenuChoice menu(QStringLiteral("🗑 削除"));
        list_context_menu(w, row);
        QCOMPARE(prompts.lines(), QStringList{question});
        QVERIFY(store::get_mail(mail));
    }
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    MenuChoice menu(QStringLiteral("🗑 削除"));
    list_context_menu(w, row);
    QVERIFY(!store::get_mail(mail));
    QCOMPARE(model->rowCount(), 1);
    // The pane must not fall back to the neighbouring mail when the shown one is deleted.
    QVERIFY(!w.mail_page()->reading_pane()->current_mail());
    QVERIFY(!w.mail_page()->reading_pane()->empty_hint()->isHidden());
    // The deleted mail had been read, so the total drops from 2 to 1 and the unread number stays
    // 1. Had the remaining mail been opened in its place, it would be read and the number 0.
    QCOMPARE(w.status_summary()->text(), QStringLiteral("未読 1 件 / 全 1 件"));
}

void MailListTest::create_folder_from_unsorted_mail_with_address()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 first = add_mail(account, QStringLiteral("1"), QStringLiteral("news@shop.example"),
                                  QStringLiteral("ショップ"), QStringLiteral("セール"));
    // Older than the first mail and without a sender name. The first mail is therefore row 0, and
    // the name proposed for the folder comes from it.
    const qint64 second =
        add_mail(account, QStringLiteral("2"), QStringLiteral("news@shop.example"), QString(),
                 QStringLiteral("新商品"), QStringLiteral("2024-05-09T09:00:00+09:00"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The entry for creating a folder is offered in the unsorted view only, so the view is
    // switched before the menu is opened.
    w.sidebar()->tree()->setCurrentItem(tree_row(w.sidebar()->tree(), QStringLiteral("📂 未分類")));
    Prompts prompts;
    // The spaces around the answer must not end up in the folder's name, which is compared below.
    prompts.answer(QStringLiteral(" 買い物 "));
    MenuChoice menu(QStringLiteral("📁 フォルダを作成して振り分ける"));
    list_context_menu(w, 0);
    // Two prompts in all: the question for the name and the closing notice. The second arrives
    // later, so its text can't be read straight after the menu returns.
    QTRY_COMPARE(prompts.shown().size(), 2); // the notice comes when the re-sort has ended
    QCOMPARE(prompts.shown()[0].text,
             QStringLiteral("送信者: news@shop.example\n\n作成するフォルダ名を入力してください:"));
    QCOMPARE(prompts.shown()[0].initial, QStringLiteral("ショップ")); // the sender name is proposed
    QCOMPARE(prompts.lines()[1],
             QStringLiteral(
                 "振り分け完了: フォルダ「買い物」を作成し、\nnews@shop.example のメールを振り分けました。\n"
                 "今後このアドレスからのメールは自動的にこのフォルダへ振り分けられます。"));
    const auto folders = store::get_root_folders();
    QCOMPARE(folders.size(), std::size_t(1));
    QCOMPARE(folders[0].name, QStringLiteral("買い物"));
    // Re-sorting put both mails of the sender into the new folder.
    QCOMPARE(store::get_mail(first)->folder_id, std::optional<qint64>(folders[0].id));
    QCOMPARE(store::get_mail(second)->folder_id, std::optional<qint64>(folders[0].id));
    // The list is refilled too: both mails have left the unsorted view although the menu was
    // opened on just one.
    QCOMPARE(row_count(w), 0); // the unsorted view is empty now
    QVERIFY(tree_row(w.sidebar()->tree(), QStringLiteral("📁 買い物")) != nullptr);
}

void MailListTest::create_folder_from_unsorted_mail_without_address()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    // The address is empty, so there is nothing to build a sender rule from. The folder is still
    // created, and this one mail is moved into it.
    const qint64 mail =
        add_mail(account, QStringLiteral("1"), QString(), QString(), QStringLiteral("差出人なし"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.sidebar()->tree()->setCurrentItem(tree_row(w.sidebar()->tree(), QStringLiteral("📂 未分類")));
    {
        // No answer is given, which the name question takes as cancelled; no folder may be left
        // behind.
        Prompts prompts; // cancelled: nothing happens
        MenuChoice menu(QStringLiteral("📁 フォルダを作成して振り分ける"));
        list_context_menu(w, 0);
        QVERIFY(store::get_root_folders().empty());
    }
    Prompts prompts;
    prompts.answer(QStringLiteral("その他"));
    MenuChoice menu(QStringLiteral("📁 フォルダを作成して振り分ける"));
    list_context_menu(w, 0);
    QCOMPARE(prompts.lines()[1],
             QStringLiteral("作成完了: フォルダ「その他」を作成しました。\n"
                            "（送信者アドレスが不明なため、フォルダ管理から手動で設定してください）"));
    const auto folders = store::get_root_folders();
    QCOMPARE(folders.size(), std::size_t(1));
    // No rule can have moved the mail, so the action must have put it into the folder itself.
    QCOMPARE(store::get_mail(mail)->folder_id, std::optional<qint64>(folders[0].id));
    QVERIFY(store::get_all_whitelist().empty()); // no rule without an address
}

void MailListTest::store_failure_in_a_slot_shows_the_error_box()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("件名"));
    MainWindow w;
    // One listing has to succeed before the table goes, so that there are rows to keep when the
    // next one fails.
    QCOMPARE(row_count(w), 1);
    {
        store::Connection& db = store::get_connection();
        // Makes the next listing fail with a real store error, with no need for a hook in the code
        // under test.
        db.exec("DROP TABLE received_mails");
    }
    Prompts prompts;
    // Expects one critical log message with any text. It is set before the search, since the
    // message comes during it, and Qt Test fails the test if it never arrives.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".+")));
    // A search in the search box runs the listing, which now fails: the slot catches it.
    w.mail_page()->list_column()->search_edit()->setText(QStringLiteral("x"));
    QTest::keyClick(w.mail_page()->list_column()->search_edit(), Qt::Key_Return);
    // One failed search gives one box, although both the typing and Enter ask for a listing.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Critical);
    QCOMPARE(prompts.shown()[0].title, QStringLiteral("エラー"));
    QVERIFY(!prompts.shown()[0].text.isEmpty());
    QCOMPARE(row_count(w), 1); // the list keeps its last rows
}

// The selector and the account filter are separate conditions on the listing. A folder scope sets
// the first and an account scope the second, while the other one stays open.
void MailListTest::scope_gives_selector_and_account_filter()
{
    struct Case
    {
        const char* name;
        gui::MailScope scope;
        store::FolderSelector selector;
        std::optional<qint64> account;
    };
    const Case cases[] = {
        {"all", gui::MailScope::all(), store::FOLDER_ALL, std::nullopt},
        {"unsorted", gui::MailScope::unsorted(), store::FOLDER_NONE, std::nullopt},
        {"folder", gui::MailScope::folder(7), 7, std::nullopt},
        // An account lists its mail of every folder.
        {"account", gui::MailScope::account(3), store::FOLDER_ALL, 3},
    };
    for (const Case& c : cases) {
        QVERIFY2(c.scope.selector() == c.selector, c.name);
        QVERIFY2(c.scope.account_filter() == c.account, c.name);
    }
    // The ids are equal and the kinds differ, so a comparison by id alone would take a folder for
    // an account.
    QVERIFY(gui::MailScope::folder(3) != gui::MailScope::account(3));
}

void MailListTest::list_view_refills_on_the_states_signals()
{
    const qint64 first = add_account(QStringLiteral("first@example.jp"));
    const qint64 second = add_account(QStringLiteral("second@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    add_mail(first, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("見積"));
    // The one mail in a folder, and the second account's only match for 見積. The other two mails
    // are unsorted.
    add_mail(second, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("見積"),
             QStringLiteral("2024-05-09T09:30:00+09:00"), QStringLiteral("b"), false, folder);
    add_mail(second, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("他"));
    // State and column alone: what the list shows after a change of scope comes from the state's
    // signals, not from a sidebar or a window.
    gui::AppState state;
    gui::MailListColumn view(state);
    QCOMPARE(view.model()->rowCount(), 3);

    struct Case
    {
        const char* name;
        gui::MailScope scope;
        QString search;
        int rows;
    };
    // The three mails are 見積 (first account, unsorted), 見積 (second account, in 仕事) and 他 (second
    // account, unsorted). The second account has 2 mails and one match, the unsorted view has 2,
    // and all mail has 2 matches.
    const Case cases[] = {
        {"account", gui::MailScope::account(second), QString(), 2},
        {"account and search", gui::MailScope::account(second), QStringLiteral("見積"), 1},
        {"folder and search", gui::MailScope::folder(folder), QStringLiteral("見積"), 1},
        {"unsorted", gui::MailScope::unsorted(), QString(), 2},
        {"all and search", gui::MailScope::all(), QStringLiteral("見積"), 2},
    };
    for (const Case& c : cases) {
        // Set again in each case, also when empty, because the search text outlives a change of
        // scope and would otherwise filter the next case.
        view.search_edit()->setText(c.search);
        QTest::keyClick(view.search_edit(), Qt::Key_Return);
        // Enter has listed with the scope of the case before; this call has to list again with the
        // new scope and the same search.
        state.set_scope(c.scope);
        QVERIFY2(view.model()->rowCount() == c.rows, c.name);
    }

    // Mail stored elsewhere appears at the state's mail_changed.
    add_mail(first, QStringLiteral("2"), QStringLiteral("a@x.example"), QString(), QStringLiteral("見積2"));
    // Still 2: the list does not watch the store.
    QCOMPARE(view.model()->rowCount(), 2);
    Q_EMIT state.mail_changed();
    // The last case left all mail and the search 見積 in force. The new subject 見積2 matches as well,
    // so the refill gives 3.
    QCOMPARE(view.model()->rowCount(), 3);
}

void MailListTest::empty_list_says_why_data()
{
    QTest::addColumn<bool>("account");
    QTest::addColumn<bool>("mail"); // one unsorted mail of 2024
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("month");    // with the year 2024; 0: no date filter
    QTest::addColumn<QString>("text"); // empty: mail is listed and no text shows
    // The texts rank as follows: a missing account comes before anything else, then a search or
    // date filter without a match, then the empty view itself. The row "first start, searching"
    // settles the first of these.
    const QString no_account = QStringLiteral("アカウントが登録されていません。\n"
                                              "左の「アカウント」から追加してください。");
    const QString no_match = QStringLiteral("一致するメールはありません");
    const QString empty_folder = QStringLiteral("このフォルダにメールはありません");
    QTest::newRow("first start") << false << false << "all" << QString() << 0 << no_account;
    QTest::newRow("first start, searching") << false << false << "all"
                                            << "山田" << 0 << no_account;
    QTest::newRow("no mail yet") << true << false << "all" << QString() << 0
                                 << QStringLiteral("メールはありません");
    QTest::newRow("empty folder") << true << true << "folder" << QString() << 0 << empty_folder;
    // The unsorted view counts as a folder in this text.
    QTest::newRow("no unsorted mail") << true << false << "unsorted" << QString() << 0 << empty_folder;
    QTest::newRow("search without match") << true << true << "all"
                                          << "存在しない" << 0 << no_match;
    // The mail is of May 2024, so January is empty while the year 2024 still exists in the year
    // box.
    QTest::newRow("month without mail") << true << true << "all" << QString() << 1 << no_match;
    QTest::newRow("mail listed") << true << true << "all" << QString() << 0 << QString();
    // All three filters at once on a mail that passes them, so the label has to stay hidden with
    // filters set too.
    QTest::newRow("mail found") << true << true << "unsorted"
                                << "件名" << 5 << QString();
}

void MailListTest::empty_list_says_why()
{
    QFETCH(bool, account);
    QFETCH(bool, mail);
    QFETCH(QString, scope);
    QFETCH(QString, search);
    QFETCH(int, month);
    QFETCH(QString, text);
    if (account) {
        const qint64 id = add_account(QStringLiteral("me@example.jp"));
        if (mail)
            add_mail(id, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                     QStringLiteral("件名"));
    }
    // Created in every data row, used by those with the scope "folder". It stays empty, because
    // the mail is unsorted.
    const qint64 folder = store::create_folder(QStringLiteral("仕事"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::MailListColumn* view = w.mail_page()->list_column();
    // "all" needs no branch, as the window starts with it.
    if (scope == QLatin1String("folder"))
        w.app_state()->set_scope(gui::MailScope::folder(folder));
    else if (scope == QLatin1String("unsorted"))
        w.app_state()->set_scope(gui::MailScope::unsorted());
    view->search_edit()->setText(search);
    QTest::keyClick(view->search_edit(), Qt::Key_Return);
    // Data rows with a month also have a mail, so the year 2024 is in the box and findText finds
    // it. The year is set first because it enables the month box.
    if (month > 0) {
        view->year_combo()->setCurrentIndex(view->year_combo()->findText(QStringLiteral("2024")));
        view->month_combo()->setCurrentIndex(month);
    }

    QLabel* label = view->list()->empty_label();
    // The text has to reach a screen reader as well: as the description of the list and as the
    // name of the label.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->list());
    if (text.isEmpty()) {
        // A listed mail leaves the description empty too, so no old hint is read out beside real
        // rows.
        QCOMPARE(row_count(w), 1);
        QVERIFY(label->isHidden());
        QCOMPARE(list->text(QAccessible::Description), QString());
        return;
    }
    // Said in the list's place, never as a row that could be chosen.
    QCOMPARE(row_count(w), 0);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), text);
    QCOMPARE(list->text(QAccessible::Description), text);
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), text);
    // Rows without an account go on to add one. The reason changes with it: no mail yet, or no
    // match when the search 山田 is still set.
    if (!account) {
        // The account page announces a new account; the hint follows.
        add_account(QStringLiteral("me@example.jp"));
        // Storing the account tells the list nothing; this signal makes it choose its text again.
        Q_EMIT w.app_state()->accounts_changed();
        QCOMPARE(label->text(), search.isEmpty() ? QStringLiteral("メールはありません")
                                                 : QStringLiteral("一致するメールはありません"));
    }
}

void MailListTest::at_the_minimum_size_rows_are_elided_not_scrolled_data()
{
    QTest::addColumn<QStringList>("subjects"); // newest first: the first one is the list's first row
    const QString short_subject = QStringLiteral("定例会議");
    // 31 characters three times over, 93 in all, far more than a list of minimum width can show.
    // The short subject has 4.
    const QString long_subject =
        QStringLiteral("来期の予算編成に関する部門横断の打ち合わせ日程の再調整のお願い").repeated(3);
    QTest::newRow("short rows") << QStringList{short_subject, short_subject};
    QTest::newRow("long first row") << QStringList{long_subject, short_subject};
    QTest::newRow("long later row") << QStringList{short_subject, long_subject};
}

void MailListTest::at_the_minimum_size_rows_are_elided_not_scrolled()
{
    QFETCH(QStringList, subjects);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    // The days run down from 20, so the first subject is the newest mail and lands in row 0, as
    // the data rows expect.
    for (int i = 0; i < subjects.size(); ++i)
        add_mail(account, QString::number(i + 1), QStringLiteral("a@x.example"),
                 QStringLiteral("送信者の名前がとても長い株式会社サンプル営業本部"), subjects[i],
                 QStringLiteral("2024-05-%1T09:00:00+09:00").arg(20 - i));
    StyledMinimumWindow styled;
    MainWindow& w = styled.window();
    QVERIFY(styled.exposed());
    // Lets pending layout and resize events run, since the geometry below is measured and not
    // waited for.
    QCoreApplication::processEvents();
    gui::MailListView* list = w.mail_page()->list_column()->list();
    QCOMPARE(list->model()->rowCount(), subjects.size());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // A hidden scroll bar alone would not do: with a range above 0 the list could still be moved
    // sideways, by a wheel for example.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(list->textElideMode(), Qt::ElideRight);
    const int viewport = list->viewport()->width();
    for (int row = 0; row < subjects.size(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        // The row's rectangle in viewport coordinates. Its right edge is the last pixel inside, so
        // a row filling a viewport of 300 runs from 0 to 299 and passes the strict comparison.
        const QRect rect = list->visualRect(index);
        // Each row lies within the viewport, so the style elides what does not fit ...
        QVERIFY2(rect.left() >= 0 && rect.right() < viewport,
                 qPrintable(QStringLiteral("row %1: %2..%3 of %4")
                                .arg(row)
                                .arg(rect.left())
                                .arg(rect.right())
                                .arg(viewport)));
        // ... and a long subject does not fit: it is drawn elided.
        if (subjects[row].size() > 20)
            QVERIFY(list->fontMetrics().horizontalAdvance(subjects[row]) > rect.width());
    }
    // The first row's size, which every row shares, follows the viewport.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // Guards against the opposite fault of rows too narrow. In the case with the long later row
    // the first subject is short, and a width taken from its text would cut the others off early.
    QVERIFY2(first.width() > viewport / 2, qPrintable(QString::number(first.width())));
}

// At the minimum size the sidebar shows 未分類 without scrolling, below a few folders.
void MailListTest::unsorted_is_visible_in_the_sidebar_at_the_minimum_size_data()
{
    QTest::addColumn<int>("roots");
    QTest::addColumn<int>("subfolders"); // of each root
    // Without subfolders this is the easier case; the next one puts eight folder rows above 未分類.
    QTest::newRow("three folders") << 3 << 0;
    // The demo's tree: rows closer together make room for it.
    QTest::newRow("four folders, two of them with two subfolders") << 4 << 2;
}

void MailListTest::unsorted_is_visible_in_the_sidebar_at_the_minimum_size()
{
    QFETCH(int, roots);
    QFETCH(int, subfolders);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_account(QStringLiteral("second@example.jp"));
    for (int r = 0; r < roots; ++r) {
        const qint64 root = store::create_folder(QStringLiteral("フォルダ%1").arg(r));
        // The test on r gives subfolders to every other root: with 4 roots and 2 subfolders, roots
        // 0 and 2 get two each, which makes eight folders.
        for (int s = 0; s < subfolders && r % 2 == 0; ++s)
            store::create_folder(QStringLiteral("サブ%1").arg(s), root);
    }
    add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(), QStringLiteral("件名"));
    StyledMinimumWindow styled;
    MainWindow& w = styled.window();
    QVERIFY(styled.exposed());
    QCoreApplication::processEvents();
    QTreeWidget* tree = w.sidebar()->tree();
    QTreeWidgetItem* unsorted = nullptr;
    // The iterator also walks nested items. The row's text has an icon in front of the name, hence
    // contains and not a plain comparison.
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->text(0).contains(QStringLiteral("未分類")))
            unsorted = *it;
    QVERIFY(unsorted != nullptr);
    const QRect rect = tree->visualItemRect(unsorted);
    // An item inside a collapsed parent has no valid rectangle, so that is checked too. The whole
    // row must lie in the viewport, not just its top edge; the message gives the numbers when it
    // does not.
    QVERIFY2(rect.isValid() && tree->viewport()->rect().contains(rect),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                            .arg(rect.x())
                            .arg(rect.y())
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(tree->viewport()->width())
                            .arg(tree->viewport()->height())));
    // Rules out that the row is visible only because the tree had been scrolled down to it.
    QCOMPARE(tree->verticalScrollBar()->value(), 0);
}

QTEST_MAIN(MailListTest)
#include "mail_list_test.moc"
