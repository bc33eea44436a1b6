/*
 * Exports settings to JSON files and imports them again through the menu bar, then compares
 * prompts, file contents and database row counts. Each test starts in its own data directory; one
 * that needs an empty installation drops that directory and creates a local DataDir, while the
 * files in m_files remain. trigger() runs a menu entry with answers queued beforehand,
 * import_file() wraps a whole import and returns its prompt lines, and count() reads the store. A
 * completed import shows three prompts in this order: file choice, confirmation, result.
 */
#include "gui_fixture.h"
#include "shell/settings.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/transfer.h"
#include "support/keyring_probe.h"
#include "support/nested_json.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace gui_test;
using nlohmann::ordered_json;

// The settings export and import of the menu bar, over a real data directory per test.
class SettingsTransferTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    // Several tests have already dropped the directory themselves; resetting an empty pointer does
    // nothing.
    void cleanup() { m_data.reset(); }

    void export_proposes_a_dated_name_in_documents_and_reports_the_sections();
    void export_failure_is_reported_and_cancel_does_nothing();
    void each_import_scope_adds_only_its_sections();
    void unsupported_or_unreadable_files_change_nothing();
    void a_second_import_adds_nothing();
    void a_folder_without_name_rolls_everything_back();
    void exported_settings_survive_an_import_into_an_empty_installation();
    void keywords_and_the_look_travel_with_their_scopes();
    void a_file_without_keywords_or_look_imports_as_before();
    void resort_failure_after_a_good_import_is_reported_on_its_own();
    void only_imports_with_routing_input_resort_mail();

private:
    std::unique_ptr<DataDir> m_data;
    // It belongs to the test object and so lasts for the whole run. Names such as all.json are
    // used by more than one test, and each writes its own contents before reading.
    QTemporaryDir m_files; // outside every data directory, so files outlive them
};

namespace {

// FOLDERS, WHITELIST and APPEARANCE name an entry in both the export and the import submenu, and
// the submenu given to trigger() tells them apart. The entry for everything has a separate label
// for each direction.
const QString ALL_EXPORT = QStringLiteral("一括エクスポート...");
const QString ALL_IMPORT = QStringLiteral("一括インポート...");
const QString FOLDERS = QStringLiteral("フォルダ設定のみ...");
const QString WHITELIST = QStringLiteral("ホワイトリスト設定のみ...");
const QString ACCOUNTS = QStringLiteral("メール設定のみ...");
const QString APPEARANCE = QStringLiteral("外観・通知設定のみ...");

// Queue the answers before calling this, since the prompts come up while the action runs. A failed
// QVERIFY2 leaves only this helper: the failure is recorded and the null action is not used, but
// the calling test goes on.
void trigger(MainWindow& w, const QString& submenu, const QString& entry)
{
    QAction* action = menu_entry(w.menuBar(), {QStringLiteral("設定"), submenu, entry});
    QVERIFY2(action != nullptr, qPrintable(entry));
    action->trigger();
}

// Imports the file through the menu entry of the scope, confirming the question.
QStringList import_file(const QString& entry, const QString& path)
{
    // Window and prompts live only for this call, so a test that has to wait for something after
    // the import drives the window itself.
    MainWindow w;
    Prompts prompts;
    // Answers are taken in the order they are queued: the path for the file dialog, then the
    // consent to the question.
    prompts.answer(path);
    prompts.answer(QStringLiteral("yes"));
    trigger(w, QStringLiteral("インポート"), entry);
    return prompts.lines();
}

// An account, two whitelist entries (one assigned to the root folder), a root folder with a subfolder
// and a rule on the subfolder.
void fill_source()
{
    // Later checks depend on these amounts: one account, two whitelist entries, two folders, one
    // keyword rule and one assignment. Changing them means changing the expected messages and
    // counts too.
    add_account(QStringLiteral("me@example.jp"), QStringLiteral("#D94A4A"), 30);
    // The result is dereferenced unchecked, because the assignment below needs the id of this
    // entry.
    const qint64 boss = *store::add_whitelist(QStringLiteral("boss@example.jp"), QStringLiteral("上司"));
    store::add_whitelist(QStringLiteral("@example.com"));
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    const qint64 quotes = store::create_folder(QStringLiteral("見積"), work);
    store::assign_whitelist_to_folder(boss, work);
    store::add_keyword_rule(quotes, QStringLiteral("見積書"));
}

// Reads the first column of the first row, so the statement must return at least one row. A
// count(*) without grouping does so even for an empty table.
qint64 count(const char* sql)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, sql);
    query.step();
    return query.int64(0);
}

void write_file(const QString& path, const QByteArray& bytes)
{
    // The file is closed when this object goes out of scope, so the bytes are written out before
    // the caller starts an import. Truncating matters where one path is reused with shorter
    // contents.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The scope word goes in front of the date: "all" on 10 May 2024 gives
// tsugumipost_all_20240510.json in the documents directory.
QString today_name(const QString& scope)
{
    return gui::documents_file(QStringLiteral("tsugumipost_%1_%2.json")
                                   .arg(scope, QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
}

// Two exports differ in their time stamp even when the settings are equal. The parameter is a
// copy, so the caller's document keeps its stamp.
ordered_json without_stamp(ordered_json document)
{
    document.erase("exported_at");
    return document;
}

} // namespace

// Exports the folders and then everything in one window. Each export shows a save dialog and a
// report, so prompts 0 and 2 carry the proposed names and 1 and 3 the reports.
void SettingsTransferTest::export_proposes_a_dated_name_in_documents_and_reports_the_sections()
{
    fill_source();
    MainWindow w;
    const QString folders_path = m_files.filePath(QStringLiteral("folders.json"));
    const QString all_path = m_files.filePath(QStringLiteral("all.json"));
    Prompts prompts;
    prompts.answer(folders_path);
    trigger(w, QStringLiteral("エクスポート"), FOLDERS);
    prompts.answer(all_path);
    trigger(w, QStringLiteral("エクスポート"), ALL_EXPORT);

    QCOMPARE(prompts.shown().size(), 4);
    QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::SaveFile);
    QCOMPARE(prompts.shown().at(0).title, QStringLiteral("設定のエクスポート先"));
    QCOMPARE(prompts.shown().at(0).text, today_name(QStringLiteral("folders")));
    QCOMPARE(prompts.shown().at(2).text, today_name(QStringLiteral("all")));
    // The report counts only the folders, although the file also holds assignments and keyword
    // rules, as the key check below shows.
    QCOMPARE(prompts.lines().at(1), QStringLiteral("エクスポート完了: 設定をエクスポートしました。\n\n"
                                                   "  フォルダ: 2 件\n\n") +
                                        folders_path);
    // The note about passwords belongs to the export that contains accounts; the folder report
    // above has none.
    QCOMPARE(prompts.lines().at(3),
             QStringLiteral("エクスポート完了: 設定をエクスポートしました。\n\n"
                            "  アカウント: 1 件\n  ホワイトリスト: 2 件\n  件名キーワード: 0 件\n"
                            "  フォルダ: 2 件\n  外観・通知の設定: あり\n"
                            "※ パスワードはセキュリティ上含まれていません。\n\n") +
                 all_path);

    // ordered_json keeps the keys in file order, so the comparison covers the order of the
    // sections as well as their presence.
    const ordered_json folders = store::read_settings_file(folders_path);
    std::vector<std::string> keys;
    for (auto it = folders.begin(); it != folders.end(); ++it)
        keys.push_back(it.key());
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    QCOMPARE(keys, (std::vector<std::string>{"version", "exported_at", "folders",
                                             "whitelist_folder_assignments", "keyword_rules"}));
    QVERIFY(!QFile::exists(all_path + QStringLiteral(".tmp"))); // no temporary file left beside it
}

void SettingsTransferTest::export_failure_is_reported_and_cancel_does_nothing()
{
    MainWindow w;
    Prompts prompts;
    // No value stands for a cancelled dialog. One prompt in total then means that neither a report
    // nor an error followed.
    prompts.answer(std::nullopt);
    trigger(w, QStringLiteral("エクスポート"), ALL_EXPORT);
    QCOMPARE(prompts.shown().size(), 1);

    prompts.answer(m_files.filePath(QStringLiteral("no/such/dir/x.json")));
    trigger(w, QStringLiteral("エクスポート"), WHITELIST);
    // The list keeps growing: one prompt from the cancelled export plus a dialog and an error from
    // this one, so the error has index 2.
    QCOMPARE(prompts.shown().size(), 3);
    QVERIFY2(prompts.lines().at(2).startsWith(QStringLiteral("エラー: エクスポートに失敗しました:\n")),
             qPrintable(prompts.lines().at(2)));
}

// Imports the same full file once per scope, each time into an empty installation, and checks the
// message as well as the number of rows in five tables.
void SettingsTransferTest::each_import_scope_adds_only_its_sections()
{
    fill_source();
    const QString path = m_files.filePath(QStringLiteral("full.json"));
    store::write_settings_file(path, store::export_settings());
    // The file is all that is carried over; the filled store is dropped before the first empty one
    // is created.
    m_data.reset();

    // Expected only in the two cases that add an account.
    const QString reminder = QStringLiteral("\n\n⚠ アカウントのパスワードは含まれていません。\n"
                                            "設定 > アカウント管理から再設定してください。");
    const struct
    {
        QString entry;
        QString message;
        // An assignment joins a whitelist entry to a folder. Only the import of everything brings
        // both ends, so it alone ends with one; the folder import brings the keyword rule but
        // leaves no assignment.
        qint64 accounts, whitelist, folders, rules, assignments;
    } cases[] = {
        {ALL_IMPORT,
         QStringLiteral(
             "【一括】インポートが完了しました。\n\n  アカウント: 1 件追加\n  ホワイトリスト: 2 件追加\n"
             "  フォルダ: 2 件追加\n  キーワードルール: 1 件追加") +
             reminder,
         1, 2, 2, 1, 1},
        {FOLDERS,
         QStringLiteral("【フォルダ設定】インポートが完了しました。\n\n  フォルダ: 2 件追加\n  "
                        "キーワードルール: 1 件追加"),
         0, 0, 2, 1, 0},
        {WHITELIST,
         QStringLiteral("【ホワイトリスト設定】インポートが完了しました。\n\n  ホワイトリスト: 2 件追加"), 0,
         2, 0, 0, 0},
        {ACCOUNTS,
         QStringLiteral("【メール設定】インポートが完了しました。\n\n  アカウント: 1 件追加") + reminder, 1,
         0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Built anew in each round and removed at its end, so every count starts from zero and
        // cannot include rows of the previous case.
        DataDir fresh;
        const QStringList lines = import_file(c.entry, path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("設定ファイルを選択: JSON ファイル (*.json)"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("インポート確認: 【")));
        QCOMPARE(lines.at(2), QStringLiteral("インポート完了: ") + c.message);
        QCOMPARE(count("SELECT count(*) FROM mail_accounts"), c.accounts);
        QCOMPARE(count("SELECT count(*) FROM whitelist"), c.whitelist);
        QCOMPARE(count("SELECT count(*) FROM folders"), c.folders);
        QCOMPARE(count("SELECT count(*) FROM folder_keywords"), c.rules);
        QCOMPARE(count("SELECT count(*) FROM whitelist_folders"), c.assignments);
    }
}

// Covers two kinds of refusal. Well-formed JSON is unsupported if its version is 2, a string, a
// boolean or absent, or if its root is an array. Cut-off JSON, invalid UTF-8 and extreme nesting
// count as unreadable.
void SettingsTransferTest::unsupported_or_unreadable_files_change_nothing()
{
    const QString unsupported =
        QStringLiteral("非対応ファイル: このファイルはサポートされていないバージョンの設定ファイルです。");
    const struct
    {
        QByteArray contents;
        QString shown; // the second prompt; empty: it starts with "読み込みエラー"
    } cases[] = {
        {R"({"version": 2, "whitelist": [{"address": "a@example.jp"}]})", unsupported},
        {R"([{"version": 1}])", unsupported},
        {R"({"version": "1", "whitelist": [{"address": "a@example.jp"}]})", unsupported},
        {R"({"version": true, "whitelist": [{"address": "a@example.jp"}]})", unsupported},
        {R"({"whitelist": [{"address": "a@example.jp"}]})", unsupported},
        {R"({"version": 1, "whitelist": [)", QString()},
        {"\xFF\xFE{\"version\": 1}", QString()},
        // Deep enough to exhaust the stack once parsed: refused unparsed.
        {R"({"version": 1, "whitelist": [{"address": "a@example.jp"}], "folders": )" +
             test_support::nested_json("ao", 100'000) + "}",
         QStringLiteral(
             "読み込みエラー: ファイルを読み込めませんでした:\n設定ファイルの形式が正しくありません")},
    };
    const QString path = m_files.filePath(QStringLiteral("odd.json"));
    for (const auto& c : cases) {
        write_file(path, c.contents);
        MainWindow w;
        Prompts prompts;
        prompts.answer(path);
        // Queued although a refused file does not get as far as the question. Should one get
        // there, the import would go ahead and the prompt or row count would show it.
        prompts.answer(QStringLiteral("yes"));
        trigger(w, QStringLiteral("インポート"), ALL_IMPORT);
        // The file dialog and the refusal, with no confirmation in between.
        QCOMPARE(prompts.lines().size(), 2);
        if (c.shown.isEmpty())
            QVERIFY2(prompts.lines().at(1).startsWith(
                         QStringLiteral("読み込みエラー: ファイルを読み込めませんでした:\n")),
                     qPrintable(prompts.lines().at(1)));
        else
            QCOMPARE(prompts.lines().at(1), c.shown);
        // The versioned samples mostly carry a whitelist entry, so a file that was accepted by
        // mistake would leave a row here.
        QCOMPARE(count("SELECT count(*) FROM whitelist"), 0);
    }

    // A byte-order mark in front and 1.0 for the version are still a version-1 file.
    write_file(path, "\xEF\xBB\xBF{\"version\": 1.0, \"whitelist\": [{\"address\": \"a@example.jp\"}]}");
    // This import runs in the store that the loop has left without whitelist entries, so the
    // address counts as added.
    QCOMPARE(import_file(WHITELIST, path).last(),
             QStringLiteral("インポート完了: 【ホワイトリスト設定】インポートが完了しました。\n\n  "
                            "ホワイトリスト: 1 件追加"));
}

// Imports into the very store the file was exported from, so each entry meets its own equal and
// the message reports nothing added.
void SettingsTransferTest::a_second_import_adds_nothing()
{
    fill_source();
    const QString path = m_files.filePath(QStringLiteral("own.json"));
    store::write_settings_file(path, store::export_settings());
    QCOMPARE(import_file(ALL_IMPORT, path).last(),
             QStringLiteral("インポート完了: 【一括】インポートが完了しました。\n\n  "
                            "追加された項目はありません（既に存在）"));
}

// The only folder in the file has an id but no name. The valid account and whitelist entry beside
// it must not remain once the import has failed on that folder.
void SettingsTransferTest::a_folder_without_name_rolls_everything_back()
{
    // The time in the address makes it new for each run, so the keyring lookup at the end cannot
    // hit an entry from an earlier one.
    const QString email = QStringLiteral("rollback-%1@example.jp").arg(QDateTime::currentMSecsSinceEpoch());
    const QString path = m_files.filePath(QStringLiteral("broken.json"));
    write_file(path, QStringLiteral(
                         R"({"version": 1, "accounts": [{"email": "%1", "imap_host": "imap.example.jp"}],)"
                         R"( "whitelist": [{"address": "a@example.jp"}], "folders": [{"id": 1}]})")
                         .arg(email)
                         .toUtf8());
    // The failure comes after the confirmation, so there are still three prompts, with an error in
    // place of the result.
    const QStringList lines = import_file(ALL_IMPORT, path);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("エラー: インポートに失敗しました:\n")),
             qPrintable(lines.at(2)));
    QCOMPARE(count("SELECT count(*) FROM mail_accounts"), 0);
    QCOMPARE(count("SELECT count(*) FROM whitelist"), 0);
    QCOMPARE(count("SELECT count(*) FROM folders"), 0);
    // A database rollback does not reach the keyring, so its state is checked separately.
    QCOMPARE(test_support::keyring_lookup(email), std::nullopt);
}

// Exports, imports into an empty store and exports again. Equal documents mean that nothing a full
// export holds was lost or changed on the way.
void SettingsTransferTest::exported_settings_survive_an_import_into_an_empty_installation()
{
    fill_source();
    const QString first = m_files.filePath(QStringLiteral("first.json"));
    const QString second = m_files.filePath(QStringLiteral("second.json"));
    {
        // The block ends the window before the data directory it works on is dropped.
        MainWindow w;
        Prompts prompts;
        prompts.answer(first);
        trigger(w, QStringLiteral("エクスポート"), ALL_EXPORT);
    }
    m_data.reset();
    // Created after the first directory has gone and destroyed when the test returns, so the
    // import and the second export both work on this one.
    DataDir fresh;
    // The returned lines are not looked at: an import that failed would make the second export
    // differ from the first.
    import_file(ALL_IMPORT, first);
    {
        MainWindow w;
        Prompts prompts;
        prompts.answer(second);
        trigger(w, QStringLiteral("エクスポート"), ALL_EXPORT);
    }
    QCOMPARE(without_stamp(store::read_settings_file(second)),
             without_stamp(store::read_settings_file(first)));
}

// Prepares one file with everything and one with only the look, then imports them through
// different scopes to see which sections each scope takes.
void SettingsTransferTest::keywords_and_the_look_travel_with_their_scopes()
{
    store::add_subject_keyword(QStringLiteral("請求書"));
    store::add_whitelist(QStringLiteral("boss@example.jp"));
    // These values and those in notify must differ from what a new data directory loads. The
    // whitelist case expects both comparisons to be false, which would fail if the values were the
    // defaults.
    shell::AppearanceSettings look;
    look.theme = QStringLiteral("dark");
    look.accent_color = QStringLiteral("#D94A4A");
    look.list_density = QStringLiteral("compact");
    look.body_font_size = 12;
    shell::save(look);
    shell::NotificationSettings notify;
    notify.notify_sound = false;
    notify.close_to_tray = false;
    shell::save(notify);
    const QString all = m_files.filePath(QStringLiteral("all.json"));
    const QString looks = m_files.filePath(QStringLiteral("looks.json"));
    {
        MainWindow w;
        Prompts prompts;
        prompts.answer(all);
        trigger(w, QStringLiteral("エクスポート"), ALL_EXPORT);
        prompts.answer(looks);
        trigger(w, QStringLiteral("エクスポート"), APPEARANCE);
        // The appearance export is the second one in this window, so its dialog is prompt 2 and
        // its report prompt 3.
        QCOMPARE(prompts.shown().at(2).text, today_name(QStringLiteral("appearance")));
        QCOMPARE(prompts.lines().at(3), QStringLiteral("エクスポート完了: 設定をエクスポートしました。\n\n"
                                                       "  外観・通知の設定: あり\n\n") +
                                            looks);
    }
    const ordered_json document = store::read_settings_file(looks);
    std::vector<std::string> keys;
    for (auto it = document.begin(); it != document.end(); ++it)
        keys.push_back(it.key());
    // One scope writes two sections: the look and the notification settings travel together.
    QCOMPARE(keys, (std::vector<std::string>{"version", "exported_at", "appearance", "notifications"}));
    m_data.reset();

    const struct
    {
        QString entry;
        QString file;
        QString added; // the lines of the import message
        qint64 keywords, whitelist;
        bool look; // the look and the notification settings came along
    } cases[] = {
        {ALL_IMPORT, all,
         QStringLiteral("  ホワイトリスト: 1 件追加\n  件名キーワード: 1 件追加\n"
                        "  外観の設定: 読み込みました\n  通知の設定: 読み込みました"),
         1, 1, true},
        {WHITELIST, all, QStringLiteral("  ホワイトリスト: 1 件追加\n  件名キーワード: 1 件追加"), 1, 1,
         false},
        {APPEARANCE, all, QStringLiteral("  外観の設定: 読み込みました\n  通知の設定: 読み込みました"), 0, 0,
         true},
        {ALL_IMPORT, looks, QStringLiteral("  外観の設定: 読み込みました\n  通知の設定: 読み込みました"), 0,
         0, true},
    };
    for (const auto& c : cases) {
        DataDir fresh;
        const QStringList lines = import_file(c.entry, c.file);
        QCOMPARE(lines.size(), 3);
        // The start of the message names the scope and is left out of the comparison; the ending
        // must match exactly, so an extra line for another section would fail.
        QVERIFY2(lines.at(2).endsWith(QStringLiteral("インポートが完了しました。\n\n") + c.added),
                 qPrintable(lines.at(2)));
        QCOMPARE(count("SELECT count(*) FROM subject_keywords"), c.keywords);
        QCOMPARE(count("SELECT count(*) FROM whitelist"), c.whitelist);
        // The inner comparison gives a bool that is checked against the expectation, so a case
        // with look set to false demands that the settings differ from the exported ones.
        QCOMPARE(shell::load_appearance_settings() == look, c.look);
        QCOMPARE(shell::load_notification_settings() == notify, c.look);
    }
}

void SettingsTransferTest::a_file_without_keywords_or_look_imports_as_before()
{
    // As an earlier build wrote it: no "subject_keywords", "appearance" or "notifications".
    const QString path = m_files.filePath(QStringLiteral("old.json"));
    write_file(path, R"({"version": 1, "exported_at": "2024-05-10T09:30:00",
        "accounts": [{"email": "me@example.jp", "imap_host": "imap.example.jp"}],
        "whitelist": [{"address": "boss@example.jp", "display_name": ""}],
        "folders": [], "whitelist_folder_assignments": [], "keyword_rules": []})");
    // Taken before the import, as the comparison afterwards needs the untouched state.
    const shell::Settings config_before = shell::load();
    QCOMPARE(import_file(ALL_IMPORT, path).last(),
             QStringLiteral("インポート完了: 【一括】インポートが完了しました。\n\n"
                            "  アカウント: 1 件追加\n  ホワイトリスト: 1 件追加\n\n"
                            "⚠ アカウントのパスワードは含まれていません。\n"
                            "設定 > アカウント管理から再設定してください。"));
    QCOMPARE(count("SELECT count(*) FROM subject_keywords"), 0);
    QVERIFY(shell::load() == config_before); // the look and the notifications stay as they were

    // A look section that is no object is refused before anything is added.
    write_file(path, R"({"version": 1, "whitelist": [{"address": "new@example.jp"}], "appearance": "dark"})");
    const QStringList lines = import_file(ALL_IMPORT, path);
    QVERIFY2(lines.last().startsWith(QStringLiteral("エラー: インポートに失敗しました:\n")),
             qPrintable(lines.last()));
    QCOMPARE(count("SELECT count(*) FROM whitelist WHERE address = 'new@example.jp'"), 0);
}

// Storing an import and re-sorting the mail afterwards are separate steps. The second one is made
// to fail here, and the first must still be reported as a success and stay in the store.
void SettingsTransferTest::resort_failure_after_a_good_import_is_reported_on_its_own()
{
    // A stored mail from the sender the file assigns to a folder is required: without one the
    // re-sort would have nothing to move, and the trigger below would not fire.
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@example.jp"), QString(),
             QStringLiteral("件名"));
    {
        // Any move of stored mail fails, as on a store that breaks between the import and the re-sort.
        store::Connection& db = store::get_connection();
        // The trigger concerns updates of received_mails only, so the import can still insert its
        // whitelist entry, folder and assignment.
        db.exec("CREATE TRIGGER no_moves BEFORE UPDATE ON received_mails"
                " BEGIN SELECT RAISE(ABORT, 'moves refused'); END");
    }
    const QString path = m_files.filePath(QStringLiteral("routing.json"));
    // The id 7 ties the assignment to the folder within the file.
    write_file(path, R"({"version": 1, "whitelist": [{"address": "boss@example.jp"}],
        "folders": [{"id": 7, "name": "上司", "parent_id": null}],
        "whitelist_folder_assignments": [{"whitelist_address": "boss@example.jp", "folder_id": 7}]})");

    // Not done through import_file(), which destroys the window on return, while the report of the
    // re-sort still has to arrive in this one.
    MainWindow w;
    Prompts prompts;
    prompts.answer(path);
    prompts.answer(QStringLiteral("yes"));
    trigger(w, QStringLiteral("インポート"), ALL_IMPORT);
    // Runs the event loop until the fourth prompt has appeared or the time limit is reached; a
    // plain comparison could come too early.
    QTRY_COMPARE(prompts.lines().size(), 4); // the re-sort's failure comes when it has ended
    QCOMPARE(prompts.lines().at(2), QStringLiteral("インポート完了: 【一括】インポートが完了しました。\n\n"
                                                   "  ホワイトリスト: 1 件追加\n  フォルダ: 1 件追加"));
    QVERIFY2(prompts.lines().at(3).startsWith(QStringLiteral("エラー: 振り分けに失敗しました:\n")),
             qPrintable(prompts.lines().at(3)));
    // The text raised by the trigger has to reach the user, which also shows that this failure and
    // no other was reported.
    QVERIFY2(prompts.lines().at(3).contains(QStringLiteral("moves refused")),
             qPrintable(prompts.lines().at(3)));
    // The import landed and the sidebar shows it.
    const QStringList rows = tree_texts(w.sidebar()->tree());
    // Only the start of the row is compared, so whatever may follow the folder name does not
    // matter.
    QVERIFY2(std::any_of(rows.begin(), rows.end(),
                         [](const QString& row) { return row.startsWith(QStringLiteral("📁 上司")); }),
             qPrintable(rows.join(u'|')));
}

// Uses a mail that a re-sort would visibly move, so its folder tells whether one took place: an
// account import must leave it alone, while a whitelist import puts it back.
void SettingsTransferTest::only_imports_with_routing_input_resort_mail()
{
    // The mail's sender is assigned to a folder, yet the user has moved the mail out of it by hand.
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 boss = *store::add_whitelist(QStringLiteral("boss@example.jp"));
    const qint64 folder = store::create_folder(QStringLiteral("上司"));
    store::assign_whitelist_to_folder(boss, folder);
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("boss@example.jp"), QString(),
                                 QStringLiteral("件名"));
    const QString path = m_files.filePath(QStringLiteral("mixed.json"));
    // One file serves both cases, as each scope finds something new in it: an account for the
    // first, a whitelist entry for the second.
    write_file(path,
               R"({"version": 1, "accounts": [{"email": "other@example.jp", "imap_host": "imap.example.jp"}],
        "whitelist": [{"address": "new@example.jp"}]})");

    const struct
    {
        QString entry;
        bool resorted;
    } cases[] = {{ACCOUNTS, false}, {WHITELIST, true}};
    for (const auto& c : cases) {
        // Both cases share one store, so the mail is taken out of its folder again before each
        // import.
        store::update_mail_folder(mail, std::nullopt);
        import_file(c.entry, path);
        // There is only one mail, so the result is 0 or 1. The address the whitelist import adds
        // is not its sender; the mail still returns to its folder, so the re-sort is not limited
        // to mail from new entries.
        const qint64 placed = count("SELECT count(*) FROM received_mails WHERE folder_id IS NOT NULL");
        QCOMPARE(placed, c.resorted ? 1 : 0);
    }
}

// As this class is also declared in a source file, its generated code is included right after
// main().
QTEST_MAIN(SettingsTransferTest)
#include "settings_transfer_test.moc"
