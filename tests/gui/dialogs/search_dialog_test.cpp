// The search dialog: results and their texts, the folder-name and rule suggestions, ticked senders,
// creating a subfolder with its rules (checks, skipped senders, the report), failures, the difference
// between the preview and the rules it creates, and the window opening it.
#include "fetch_fixture.h"
#include "gui/dialogs/search_dialog.h"
#include "gui/mail/mail_detail_dialog.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QAccessible>
#include <QGroupBox>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

using namespace gui_test;

namespace {

QStringList senders(const gui::SearchDialog& dialog, bool ticked_only)
{
    QStringList out;
    for (int row = 0; row < dialog.sender_list()->count(); ++row) {
        const QListWidgetItem* item = dialog.sender_list()->item(row);
        if (!ticked_only || item->checkState() == Qt::Checked)
            out.append(item->data(Qt::UserRole).toString());
    }
    return out;
}

// Sets every row, so senders ticked by the dialog's own suggestion are cleared unless they are
// named; an empty list unticks all. The comparison is exact, case included, and an address that is
// not in the list is ignored without an error.
void tick_only(gui::SearchDialog& dialog, const QStringList& addresses)
{
    for (int row = 0; row < dialog.sender_list()->count(); ++row) {
        QListWidgetItem* item = dialog.sender_list()->item(row);
        item->setCheckState(addresses.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                    : Qt::Unchecked);
    }
}

QStringList combo_texts(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

} // namespace

// Each test starts from the data that init writes: one account, two root folders and four mails,
// with no sender assigned to a folder yet. The tests drive the dialog's widgets and then read the
// store directly, while Prompts and DialogScript answer the boxes and dialogs that would otherwise
// wait for a user.
class SearchDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    // Dialogs and AppState are locals of the tests, so they are already gone when the data beneath
    // them is dropped.
    void cleanup() { m_data.reset(); }

    void results_are_listed_with_subject_then_sender();
    void suggestions_and_ticks_follow_the_text();
    void typing_replaces_the_folder_name_and_resets_the_rule();
    void creating_registers_senders_rules_and_resorts();
    void no_rule_and_no_sender_creates_without_resorting();
    void checks_refuse_before_writing();
    void a_failing_step_reports_the_lines_done();
    void preview_and_rules_match_differently_on_purpose();
    void double_click_shows_the_mail_unread();
    void every_control_has_an_accessible_name();
    void the_window_opens_it_with_the_preset_parent();

private:
    std::unique_ptr<DataDir> m_data;
    // The ids are assigned again by init for each test, so they must not be carried over from one
    // test to the next.
    qint64 m_account = 0;
    qint64 m_work = 0;
    qint64 m_hobby = 0;
};

void SearchDialogTest::init()
{
    m_data = std::make_unique<DataDir>();
    m_account = add_account(QStringLiteral("me@example.jp"));
    m_work = store::create_folder(QStringLiteral("仕事"));
    m_hobby = store::create_folder(QStringLiteral("趣味"));
    // All four mails match "請求書": three by subject, and mail 3 only by its body. The sender taro
    // appears twice under different names, mail 2 has no sender name, and mail 3 has no subject
    // and a name equal to its address. The tests below count on these differences, so changing a
    // mail here changes their expected numbers and texts.
    add_mail(m_account, QStringLiteral("1"), QStringLiteral("taro@example.com"), QStringLiteral("Taro"),
             QStringLiteral("請求書 5月分"), QStringLiteral("2024-05-01T09:00:00+09:00"));
    add_mail(m_account, QStringLiteral("2"), QStringLiteral("hanako@example.com"), QString(),
             QStringLiteral("請求書"), QStringLiteral("2024-05-02T09:00:00+09:00"));
    add_mail(m_account, QStringLiteral("3"), QStringLiteral("a@other.example"),
             QStringLiteral("a@other.example"), QString(), QStringLiteral("2024-05-03T09:00:00+09:00"),
             QStringLiteral("請求書を添付します"));
    add_mail(m_account, QStringLiteral("4"), QStringLiteral("taro@example.com"), QStringLiteral("新しい太郎"),
             QStringLiteral("請求書 6月分"), QStringLiteral("2024-06-01T09:00:00+09:00"));
}

void SearchDialogTest::results_are_listed_with_subject_then_sender()
{
    gui::AppState state;
    gui::SearchDialog dialog(state, QStringLiteral("請求書"), std::nullopt);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("検索"));
    QCOMPARE(dialog.result_count()->text(), QStringLiteral("4 件"));
    QAbstractItemModel* shown = dialog.result_view()->model();
    // Rows run from the newest date down: 06-01, 05-03, 05-02, and then 05-01 as the fourth.
    QCOMPARE(shown->index(0, 0).data().toString(),
             QStringLiteral("請求書 6月分\n新しい太郎 <taro@example.com>  2024-06-01"));
    // Mail 3 shows two fallbacks at once: a placeholder for the empty subject, and the address
    // written only once because the name is the same text.
    QCOMPARE(shown->index(1, 0).data().toString(),
             QStringLiteral("（件名なし）\na@other.example  2024-05-03"));
    QCOMPARE(shown->index(2, 0).data().toString(), QStringLiteral("請求書\nhanako@example.com  2024-05-02"));
    // The query reads neither bodies nor raw messages.
    for (const store::MailRow& row : dialog.result_model()->rows()) {
        QVERIFY(!row.body);
        QVERIFY(row.raw_bytes.isNull());
    }
    // A sender found in several results is listed once, with the newest mail's name.
    QCOMPARE(dialog.sender_list()->item(0)->text(), QStringLiteral("新しい太郎  <taro@example.com>"));
    QCOMPARE(senders(dialog, false),
             (QStringList{QStringLiteral("taro@example.com"), QStringLiteral("a@other.example"),
                          QStringLiteral("hanako@example.com")}));
    QCOMPARE(combo_texts(dialog.parent_box()),
             (QStringList{QStringLiteral("📁 仕事"), QStringLiteral("📁 趣味")}));

    // A text of spaces only counts as no search: it gives 0 results, not all mails, and the sender
    // list is emptied with them.
    dialog.search_edit()->setText(QStringLiteral("   "));
    QCOMPARE(dialog.result_count()->text(), QStringLiteral("0 件"));
    QCOMPARE(dialog.sender_list()->count(), 0);
}

void SearchDialogTest::suggestions_and_ticks_follow_the_text()
{
    // One row holds the search text and what the dialog should derive from it: the folder name,
    // the rule offered first, and the senders already ticked.
    struct Case
    {
        QString text;
        QString folder_name;
        QString first_rule;
        QStringList ticked;
    };
    const QString none = QStringLiteral("ルールなし");
    const QString both = QStringLiteral("件名と本文（両方）");
    // With "@" in front, the name is what follows it, so "@example.com" gives "example.com".
    // Otherwise it is the part before the "@", so "a@" gives "a", and a text without "@" is taken
    // whole. Any "@" puts "no rule" first and ticks the senders whose address contains the text,
    // so a lone "@" ticks all three. The last row shows that ticking ignores case while the
    // suggested name keeps it.
    const Case cases[] = {
        {QStringLiteral("@example.com"),
         QStringLiteral("example.com"),
         none,
         {QStringLiteral("taro@example.com"), QStringLiteral("hanako@example.com")}},
        {QStringLiteral("taro@example.com"),
         QStringLiteral("taro"),
         none,
         {QStringLiteral("taro@example.com")}},
        {QStringLiteral("請求書"), QStringLiteral("請求書"), both, {}},
        // The tick test takes the trimmed text; the name suggestion takes it as typed.
        {QStringLiteral(" @example.com "),
         QStringLiteral(" "),
         none,
         {QStringLiteral("taro@example.com"), QStringLiteral("hanako@example.com")}},
        {QStringLiteral("@"),
         QString(),
         none,
         {QStringLiteral("taro@example.com"), QStringLiteral("a@other.example"),
          QStringLiteral("hanako@example.com")}},
        {QStringLiteral("a@"), QStringLiteral("a"), none, {QStringLiteral("a@other.example")}},
        {QStringLiteral("TARO@Example.com"),
         QStringLiteral("TARO"),
         none,
         {QStringLiteral("taro@example.com")}},
    };
    for (const Case& c : cases) {
        // A new dialog for each row means the suggestions come from the text given to the
        // constructor, with nothing left from the row before.
        gui::AppState state;
        gui::SearchDialog dialog(state, c.text, std::nullopt);
        QCOMPARE(dialog.folder_name_edit()->text(), c.folder_name);
        QCOMPARE(dialog.rule_box()->currentText(), c.first_rule);
        QCOMPARE(senders(dialog, true), c.ticked);
    }
    gui::AppState state;
    gui::SearchDialog word(state, QStringLiteral("請求書"), std::nullopt);
    // Both boxes offer the same four entries and only the place of "no rule" moves. An index
    // therefore means different rules for different texts, which is why other tests look a rule up
    // with findData.
    QCOMPARE(combo_texts(word.rule_box()),
             (QStringList{both, QStringLiteral("件名のみ"), QStringLiteral("本文のみ"), none}));
    // No sender address in the data contains "@x", so the order of the rules must come from the
    // text and not from the results.
    gui::SearchDialog address(state, QStringLiteral("@x"), std::nullopt);
    QCOMPARE(combo_texts(address.rule_box()),
             (QStringList{none, both, QStringLiteral("件名のみ"), QStringLiteral("本文のみ")}));
}

void SearchDialogTest::typing_replaces_the_folder_name_and_resets_the_rule()
{
    gui::AppState state;
    gui::SearchDialog dialog(state, QStringLiteral("請求"), m_hobby);
    QCOMPARE(dialog.parent_box()->currentText(), QStringLiteral("📁 趣味"));
    dialog.folder_name_edit()->setText(QStringLiteral("自分の名前"));
    // Any index but 0 would do; it only has to differ from the suggested rule, so that the reset
    // below can be seen.
    dialog.rule_box()->setCurrentIndex(2);
    // A change of the search text overrides what the user entered: the name typed by hand gives
    // way to the new suggestion, and the rule goes from index 2 back to 0.
    dialog.search_edit()->setText(QStringLiteral("請求書"));
    QCOMPARE(dialog.folder_name_edit()->text(), QStringLiteral("請求書"));
    QCOMPARE(dialog.rule_box()->currentIndex(), 0);
}

void SearchDialogTest::creating_registers_senders_rules_and_resorts()
{
    // Two of the three senders ticked below already have a folder, one a root folder and the other
    // a subfolder, so both paths of the skipping are used. The report names the root folder but
    // gives only the id of the subfolder.
    const qint64 sub_elsewhere = store::create_folder(QStringLiteral("釣り"), m_hobby);
    store::add_sender_to_folder(QStringLiteral("hanako@example.com"), QString(), m_hobby);
    store::add_sender_to_folder(QStringLiteral("a@other.example"), QString(), sub_elsewhere);
    // The pending address is written in another case than in the mails, so the pending count can
    // reach 0 below only if both spellings count as one sender.
    store::upsert_pending_sender(m_account, QStringLiteral("Taro@Example.com"), std::nullopt,
                                 QStringLiteral("s"), QStringLiteral("2024-05-10T09:30:00+09:00"));
    gui::AppState state;
    gui::SearchDialog dialog(state, QStringLiteral("請求書"), m_work);
    tick_only(dialog, {QStringLiteral("taro@example.com"), QStringLiteral("hanako@example.com"),
                       QStringLiteral("a@other.example")});
    dialog.rule_box()->setCurrentIndex(dialog.rule_box()->findData(QStringLiteral("subject")));
    // Renamed after the dialog was opened: the report names the folder as stored.
    store::rename_folder(m_work, QStringLiteral("業務"));
    QSignalSpy mail_changed(&state, &gui::AppState::mail_changed);
    QSignalSpy pending_changed(&state, &gui::AppState::pending_changed);
    // Must exist before the click, so that it is there to take the report.
    Prompts prompts;
    // Three senders are ticked and two are skipped, so the report should count 1 registered sender
    // and list 2 others.
    dialog.create_button()->click();

    // The report comes when the re-sort, which runs off the GUI thread, has ended.
    QTRY_COMPARE(
        prompts.lines(),
        QStringList{QStringLiteral("作成完了: サブフォルダ「請求書」を作成しました。\n"
                                   "1 件の送信者→「業務」＞「請求書」への振り分けルールを登録しました。\n"
                                   "以下の送信者はスキップしました（設定を変更する場合はフォルダ管理から）:\n"
                                   "・a@other.example（既に「フォルダID=%1」へ割り当て済み）\n"
                                   "・hanako@example.com（既に「趣味」へ割り当て済み）\n"
                                   "キーワードルール「請求書」（件名）を登録しました。\n"
                                   "既存メールに振り分けルールを適用しました。")
                        .arg(sub_elsewhere)});
    const std::vector<store::Folder> subs = store::get_subfolders(m_work);
    QCOMPARE(subs.size(), std::size_t(1));
    const std::vector<store::KeywordRule> rules = store::get_keyword_rules(subs[0].id);
    // One rule comes from the ticked sender (field "from") and one from the search text (field
    // "subject"); skipped senders add none.
    QCOMPARE(rules.size(), std::size_t(2));
    QCOMPARE(rules[0].keyword, QStringLiteral("taro@example.com"));
    QCOMPARE(rules[0].match_field, QStringLiteral("from"));
    QCOMPARE(rules[1].match_field, QStringLiteral("subject"));
    // The permission is recorded on the parent folder, while the "from" rule that leads further
    // down belongs to the subfolder.
    QCOMPARE(store::get_whitelist_folder(*store::get_or_create_whitelist(QStringLiteral("taro@example.com"))),
             std::optional<qint64>(m_work));
    QCOMPARE(store::get_pending_count(), 0); // the permitted sender left the pending list
    // One signal covers the whole run, however many mails were moved. For the pending list only a
    // lower limit is checked.
    QCOMPARE(mail_changed.count(), 1);
    QVERIFY(pending_changed.count() >= 1);
    // The mail from hanako also has "請求書" in its subject but must not be here, since her address
    // belongs to the other root folder. That leaves the two taro mails, 1 and 4.
    for (const store::MailRow& mail : store::get_mails({subs[0].id, {}, {}, {}, {}}))
        QCOMPARE(mail.sender_address, QStringLiteral("taro@example.com"));
    QCOMPARE(store::get_mails({subs[0].id, {}, {}, {}, {}}).size(), std::size_t(2));

    // The same name again under this parent is refused; under another parent it is allowed.
    prompts.answer(std::nullopt);
    dialog.create_button()->click();
    QCOMPARE(prompts.lines().last(),
             QStringLiteral("重複: 「請求書」というサブフォルダはすでに存在します。"));
    // Index 1 is "趣味", which already holds "釣り", so the new subfolder brings it to 2. The count
    // needs no waiting because the folder is written before the click returns; only the re-sort
    // runs later.
    dialog.parent_box()->setCurrentIndex(1);
    tick_only(dialog, {});
    dialog.create_button()->click();
    QCOMPARE(store::get_subfolders(m_hobby).size(), std::size_t(2));
}

void SearchDialogTest::no_rule_and_no_sender_creates_without_resorting()
{
    gui::AppState state;
    gui::SearchDialog dialog(state, QStringLiteral("請求書"), m_work);
    // No sender needs to be unticked here, because a search text without "@" ticks none.
    dialog.rule_box()->setCurrentIndex(dialog.rule_box()->findData(QStringLiteral("none")));
    // A mail left where routing would not put it shows whether a re-sort ran.
    store::add_sender_to_folder(QStringLiteral("hanako@example.com"), QString(), m_hobby);
    QSignalSpy mail_changed(&state, &gui::AppState::mail_changed);
    Prompts prompts;
    dialog.create_button()->click();
    QCOMPARE(prompts.lines(),
             QStringList{QStringLiteral("作成完了: サブフォルダ「請求書」を作成しました。\n振り分けルールは登"
                                        "録されていません。\nフォルダ管理から後で設定できます。")});
    QCOMPARE(store::get_subfolders(m_work).size(), std::size_t(1));
    // A re-sort would have moved the mail from hanako into this folder, because the permission was
    // added to the store after the mail. An empty folder shows that none ran.
    QVERIFY(store::get_mails({m_hobby, {}, {}, {}, {}}).empty());
    QCOMPARE(mail_changed.count(), 0);
}

void SearchDialogTest::checks_refuse_before_writing()
{
    gui::AppState state;
    {
        gui::SearchDialog dialog(state, QStringLiteral("請求書"), m_work);
        // The name is a single full-width space, so the check has to treat more than the ASCII
        // space as blank.
        dialog.folder_name_edit()->setText(QStringLiteral("　"));
        Prompts prompts;
        dialog.create_button()->click();
        QCOMPARE(prompts.lines(), QStringList{QStringLiteral("入力エラー: フォルダ名を入力してください。")});
    }
    {
        // The chosen parent deleted meanwhile: nothing is written, the choice is reloaded.
        gui::SearchDialog dialog(state, QStringLiteral("請求書"), m_work);
        // Deleted behind the open dialog, whose box still offers this parent at the moment of the
        // click.
        store::delete_folder(m_work);
        Prompts prompts;
        dialog.create_button()->click();
        QVERIFY(prompts.shown().isEmpty());
        // Only "趣味" is left. A count of 2 would mean that a subfolder had been written under the
        // deleted parent.
        QCOMPARE(store::get_all_folders().size(), std::size_t(1));
        QCOMPARE(combo_texts(dialog.parent_box()), QStringList{QStringLiteral("📁 趣味")});
    }
    store::delete_folder(m_hobby);
    // The suggested name "請求書" passes the name check, so the click gets as far as the missing
    // parent. The box then holds one entry, a notice, so its count alone does not show that a
    // parent exists.
    gui::SearchDialog dialog(state, QStringLiteral("請求書"), std::nullopt);
    QCOMPARE(combo_texts(dialog.parent_box()), QStringList{QStringLiteral("（ルートフォルダがありません）")});
    Prompts prompts;
    dialog.create_button()->click();
    QCOMPARE(prompts.lines(), QStringList{QStringLiteral(
                                  "親フォルダなし: 先にフォルダ管理からルートフォルダを作成してください。")});
    QVERIFY(store::get_all_folders().empty());
}

void SearchDialogTest::a_failing_step_reports_the_lines_done()
{
    gui::AppState state;
    gui::SearchDialog dialog(state, QStringLiteral("請求書"), m_work);
    {
        // The table is dropped only after the dialog has been built, so opening and searching
        // still work and the failure falls on storing the rule, after the subfolder was made. The
        // block ends the statement before the dialog uses the store again.
        store::Connection& db = store::get_connection();
        store::Statement drop(db, "DROP TABLE folder_keywords");
        drop.run();
    }
    Prompts prompts;
    dialog.create_button()->click();
    QCOMPARE(prompts.shown().size(), qsizetype(1));
    QCOMPARE(prompts.shown()[0].kind, gui::PromptKind::Critical);
    // The box starts with the line for the step that succeeded, and the error that follows names
    // the table, so the user learns how far the work got.
    QVERIFY(prompts.shown()[0].text.startsWith(QStringLiteral("サブフォルダ「請求書」を作成しました。\n")));
    QVERIFY(prompts.shown()[0].text.contains(QStringLiteral("folder_keywords")));
}

// The preview uses the listing's substring search (width forms and ASCII case folded, "%" and "_" as
// themselves); the rules are applied by routing's Unicode substring test. Each side is right for its
// job: do not align them.
void SearchDialogTest::preview_and_rules_match_differently_on_purpose()
{
    // As a LIKE pattern, "50%" would also match "500円", so these two mails tell a literal "%" from
    // a wildcard. The third has its subject in full-width capitals.
    const qint64 percent = add_mail(m_account, QStringLiteral("p1"), QStringLiteral("shop@sale.example"),
                                    QString(), QStringLiteral("50%オフ"));
    const qint64 wildcard = add_mail(m_account, QStringLiteral("p2"), QStringLiteral("shop@sale.example"),
                                     QString(), QStringLiteral("500円"));
    const qint64 wide = add_mail(m_account, QStringLiteral("p3"), QStringLiteral("shop@sale.example"),
                                 QString(), QStringLiteral("ＳＡＬＥのお知らせ"));
    // With this permission a re-sort puts mails from this sender into the parent folder, unless a
    // rule of one of its subfolders takes them.
    store::add_sender_to_folder(QStringLiteral("shop@sale.example"), QString(), m_work);
    gui::AppState state;
    {
        gui::SearchDialog dialog(state, QStringLiteral("50%"), m_work);
        QCOMPARE(dialog.result_count()->text(), QStringLiteral("1 件")); // "%" is itself, not a wildcard
        dialog.rule_box()->setCurrentIndex(dialog.rule_box()->findData(QStringLiteral("subject")));
        Prompts prompts;
        dialog.create_button()->click();
        const qint64 sub = store::get_subfolders(m_work).at(0).id;
        // Waiting is needed because the mail is moved by the re-sort, which ends after the click
        // has returned. Once this mail has arrived, the next line can check the other one, which
        // contains "50" but not "50%" and so stays in the parent.
        QTRY_COMPARE(store::get_mail(percent)->folder_id, std::optional<qint64>(sub));
        QCOMPARE(store::get_mail(wildcard)->folder_id, std::optional<qint64>(m_work));
    }
    gui::SearchDialog dialog(state, QStringLiteral("ｓａｌｅ"), m_work);
    // The search folds width forms as the rule does: ｓａｌｅ is sale, in every sender address here.
    QCOMPARE(dialog.result_count()->text(), QStringLiteral("3 件"));
    dialog.rule_box()->setCurrentIndex(dialog.rule_box()->findData(QStringLiteral("subject")));
    Prompts prompts;
    dialog.create_button()->click();
    // Index 1 is the subfolder just made; index 0 is the one for "50%". Keyword and subject are
    // both full width here, so what separates ｓａｌｅ from ＳＡＬＥ is their case.
    QTRY_COMPARE(store::get_mail(wide)->folder_id,
                 std::optional<qint64>(store::get_subfolders(m_work).at(1).id)); // the rule folds them
}

void SearchDialogTest::double_click_shows_the_mail_unread()
{
    gui::AppState state;
    gui::SearchDialog dialog(state, QStringLiteral("6月分"), std::nullopt);
    QString shown_title;
    // Has to be in place before open_result, because the detail dialog is answered while that call
    // is still running. The title is copied out there, as the dialog may be gone afterwards.
    DialogScript script([&](QDialog& shown) {
        if (qobject_cast<gui::MailDetailDialog*>(&shown) != nullptr)
            shown_title = shown.windowTitle();
        return int(QDialog::Accepted);
    });
    dialog.open_result(dialog.result_view()->model()->index(0, 0));
    QCOMPARE(shown_title, QStringLiteral("請求書 6月分"));
    // "6月分" finds only mail 4, the one just shown, so at(0) is that mail, and 0 means it still
    // counts as unread.
    QCOMPARE(store::get_mails({store::FOLDER_ALL, QStringLiteral("6月分"), {}, {}, {}}).at(0).is_read, 0);
}

void SearchDialogTest::every_control_has_an_accessible_name()
{
    gui::AppState state;
    // This text finds mails and ticks senders, so the lists have rows when the names are checked.
    // Comparing with an empty list makes a failure print the controls that lack a name.
    gui::SearchDialog dialog(state, QStringLiteral("@example.com"), std::nullopt);
    dialog.show();
    QCOMPARE(unnamed_controls(&dialog), QStringList());
}

void SearchDialogTest::the_window_opens_it_with_the_preset_parent()
{
    MainWindow w;
    // Filled by the script while the dialog is open, since the dialog cannot be asked after the
    // emit has returned.
    QString parent_choice;
    QString text;
    DialogScript script([&](QDialog& shown) {
        if (auto* search = qobject_cast<gui::SearchDialog*>(&shown)) {
            parent_choice = search->parent_box()->currentText();
            text = search->search_edit()->text();
        }
        return int(QDialog::Accepted);
    });
    // The signals are emitted directly in place of clicks. The sidebar passes a folder and no
    // text, so the parent is preset and the search field stays empty.
    Q_EMIT w.sidebar()->search_requested(QString(), m_hobby);
    QCOMPARE(parent_choice, QStringLiteral("📁 趣味"));
    QCOMPARE(text, QString());
    Q_EMIT w.mail_page()->list_column()->search_requested(QStringLiteral("請求書"), std::nullopt);
    // With no folder given, the choice falls on the first root folder. It differs from the earlier
    // "趣味", so a value left over from the first dialog would be noticed.
    QCOMPARE(parent_choice, QStringLiteral("📁 仕事"));
    QCOMPARE(text, QStringLiteral("請求書"));
}

QTEST_MAIN(SearchDialogTest)
#include "search_dialog_test.moc"
