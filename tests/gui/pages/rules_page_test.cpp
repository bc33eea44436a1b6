// The sorting-rules page: the tree and its selection, folder and sender actions, writes against folders
// deleted meanwhile, the row of entries without folder, and the lower sections (subfolders with their
// rules and mute switch, subject keywords, the whitelist CSV, the re-sort).
#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "gui/pages/permission_settings.h"
#include "gui/pages/rules_page.h"
#include "gui/pages/subfolder_panel.h"
#include "gui_fixture.h"
#include "store/csv.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace gui_test;

namespace {

// Returns the labels as displayed and in list order, so comparisons cover sorting, icons, rule
// counts and display names as well as which entries are present.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out.append(list->item(row)->text());
    return out;
}

// Matches the whole label, including a display name in brackets. If nothing matches, the current
// row stays as it was and the next action applies to that row, so the text must be exact.
void select_sender(gui::RulesPage& page, const QString& text)
{
    QListWidget* list = page.sender_list();
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == text)
            list->setCurrentRow(row);
    }
}

// The number of rows of a table, for "nothing written" checks.
int rows_in(const char* table)
{
    store::Connection& db = store::get_connection();
    // A table name cannot be bound as an SQL parameter, so it is joined into the statement; pass
    // only literals. COUNT(*) gives one row even for an empty table, which is why a single step()
    // is enough before the column is read.
    store::Statement query(db, (QByteArray("SELECT COUNT(*) FROM ") + table).constData());
    query.step();
    return static_cast<int>(query.int64(0));
}

// Opening with WriteOnly truncates the file, so one path can serve several cases. The QFile closes
// when the function returns, which puts the bytes on disk before the page reads them. A failed
// QVERIFY leaves only this helper; the calling test goes on.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs init() before and cleanup() after each test, so folders, whitelist entries and mail
// never carry over from one test to the next. Inside a test the page's state does carry over, and
// several case tables rely on that.
class RulesPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    // Runs after the test function has returned, so its page and state are already destroyed when
    // the data directory goes.
    void cleanup() { m_data.reset(); }

    void without_folders_shows_the_placeholder();
    void select_folder_on_root_subfolder_and_missing_id();
    void adding_senders_permits_assigns_and_moves();
    void typed_senders_are_normalised_offered_or_refused();
    void an_address_its_domain_permits_is_added_only_when_confirmed();
    void writes_against_a_folder_deleted_meanwhile_write_nothing();
    void deleting_a_root_names_its_subfolders();
    void entries_without_root_folder_are_listed_moved_and_deleted();
    void subfolder_labels_count_rules_and_show_mute();
    void keyword_rules_keep_the_subfolder_current();
    void deleting_a_subfolder_leaves_its_mail_unsorted();
    void subject_keywords_refuse_duplicates();
    void csv_import_cases();
    void csv_export_and_cancelled_dialogs();
    void other_settings_toggle();
    void resort_asks_and_reports();
    void every_control_has_an_accessible_name();

private:
    // Owns the directory behind the store. The CSV tests also put their files under its path, so
    // nothing is written elsewhere.
    std::unique_ptr<DataDir> m_data;
};

// The row for entries without folder is there even when no folder exists, so the tree is never
// empty and the placeholder has to depend on the folders, not on the tree's rows.
void RulesPageTest::without_folders_shows_the_placeholder()
{
    gui::AppState state;
    gui::RulesPage page(state);
    QVERIFY(!page.placeholder()->isHidden());
    QVERIFY(page.name_group()->isHidden());
    QVERIFY(page.sender_group()->isHidden());
    QVERIFY(page.subfolder_panel()->isHidden());
    QVERIFY(!page.delete_folder_button()->isEnabled());
    QCOMPARE(tree_texts(page.tree()), QStringList{gui::RulesPage::UNASSIGNED_ROW});
    Prompts prompts;
    // click() on a disabled button does nothing. The Prompts object is created first so that a
    // dialog opened by mistake would be recorded.
    page.delete_folder_button()->click();
    QVERIFY(prompts.shown().isEmpty());
}

// Selecting by id has three outcomes: a root selects itself, a subfolder selects its root in the
// tree and itself in the panel, and an unknown id falls back to the first root with no subfolder
// current.
void RulesPageTest::select_folder_on_root_subfolder_and_missing_id()
{
    const qint64 first = store::create_folder(QStringLiteral("仕事"));
    const qint64 second = store::create_folder(QStringLiteral("趣味"));
    const qint64 sub = store::create_folder(QStringLiteral("釣り"), second);
    store::add_keyword_rule(sub, QStringLiteral("竿"));
    gui::AppState state;
    gui::RulesPage page(state);
    // Built: the first root is selected.
    QCOMPARE(page.selected_folder(), std::optional<qint64>(first));
    QCOMPARE(tree_texts(page.tree()),
             (QStringList{QStringLiteral("📁 仕事"), QStringLiteral("📁 趣味"), QStringLiteral("  釣り"),
                          gui::RulesPage::UNASSIGNED_ROW}));

    // The id is that of 釣り, but the page reports its parent 趣味 as the selected folder; only the
    // subfolder panel holds the subfolder.
    page.select_folder(sub);
    QCOMPARE(page.selected_folder(), std::optional<qint64>(second));
    QCOMPARE(page.name_edit()->text(), QStringLiteral("趣味"));
    QCOMPARE(page.subfolder_panel()->current_subfolder(), std::optional<qint64>(sub));
    QCOMPARE(texts(page.subfolder_panel()->rule_list()), QStringList{QStringLiteral("[件名] 竿")});
    QCOMPARE(page.subfolder_panel()->keyword_label()->text(), QStringLiteral("「釣り」のキーワードルール:"));

    // No folder has this id. The earlier choice of 趣味 and 釣り must not linger: the page returns to
    // 仕事 and the panel is reset.
    page.select_folder(9999);
    QCOMPARE(page.selected_folder(), std::optional<qint64>(first));
    QVERIFY(!page.subfolder_panel()->current_subfolder());
    QCOMPARE(page.subfolder_panel()->keyword_label()->text(), QStringLiteral("← サブフォルダを選択"));
    QVERIFY(!page.subfolder_panel()->mute_switch()->isEnabled());

    // The selected root deleted elsewhere: refresh falls back to the first remaining root.
    store::delete_folder(first);
    // The folder was deleted directly in the store, so the page learns of it only through this
    // call.
    page.refresh();
    QCOMPARE(page.selected_folder(), std::optional<qint64>(second));
}

// 仕事 is created first and therefore selected when the page is built, so each sender below is added
// to it. The senders prepared here cover the different starting points: listed in another folder,
// listed without a folder, and pending.
void RulesPageTest::adding_senders_permits_assigns_and_moves()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    const qint64 hobby = store::create_folder(QStringLiteral("趣味"));
    // The id is kept to show later that adding the address again reassigns this same entry instead
    // of creating a second one.
    const qint64 moved = *store::add_sender_to_folder(QStringLiteral("boss@corp.example"), QString(), hobby);
    store::add_whitelist(QStringLiteral("csv@corp.example"), QStringLiteral("CSV名"));
    // The pending address has capitals and the typed one does not, so the sender leaves the
    // pending list only if the two are matched without regard to letter case.
    store::upsert_pending_sender(account, QStringLiteral("New@Corp.example"), std::nullopt,
                                 QStringLiteral("s"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    gui::AppState state;
    gui::RulesPage page(state);
    QSignalSpy pending(&state, &gui::AppState::pending_changed);

    struct Case
    {
        const char* name;
        bool domain;
        QString typed;
        // An empty string is a name left blank, and the sender is still added; nullopt is the name
        // dialog cancelled, which abandons the whole addition.
        std::optional<QString> display_name;
        QString listed; // the new sender row; empty: nothing added
    };
    // The order matters because all cases share one page and one store. The second case lists
    // @corp.example, so the later corp.example addresses are already permitted by their domain and
    // may need an extra confirmation.
    const Case cases[] = {
        {"address", false, QStringLiteral("  new@corp.example "), QStringLiteral("新人"),
         QStringLiteral("new@corp.example  （新人）")},
        {"domain without @", true, QStringLiteral("corp.example"), QString(),
         QStringLiteral("@corp.example")},
        {"domain with @", true, QStringLiteral("@Shop.Example"), QString(), QStringLiteral("@Shop.Example")},
        {"moved from another folder", false, QStringLiteral("boss@corp.example"), QString(),
         QStringLiteral("boss@corp.example")},
        {"without folder keeps its name", false, QStringLiteral("csv@corp.example"), QStringLiteral("別名"),
         QStringLiteral("csv@corp.example  （CSV名）")},
        {"cancelled name adds nothing", false, QStringLiteral("never@corp.example"), std::nullopt, QString()},
    };
    // A new Prompts object for each case makes index 0 the first dialog of that case and keeps
    // unused answers from reaching the next one.
    for (const Case& c : cases) {
        const QStringList before = texts(page.sender_list());
        Prompts prompts;
        // Answers are handed out in the order the dialogs appear: the typed sender, the display
        // name, then a confirmation where one is asked.
        prompts.answer(c.typed);
        prompts.answer(c.display_name);
        prompts.answer(QStringLiteral("yes")); // once @corp.example is listed: add the address all the same
        (c.domain ? page.add_domain_button() : page.add_address_button())->click();
        QCOMPARE(prompts.shown().at(0).title,
                 c.domain ? QStringLiteral("ドメインを追加") : QStringLiteral("アドレスを追加"));
        if (c.domain)
            QCOMPARE(
                prompts.shown().at(0).text,
                QStringLiteral("許可するドメインを「@」から始めて入力してください:\n例: @example.co.jp"));
        QCOMPARE(prompts.shown().at(1).title, QStringLiteral("表示名（任意）"));
        if (c.listed.isEmpty())
            QCOMPARE(texts(page.sender_list()), before);
        else
            QVERIFY2(texts(page.sender_list()).contains(c.listed), c.name);
    }
    // The sender was moved, not copied: the old folder's list is empty and the entry with the old
    // id now belongs to 仕事.
    QVERIFY(store::get_whitelist_for_folder(hobby).empty());
    QCOMPARE(store::get_whitelist_folder(moved), std::optional<qint64>(work));
    // The permitted address left the pending list, whatever its letter case.
    QCOMPARE(store::get_pending_count(), 0);
    // Several of the additions may announce a change, so only a lower bound is checked.
    QVERIFY(pending.count() >= 1);

    // Removing a sender removes it from the whitelist, not only from the folder.
    select_sender(page, QStringLiteral("boss@corp.example"));
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    page.delete_sender_button()->click();
    // lines() gives each prompt as its title, a colon and its text, so one string covers both.
    QCOMPARE(
        prompts.lines(),
        QStringList{QStringLiteral(
            "削除確認: この送信元を削除しますか？\n以後このアドレスからのメールは受信しなくなります。")});
    QVERIFY(!store::get_whitelist_folder(moved));
    QVERIFY(!texts(page.sender_list()).contains(QStringLiteral("boss@corp.example")));
}

// What an input method gives is stored in the form matching compares; text that is no entry is refused
// or, when it is a domain without "@", offered as the domain entry.
void RulesPageTest::typed_senders_are_normalised_offered_or_refused()
{
    // This is the only folder, so it is selected when the page opens and receives the entries
    // added below.
    store::create_folder(QStringLiteral("写真部"));
    store::add_whitelist(QStringLiteral("listed@photo.example"));
    gui::AppState state;
    gui::RulesPage page(state);
    struct Case
    {
        const char* name;
        bool domain;
        // The replies in the order the dialogs ask for them. A blank QString at the end is the
        // display name left empty; cases that stop earlier have no such reply.
        std::vector<std::optional<QString>> answers;
        QStringList prompts; // titles, in order
        // The sequence of titles shows which way the input went: straight to the name, through the
        // offer to add a domain, or to the refusal.
        QString stored;      // the entry now listed in the folder; empty: nothing added
    };
    const Case cases[] = {
        {"full-width @ on the domain prompt",
         true,
         {QStringLiteral("＠photo-club.example"), QString()},
         {QStringLiteral("ドメインを追加"), QStringLiteral("表示名（任意）")},
         QStringLiteral("@photo-club.example")},
        {"full-width address",
         false,
         {QStringLiteral("ｔａｒｏ＠ｐｈｏｔｏ．ｅｘａｍｐｌｅ"), QString()},
         {QStringLiteral("アドレスを追加"), QStringLiteral("表示名（任意）")},
         QStringLiteral("taro@photo.example")},
        {"bare domain offered and taken",
         false,
         {QStringLiteral("univ-alumni.example"), QStringLiteral("yes"), QString()},
         {QStringLiteral("アドレスを追加"), QStringLiteral("ドメインとして追加"),
          QStringLiteral("表示名（任意）")},
         QStringLiteral("@univ-alumni.example")},
        {"bare domain offered and declined",
         false,
         {QStringLiteral("old-alumni.example"), QStringLiteral("no")},
         {QStringLiteral("アドレスを追加"), QStringLiteral("ドメインとして追加")},
         QString()},
        {"no entry at all",
         false,
         {QStringLiteral("太郎さん")},
         {QStringLiteral("アドレスを追加"), QStringLiteral("入力の確認")},
         QString()},
        // Letter case aside it is listed: the entry is found, not added twice.
        {"case variant of a listed address",
         false,
         {QStringLiteral("LISTED@Photo.Example"), QString()},
         {QStringLiteral("アドレスを追加"), QStringLiteral("表示名（任意）")},
         QStringLiteral("listed@photo.example")},
    };
    for (const Case& c : cases) {
        const std::size_t before = store::get_all_whitelist().size();
        Prompts prompts;
        for (const auto& answer : c.answers)
            prompts.answer(answer);
        (c.domain ? page.add_domain_button() : page.add_address_button())->click();
        QStringList titles;
        for (const gui::Prompt& prompt : prompts.shown())
            titles.append(prompt.title);
        // Comparing the complete list also fails on a dialog too many, for instance a name prompt
        // after the domain offer was declined.
        QCOMPARE(titles, c.prompts);
        if (c.stored.isEmpty()) {
            QCOMPARE(store::get_all_whitelist().size(), before);
        } else {
            QVERIFY2(texts(page.sender_list()).contains(c.stored), c.name);
            QVERIFY2(store::get_all_whitelist().size() <= before + 1, c.name);
        }
    }
    // The space is inside the address, so trimming the ends cannot repair it. The text must be
    // refused with a warning that quotes it as typed.
    Prompts refused;
    refused.answer(QStringLiteral("taro @photo.example"));
    page.add_address_button()->click();
    QCOMPARE(
        refused.lines().last(),
        QStringLiteral("入力の確認: 「taro @photo.example」はメールアドレス（例: taro@example.co.jp）でも、"
                       "「@」から始まるドメイン（例: @example.co.jp）でもありません。"));
    QCOMPARE(refused.shown().last().kind, gui::PromptKind::Warning);
}

// An exact entry decides over a domain entry's folder: adding an address that a listed domain permits
// says so, and adds only on yes.
void RulesPageTest::an_address_its_domain_permits_is_added_only_when_confirmed()
{
    const qint64 club = store::create_folder(QStringLiteral("写真部"));
    const qint64 family = store::create_folder(QStringLiteral("家族"));
    store::add_sender_to_folder(QStringLiteral("@photo.example"), QString(), club);
    gui::AppState state;
    gui::RulesPage page(state);
    // The domain entry belongs to 写真部, which the page selects by default as the first root. The
    // other folder has to be chosen so that the address and its domain would lead to different
    // places.
    page.select_folder(family);
    // "no" has to come first: it must leave the store as it was, so that "yes" meets the same
    // question on the same page.
    for (const QString& reply : {QStringLiteral("no"), QStringLiteral("yes")}) {
        Prompts prompts;
        prompts.answer(QStringLiteral("taro@photo.example"));
        prompts.answer(QString());
        prompts.answer(reply);
        page.add_address_button()->click();
        // Three dialogs appear in both rounds: the address, the display name and the question. The
        // refusal is therefore given only after a name was entered, and the name must not cause an
        // addition by itself.
        QCOMPARE(prompts.shown().size(), 3);
        QCOMPARE(prompts.shown().at(2).kind, gui::PromptKind::Question);
        QCOMPARE(prompts.lines().at(2),
                 QStringLiteral(
                     "ドメインで登録済み: taro@photo.example は「@photo.example」（振り分け先「写真部」）で"
                     "登録済みです。\nアドレスを個別に登録すると、ドメインのフォルダより個別の登録が優先"
                     "され、このアドレスのメールはフォルダ「家族」に振り分けられます。\n追加しますか？"));
        const bool added = reply == QStringLiteral("yes");
        QCOMPARE(texts(page.sender_list()).contains(QStringLiteral("taro@photo.example")), added);
        // Checks the effect on real sorting. After "no" the domain entry still sends the address
        // to 写真部; after "yes" the exact entry wins and sends it to 家族.
        QCOMPARE(store::determine_folder_for_mail(QStringLiteral("taro@photo.example"), QString(), QString()),
                 std::optional<qint64>(added ? family : club));
    }
}

// The page is left out of date on purpose: it still shows a folder the store no longer has. Each
// kind of write must notice this, write nothing, announce nothing and then refresh the page.
void RulesPageTest::writes_against_a_folder_deleted_meanwhile_write_nothing()
{
    struct Case
    {
        const char* name;
        std::vector<std::optional<QString>> answers;
        // Carries out the action on the outdated page, including any selection or text the action
        // needs first.
        std::function<void(gui::RulesPage&)> act;
    };
    const std::vector<Case> cases = {
        {"add address",
         {QStringLiteral("a@x.example"), QString()},
         [](gui::RulesPage& p) { p.add_address_button()->click(); }},
        {"rename",
         {},
         [](gui::RulesPage& p) {
             p.name_edit()->setText(QStringLiteral("新しい名前"));
             p.rename_button()->click();
         }},
        {"add subfolder",
         {QStringLiteral("サブ")},
         [](gui::RulesPage& p) { p.subfolder_panel()->add_subfolder_button()->click(); }},
        {"add keyword rule",
         {},
         [](gui::RulesPage& p) {
             // The list still holds the deleted subfolder because the page has not refreshed, so
             // row 0 can be selected and the rule is attempted against an id that is gone.
             p.subfolder_panel()->subfolder_list()->setCurrentRow(0);
             p.subfolder_panel()->keyword_edit()->setText(QStringLiteral("請求"));
             p.subfolder_panel()->add_rule_button()->click();
         }},
    };
    for (const Case& c : cases) {
        // The old directory must be torn down before the new one is set up. Assigning straight
        // away would construct the new DataDir first and destroy the old one afterwards.
        m_data.reset();
        m_data = std::make_unique<DataDir>();
        // Created first so that the page selects it by itself; the check on selected_folder()
        // below confirms that the action will be aimed at the doomed folder.
        const qint64 doomed = store::create_folder(QStringLiteral("消える"));
        store::create_folder(QStringLiteral("残り"));
        const qint64 sub = store::create_folder(QStringLiteral("サブ既存"), doomed);
        gui::AppState state;
        gui::RulesPage page(state);
        QCOMPARE(page.selected_folder(), std::optional<qint64>(doomed));
        // The sidebar beside the page deletes the shown folder; foreign keys are off, so a write naming it
        // would succeed and route mail into a folder no view shows.
        store::delete_folder(doomed);
        // Created after the deletion, so a signal counted here could come only from the page's own
        // action.
        QSignalSpy folders(&state, &gui::AppState::folders_changed);
        Prompts prompts;
        for (const auto& answer : c.answers)
            prompts.answer(answer);
        c.act(page);
        QVERIFY2(store::get_all_whitelist().empty(), c.name);
        // The raw rows are counted because a lookup that starts from existing folders could miss a
        // row that names a deleted one.
        QCOMPARE(rows_in("whitelist_folders"), 0);
        QCOMPARE(rows_in("folder_keywords"), 0);
        QCOMPARE(store::get_all_folders().size(), std::size_t(1));
        QCOMPARE(store::get_all_folders().at(0).name, QStringLiteral("残り"));
        // Deleting the root took its subfolder as well, so of the three folders created only 残り is
        // left.
        QVERIFY(!store::get_folder(sub));
        QCOMPARE(folders.count(), 0);
        // The page refreshed itself onto what is left.
        QVERIFY2(tree_row(page.tree(), QStringLiteral("📁 消える")) == nullptr, c.name);
    }
}

void RulesPageTest::deleting_a_root_names_its_subfolders()
{
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("請求"), root);
    store::create_folder(QStringLiteral("見積"), root);
    store::create_folder(QStringLiteral("趣味"));
    gui::AppState state;
    gui::RulesPage page(state);
    // The delete button applies to the root even when one of its subfolders was the folder asked
    // for, so the question below names 仕事 and not 請求.
    page.select_folder(sub);
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    page.delete_folder_button()->click();
    // The 2 in the question counts 請求 and 見積, so the user is told what else goes before saying
    // yes.
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral(
                 "削除確認: フォルダ「仕事」を削除しますか？\nサブフォルダ 2 件も合わせて削除され"
                 "ます。\n振り分け済みのメールは「未分類」に移動します。")});
    // Four folders existed; the root and its two subfolders are gone, and the selection moves to
    // the remaining 趣味.
    QCOMPARE(store::get_all_folders().size(), std::size_t(1));
    QCOMPARE(page.name_edit()->text(), QStringLiteral("趣味"));

    // A blank new name changes nothing.
    page.name_edit()->setText(QStringLiteral("　 "));
    // The name consists of an ideographic space and an ordinary one, so trimming has to recognise
    // Unicode white space for it to count as blank.
    page.rename_button()->click();
    QCOMPARE(store::get_all_folders().at(0).name, QStringLiteral("趣味"));
}

// The row gathers entries that no root folder lists. That includes an entry assigned to a
// subfolder, since the page shows sender lists for roots only and it would otherwise appear
// nowhere.
void RulesPageTest::entries_without_root_folder_are_listed_moved_and_deleted()
{
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("請求"), root);
    store::add_whitelist(QStringLiteral("wizard@x.example"), QStringLiteral("ウィザード"));
    store::add_sender_to_folder(QStringLiteral("@pending.example"), QString(), std::nullopt);
    store::add_sender_to_folder(QStringLiteral("in-sub@x.example"), QString(), sub);
    store::add_sender_to_folder(QStringLiteral("in-root@x.example"), QString(), root);
    gui::AppState state;
    gui::RulesPage page(state);
    page.tree()->setCurrentItem(tree_row(page.tree(), gui::RulesPage::UNASSIGNED_ROW));
    QVERIFY(page.unassigned_shown());
    QVERIFY(!page.selected_folder());
    QVERIFY(!page.sender_group()->isHidden());
    QVERIFY(page.name_group()->isHidden());
    QVERIFY(page.subfolder_panel()->isHidden());
    // There is no folder to add an address to here, so adding is hidden, while moving an entry
    // into a folder stays possible.
    QVERIFY(page.add_address_button()->isHidden());
    QVERIFY(!page.move_sender_button()->isHidden());
    QCOMPARE(texts(page.sender_list()),
             (QStringList{QStringLiteral("@pending.example"), QStringLiteral("in-sub@x.example"),
                          QStringLiteral("wizard@x.example  （ウィザード）")}));

    // Moving an entry into a root folder takes it off this row and onto that folder's list.
    select_sender(page, QStringLiteral("in-sub@x.example"));
    {
        // The choice is prepared before the click because it has to be made while the menu is
        // open. The block limits it to this one menu.
        MenuChoice menu(QStringLiteral("📁 仕事"));
        page.move_sender_button()->click();
        QVERIFY(menu.opened());
    }
    QCOMPARE(texts(page.sender_list()), (QStringList{QStringLiteral("@pending.example"),
                                                     QStringLiteral("wizard@x.example  （ウィザード）")}));
    QCOMPARE(store::get_whitelist_for_folder(root).size(), std::size_t(2));

    // The row survives a refresh and its entries can be deleted.
    page.refresh();
    // selected_folder() is empty while this row is shown, so a refresh must not take that for a
    // lost selection and jump to the first root.
    QVERIFY(page.unassigned_shown());
    select_sender(page, QStringLiteral("@pending.example"));
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    page.delete_sender_button()->click();
    QCOMPARE(texts(page.sender_list()), QStringList{QStringLiteral("wizard@x.example  （ウィザード）")});
}

// The number after a subfolder's name is its count of keyword rules, left out when there are none.
// Muting changes the icon and colour of that label and nothing else in it.
void RulesPageTest::subfolder_labels_count_rules_and_show_mute()
{
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 three = store::create_folder(QStringLiteral("請求"), root);
    store::create_folder(QStringLiteral("見積"), root);
    const qint64 other = store::create_folder(QStringLiteral("趣味"));
    for (const char* keyword : {"請求書", "支払", "振込"})
        store::add_keyword_rule(three, QString::fromUtf8(keyword));
    // This rule is added and deleted again, so 請求 must show 3 for the rules that exist, not 4 for
    // those ever created.
    const qint64 odd = store::add_keyword_rule(three, QStringLiteral("x"), QStringLiteral("header"));
    store::delete_keyword_rule(odd);
    // Gives the other root a subfolder whose rule uses a field name the page has no wording for;
    // the end of the test looks at how it is displayed.
    store::add_keyword_rule(store::create_folder(QStringLiteral("雑"), other), QStringLiteral("y"),
                            QStringLiteral("header"));
    gui::AppState state;
    gui::RulesPage page(state);
    gui::SubfolderPanel* panel = page.subfolder_panel();
    QCOMPARE(texts(panel->subfolder_list()),
             (QStringList{QStringLiteral("📁 請求  (3)"), QStringLiteral("📁 見積")}));

    panel->subfolder_list()->setCurrentRow(0);
    QVERIFY(panel->mute_switch()->isEnabled());
    QVERIFY(!panel->mute_switch()->isChecked());
    QSignalSpy folders(&state, &gui::AppState::folders_changed);
    panel->mute_switch()->click();
    QCOMPARE(store::get_folder(three)->is_muted, 1);
    QCOMPARE(panel->subfolder_list()->item(0)->text(), QStringLiteral("🔇 請求  (3)"));
    // The colour is checked as well as the icon, against the function that supplies the grey, so
    // the expectation follows the current appearance.
    QCOMPARE(panel->subfolder_list()->item(0)->foreground().color(), QColor(gui::muted_grey()));
    // Toggling relabels the list, but the subfolder must stay current; otherwise the second click
    // on the switch would find nothing to unmute.
    QCOMPARE(panel->current_subfolder(), std::optional<qint64>(three));
    QCOMPARE(folders.count(), 1);
    panel->mute_switch()->click();
    QCOMPARE(panel->subfolder_list()->item(0)->text(), QStringLiteral("📁 請求  (3)"));

    // Another root: no subfolder current, keyword area reset, mute switch off; an unknown field shows as
    // stored.
    page.select_folder(other);
    // Nothing may be left over from the previous root, or the switch and the keyword field would
    // act on a subfolder that is no longer listed.
    QCOMPARE(panel->keyword_label()->text(), QStringLiteral("← サブフォルダを選択"));
    QVERIFY(!panel->mute_switch()->isEnabled());
    panel->subfolder_list()->setCurrentRow(0);
    QCOMPARE(texts(panel->rule_list()), QStringList{QStringLiteral("[header] y")});
}

// Adding a rule changes the count in the subfolder's label, and that update must not lose the
// selection: the user can go on adding rules to the same subfolder.
void RulesPageTest::keyword_rules_keep_the_subfolder_current()
{
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("請求"), root);
    const qint64 sub = store::create_folder(QStringLiteral("見積"), root);
    gui::AppState state;
    gui::RulesPage page(state);
    gui::SubfolderPanel* panel = page.subfolder_panel();
    {
        Prompts prompts;
        // No subfolder is current yet although the root has two. The page must ask for a choice
        // instead of picking one, and the table stays empty.
        panel->keyword_edit()->setText(QStringLiteral("見積書"));
        panel->add_rule_button()->click();
        QCOMPARE(prompts.lines(),
                 QStringList{QStringLiteral("未選択: キーワードを追加するサブフォルダを選択してください。")});
        QCOMPARE(rows_in("folder_keywords"), 0);
    }
    panel->select_subfolder(sub);
    // The third choice is the sender field: the rule is stored with "from" and listed as [差出人], as
    // the checks below show.
    panel->field_box()->setCurrentIndex(2);
    // The surrounding spaces must be trimmed before storing, because a keyword containing them
    // would not match an address.
    panel->keyword_edit()->setText(QStringLiteral("  @vendor.example "));
    panel->add_rule_button()->click();
    QVERIFY(panel->keyword_edit()->text().isEmpty());
    panel->keyword_edit()->setText(QStringLiteral("   "));
    panel->add_rule_button()->click(); // blank: nothing
    QCOMPARE(panel->current_subfolder(), std::optional<qint64>(sub));
    // One rule after two clicks: the blank keyword added nothing, and it did not cost the
    // subfolder its selection either.
    QCOMPARE(texts(panel->rule_list()), QStringList{QStringLiteral("[差出人] @vendor.example")});
    QCOMPARE(panel->subfolder_list()->item(1)->text(), QStringLiteral("📁 見積  (1)"));
    QCOMPARE(store::get_keyword_rules(sub).at(0).match_field, QStringLiteral("from"));

    // The rule is deleted by way of the rule list's current row, so one has to be set first. The
    // count then falls from 1 to 0 and vanishes from the label.
    panel->rule_list()->setCurrentRow(0);
    panel->delete_rule_button()->click();
    QVERIFY(store::get_keyword_rules(sub).empty());
    QCOMPARE(panel->subfolder_list()->item(1)->text(), QStringLiteral("📁 見積"));
}

void RulesPageTest::deleting_a_subfolder_leaves_its_mail_unsorted()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    const qint64 sub = store::create_folder(QStringLiteral("請求"), root);
    store::add_keyword_rule(sub, QStringLiteral("請求書"));
    // The last argument puts the mail into the subfolder from the start, so the deletion below has
    // a mail to release.
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("a@x.example"), QString(),
                                 QStringLiteral("請求書"), QStringLiteral("2024-05-10T09:30:00+09:00"),
                                 QStringLiteral("b"), false, sub);
    gui::AppState state;
    gui::RulesPage page(state);
    page.select_folder(sub);
    // Deleting a folder also changes where mail is filed, so views of mail need their own signal,
    // sent once for the deletion.
    QSignalSpy mail_changed(&state, &gui::AppState::mail_changed);
    Prompts prompts;
    prompts.answer(QStringLiteral("yes"));
    page.subfolder_panel()->delete_subfolder_button()->click();
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("削除確認: サブフォルダ「請求」を削除しますか？\nキーワードルールも"
                                        "削除され、メールは「未分類」に移動します。")});
    QVERIFY(!store::get_folder(sub));
    QCOMPARE(rows_in("folder_keywords"), 0);
    // The mail itself must survive; only its folder is cleared, which is what the question
    // promised with 未分類.
    QVERIFY(!store::get_mail(mail)->folder_id);
    QCOMPARE(mail_changed.count(), 1);
    QCOMPARE(tree_texts(page.tree()),
             (QStringList{QStringLiteral("📁 仕事"), gui::RulesPage::UNASSIGNED_ROW}));
}

void RulesPageTest::subject_keywords_refuse_duplicates()
{
    gui::AppState state;
    gui::RulesPage page(state);
    gui::PermissionSettings* settings = page.permission_settings();
    QSignalSpy pending_changed(&state, &gui::AppState::pending_changed);
    Prompts prompts;
    // Nothing is selected in the empty list, so this gives only a notice. No answer is queued for
    // it, and the two answers below go to the two add dialogs.
    settings->delete_keyword_button()->click();
    // The keyword is trimmed before it is stored. The second attempt, typed without spaces, is
    // therefore a duplicate.
    prompts.answer(QStringLiteral("  合言葉123 "));
    settings->add_keyword_button()->click();
    prompts.answer(QStringLiteral("合言葉123"));
    settings->add_keyword_button()->click();
    // Four prompts in order: the notice for the missing selection, the input dialog twice, then
    // the duplicate notice. The first addition succeeds without a message.
    QCOMPARE(
        prompts.lines(),
        (QStringList{
            QStringLiteral("選択なし: 削除するキーワードを選択してください。"),
            QStringLiteral("件名キーワードを追加: 件名に含める秘密キーワードを入力してください:\n（推測されに"
                           "くい文字列を推奨）"),
            QStringLiteral("件名キーワードを追加: 件名に含める秘密キーワードを入力してください:\n（推測されに"
                           "くい文字列を推奨）"),
            QStringLiteral("重複: そのキーワードはすでに登録されています。")}));
    QCOMPARE(texts(settings->keyword_list()), QStringList{QStringLiteral("合言葉123")});
    // Only the first addition announces a change; the refused duplicate must not.
    QCOMPARE(pending_changed.count(), 1); // the new keyword may end a pending sender's wait

    settings->keyword_list()->setCurrentRow(0);
    prompts.answer(QStringLiteral("yes"));
    settings->delete_keyword_button()->click();
    QCOMPARE(prompts.lines().last(), QStringLiteral("削除確認: 「合言葉123」を削除しますか？"));
    QCOMPARE(settings->keyword_list()->count(), 0);
}

void RulesPageTest::csv_import_cases()
{
    // The counts are those the closing message reports. Refused rows are in neither number; they
    // get a line of their own that quotes them.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int added;
        int skipped;
        QString refused = QString(); // the line that names refused rows
    };
    const Case cases[] = {
        {"with BOM and header",
         "\xEF\xBB\xBF\xE3\x82\xA2\xE3\x83\x89\xE3\x83\xAC\xE3\x82\xB9/"
         "\xE3\x83\x89\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xB3,"
         "\xE8\xA1\xA8\xE7\xA4\xBA\xE5\x90\x8D\r\na@x.example,A\r\n",
         1, 0},
        {"without BOM", "b@x.example,B\r\n", 1, 0},
        {"quoted comma", "\"c@x.example\",\"C, Inc.\"\r\n", 1, 0},
        {"LF only", "d@x.example,D\ne@x.example\n", 2, 0},
        {"duplicates only", "a@x.example\nb@x.example\n", 0, 2},
        {"neither address nor domain", "univ-alumni.example,同窓会\nA@X.example\nなまえ\n", 0, 1,
         QStringLiteral("\n2 件はメールアドレスでも「@」から始まるドメインでもないため追加しませんでした"
                        "（univ-alumni.example、なまえ）")},
    };
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    store::upsert_pending_sender(account, QStringLiteral("e@x.example"), std::nullopt, QStringLiteral("s"),
                                 QStringLiteral("2024-05-10T09:30:00+09:00"));
    gui::AppState state;
    gui::RulesPage page(state);
    QSignalSpy pending(&state, &gui::AppState::pending_changed);
    for (const Case& c : cases) {
        const QString path = m_data->path() + QStringLiteral("/in.csv");
        // Each case overwrites the same file, so the page must read it anew at each import.
        write_file(path, c.bytes);
        Prompts prompts;
        prompts.answer(path);
        page.permission_settings()->import_button()->click();
        QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::OpenFile);
        QCOMPARE(prompts.shown().at(0).title, QStringLiteral("CSVファイルを選択"));
        QCOMPARE(prompts.shown().at(0).text, QStringLiteral("CSV ファイル (*.csv)"));
        // The refused line is appended after both numbers are filled in, so text taken from the
        // file is never searched for placeholders.
        QCOMPARE(prompts.lines().at(1),
                 QStringLiteral("インポート完了: インポート完了: %1 件追加、%2 件スキップ（重複）")
                         .arg(c.added)
                         .arg(c.skipped) +
                     c.refused);
    }
    const auto entries = store::get_all_whitelist();
    // The additions come to 1 + 1 + 1 + 2 = 5, the addresses a to e; the header row and the
    // refused rows left nothing behind.
    QCOMPARE(entries.size(), std::size_t(5));
    // The comma inside the quotes belongs to the name. A plain split at commas would have cut it
    // down to a fragment.
    QCOMPARE(entries.at(2).display_name, std::optional<QString>(QStringLiteral("C, Inc.")));
    QCOMPARE(store::get_pending_count(), 0); // an imported address leaves the pending list
    QVERIFY(pending.count() >= 1);

    // Round trip over the same database adds nothing.
    const QString out = m_data->path() + QStringLiteral("/out.csv");
    // One Prompts object serves the export and the import, so last() is needed to reach the newest
    // message.
    Prompts prompts;
    prompts.answer(out);
    page.permission_settings()->export_button()->click();
    prompts.answer(out);
    page.permission_settings()->import_button()->click();
    // All five exported rows come back as duplicates and there is no line for refused rows, so the
    // import also recognises the header that the export wrote.
    QCOMPARE(prompts.lines().last(),
             QStringLiteral("インポート完了: インポート完了: 0 件追加、5 件スキップ（重複）"));

    // A file that cannot be read.
    prompts.answer(m_data->path() + QStringLiteral("/missing.csv"));
    page.permission_settings()->import_button()->click();
    QCOMPARE(prompts.shown().last().kind, gui::PromptKind::Critical);
    // Only the fixed beginning is compared, because what follows the line break describes the
    // cause and may differ between systems.
    QVERIFY(prompts.lines().last().startsWith(QStringLiteral("エラー: インポートに失敗しました:\n")));
}

void RulesPageTest::csv_export_and_cancelled_dialogs()
{
    store::add_whitelist(QStringLiteral("a@x.example"), QStringLiteral("A"));
    store::add_whitelist(QStringLiteral("@y.example"));
    gui::AppState state;
    gui::RulesPage page(state);
    Prompts prompts;
    // With no answer queued, a dialog counts as cancelled. Each click leaves just its file dialog
    // in the record, so the two prompts counted below also prove that no success or error message
    // followed.
    page.permission_settings()->import_button()->click(); // cancelled
    page.permission_settings()->export_button()->click(); // cancelled
    QCOMPARE(prompts.shown().size(), qsizetype(2));
    QCOMPARE(prompts.shown().at(1).title, QStringLiteral("CSVの保存先を選択"));
    // For a save dialog the recorded text is the suggested file name.
    QCOMPARE(prompts.shown().at(1).text, QStringLiteral("whitelist.csv"));

    const QString out = m_data->path() + QStringLiteral("/whitelist.csv");
    prompts.answer(out);
    page.permission_settings()->export_button()->click();
    QCOMPARE(prompts.lines().last(),
             QStringLiteral("エクスポート完了: 2 件をエクスポートしました。\n") + out);
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8 and show Japanese
    // names correctly. The import accepts it too.
    QVERIFY(store::read_file(out).startsWith("\xEF\xBB\xBF"));

    // The directory does not exist and the export must not create it, so opening the file fails
    // and the user gets an error instead of the completion message.
    prompts.answer(m_data->path() + QStringLiteral("/no/such/dir/x.csv"));
    page.permission_settings()->export_button()->click();
    QVERIFY(prompts.lines().last().startsWith(QStringLiteral("エラー: エクスポートに失敗しました:\n")));
}

// The section starts closed. The arrow in the button's text has to follow its state: ▸ while
// closed, ▾ while open, and back again.
void RulesPageTest::other_settings_toggle()
{
    gui::AppState state;
    gui::RulesPage page(state);
    gui::PermissionSettings* settings = page.permission_settings();
    QVERIFY(settings->section_body()->isHidden());
    QCOMPARE(settings->toggle_button()->text(),
             QStringLiteral("▸ その他の許可設定（件名キーワード・CSV入出力）"));
    settings->toggle_button()->click();
    QVERIFY(!settings->section_body()->isHidden());
    QCOMPARE(settings->toggle_button()->text(),
             QStringLiteral("▾ その他の許可設定（件名キーワード・CSV入出力）"));
    settings->toggle_button()->click();
    QVERIFY(settings->section_body()->isHidden());
    QCOMPARE(settings->toggle_button()->text(),
             QStringLiteral("▸ その他の許可設定（件名キーワード・CSV入出力）"));
}

void RulesPageTest::resort_asks_and_reports()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::add_sender_to_folder(QStringLiteral("boss@corp.example"), QString(), root);
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
                                 QStringLiteral("s"));
    // Clears whatever folder the mail may have, so that a folder found on it later can only come
    // from the re-sort.
    store::update_mail_folder(mail, std::nullopt);
    gui::AppState state;
    gui::RulesPage page(state);
    QSignalSpy mail_changed(&state, &gui::AppState::mail_changed);
    Prompts prompts;
    // Without a queued answer the question counts as declined, and the mail must stay where it is.
    page.permission_settings()->resort_button()->click(); // answered No
    QVERIFY(!store::get_mail(mail)->folder_id);
    prompts.answer(QStringLiteral("yes"));
    page.permission_settings()->resort_button()->click();
    // The re-sort runs off the GUI thread; the notice comes when it has ended.
    QTRY_COMPARE(prompts.lines().last(), QStringLiteral("完了: 再振り分けが完了しました。"));
    QCOMPARE(store::get_mail(mail)->folder_id, std::optional<qint64>(root));
    QCOMPARE(
        prompts.lines().first(),
        QStringLiteral(
            "再振り分け確認: 受信済みのすべてのメールを現在のルールで再振り分けします。よろしいですか？"));
    // One signal for the completed run; the declined question before it must not have sent any.
    QCOMPARE(mail_changed.count(), 1);

    // A store that fails: the error comes in the re-sort's own words.
    {
        // The block destroys the DROP statement before the next re-sort starts, so it holds
        // nothing open on the database.
        store::Connection& db = store::get_connection();
        store::Statement drop(db, "DROP TABLE received_mails");
        drop.run();
    }
    prompts.answer(QStringLiteral("yes"));
    page.permission_settings()->resort_button()->click();
    // The last prompt is still the re-sort question right after the click, since the failure is
    // reported from the background run; the macro keeps checking until the error arrives.
    QTRY_COMPARE(prompts.shown().last().kind, gui::PromptKind::Critical);
    QVERIFY(prompts.lines().last().startsWith(QStringLiteral("エラー: 振り分けに失敗しました:\n")));
}

void RulesPageTest::every_control_has_an_accessible_name()
{
    // A folder, a subfolder and a keyword are created so that the page shows its full set of
    // controls and not just the placeholder.
    const qint64 root = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("請求"), root);
    store::add_subject_keyword(QStringLiteral("合言葉"));
    gui::AppState state;
    gui::RulesPage page(state);
    // The section is closed by default, so it is opened to have its controls on show when the
    // names are checked.
    page.permission_settings()->toggle_button()->click();
    page.resize(1000, 800);
    page.show();
    QCOMPARE(unnamed_controls(&page), QStringList());
}

// Generates main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(RulesPageTest)
#include "rules_page_test.moc"
