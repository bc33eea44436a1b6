/*
 * Saves a chosen scope of the settings to a JSON file and adds the contents of such a file to the
 * stored settings. Both directions turn the scope into a selection first: an export into flags for
 * what to gather, an import into a list of allowed top-level sections. An import reads, checks the
 * version, filters and asks for confirmation before anything is changed. Failures end in a message
 * box, and the success text is built from the written document or from the import's own counts.
 */
#include "gui/menus/settings_transfer.h"

#include "gui/actions/settings_actions.h"
#include "gui/app_state.h"
#include "gui/common/ui_prompts.h"
#include "shell/settings.h"
#include "store/transfer.h"

#include <QDate>
#include <QStringList>
#include <QWidget>
#include <initializer_list>

namespace gui {

namespace {

using Json = nlohmann::ordered_json;

const QString JSON_FILTER = QStringLiteral("JSON ファイル (*.json)");

// What an export gathers. The first three go to store::export_settings, while looks is added to
// the document afterwards from the shell's settings.
struct ExportFlags
{
    bool accounts;
    bool whitelist;
    bool folders;
    bool looks; // the appearance and notification settings
};

ExportFlags flags_of(TransferScope scope)
{
    switch (scope) {
    case TransferScope::Folders:
        return {false, false, true, false};
    case TransferScope::Whitelist:
        return {false, true, false, false};
    case TransferScope::Accounts:
        return {true, false, false, false};
    case TransferScope::Appearance:
        return {false, false, false, true};
    case TransferScope::All:
        break;
    }
    // Reached for All, and also for a value outside the enumerators, so every path returns.
    return {true, true, true, true};
}

// The top-level sections that an import of the scope passes on, besides "version" and "exported_at".
QStringList allowed_sections(TransferScope scope)
{
    const QStringList folders{QStringLiteral("folders"), QStringLiteral("whitelist_folder_assignments"),
                              QStringLiteral("keyword_rules")};
    const QStringList whitelist{QStringLiteral("whitelist"), QStringLiteral("subject_keywords")};
    const QStringList looks{QStringLiteral("appearance"), QStringLiteral("notifications")};
    switch (scope) {
    case TransferScope::Folders:
        return folders;
    case TransferScope::Whitelist:
        return whitelist;
    case TransferScope::Accounts:
        return {QStringLiteral("accounts")};
    case TransferScope::Appearance:
        return looks;
    case TransferScope::All:
        break;
    }
    return folders + whitelist + looks + QStringList{QStringLiteral("accounts")};
}

// A missing key or a value that is not an array counts as 0, so a malformed section can be counted
// without an exception.
int list_size(const Json& document, const char* key)
{
    const auto it = document.find(key);
    return it != document.end() && it->is_array() ? static_cast<int>(it->size()) : 0;
}

// A section that is present but empty does not count: "folders": [] alone gives false.
bool has_entries(const Json& document, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (list_size(document, key) > 0)
            return true;
    }
    return false;
}

// The JSON number 1 (1 and 1.0 alike); not "1", not true.
bool is_version_one(const Json& document)
{
    const auto it = document.find("version");
    return it != document.end() && it->is_number() && *it == 1;
}

// Drops the other sections without a message, so a full export imported as Folders passes on only
// its three folder sections besides the version and export time. The document must be an object,
// because it.key() throws on the elements of an array; the caller checks that first.
Json sections_of(const Json& document, TransferScope scope)
{
    const QStringList allowed = allowed_sections(scope);
    Json kept = Json::object();
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (key == u"version" || key == u"exported_at" || allowed.contains(key))
            kept[it.key()] = it.value();
    }
    return kept;
}

// The lines follow the flags rather than the counts, so a chosen section with no entries still
// appears with 0.
QString export_message(const Json& document, const ExportFlags& flags, const QString& path)
{
    QStringList lines;
    if (flags.accounts)
        lines << QStringLiteral("  アカウント: %1 件").arg(list_size(document, "accounts"));
    if (flags.whitelist) {
        lines << QStringLiteral("  ホワイトリスト: %1 件").arg(list_size(document, "whitelist"));
        lines << QStringLiteral("  件名キーワード: %1 件").arg(list_size(document, "subject_keywords"));
    }
    if (flags.folders)
        lines << QStringLiteral("  フォルダ: %1 件").arg(list_size(document, "folders"));
    if (flags.looks)
        lines << QStringLiteral("  外観・通知の設定: あり");
    const QString note =
        flags.accounts ? QStringLiteral("\n※ パスワードはセキュリティ上含まれていません。") : QString();
    // One arg call fills all three places at once, so a percent sequence in the path is not taken
    // for a placeholder.
    return QStringLiteral("設定をエクスポートしました。\n\n%1%2\n\n%3").arg(lines.join(u'\n'), note, path);
}

// Unlike in the export text, a count of 0 gets no line. When nothing at all was added or read, a
// single line says that the items already existed.
QString import_message(const ImportResult& result, TransferScope scope)
{
    const store::ImportStats& stats = result.store;
    QStringList lines;
    if (stats.accounts > 0)
        lines << QStringLiteral("  アカウント: %1 件追加").arg(stats.accounts);
    if (stats.whitelist > 0)
        lines << QStringLiteral("  ホワイトリスト: %1 件追加").arg(stats.whitelist);
    if (stats.folders > 0)
        lines << QStringLiteral("  フォルダ: %1 件追加").arg(stats.folders);
    if (stats.keywords > 0)
        lines << QStringLiteral("  キーワードルール: %1 件追加").arg(stats.keywords);
    if (stats.subject_keywords > 0)
        lines << QStringLiteral("  件名キーワード: %1 件追加").arg(stats.subject_keywords);
    if (result.appearance)
        lines << QStringLiteral("  外観の設定: 読み込みました");
    if (result.notifications)
        lines << QStringLiteral("  通知の設定: 読み込みました");
    if (lines.isEmpty())
        lines << QStringLiteral("  追加された項目はありません（既に存在）");
    QString message =
        QStringLiteral("【%1】インポートが完了しました。\n\n%2").arg(scope_label(scope), lines.join(u'\n'));
    // The reminder follows the number of added accounts and not the scope: an import of All that
    // adds no account goes without it, as there is no password to enter again.
    if (stats.accounts > 0)
        message += QStringLiteral("\n\n⚠ アカウントのパスワードは含まれていません。\n設定 > "
                                  "アカウント管理から再設定してください。");
    return message;
}

} // namespace

QString scope_word(TransferScope scope)
{
    switch (scope) {
    case TransferScope::Folders:
        return QStringLiteral("folders");
    case TransferScope::Whitelist:
        return QStringLiteral("whitelist");
    case TransferScope::Accounts:
        return QStringLiteral("accounts");
    case TransferScope::Appearance:
        return QStringLiteral("appearance");
    case TransferScope::All:
        break;
    }
    return QStringLiteral("all");
}

QString scope_label(TransferScope scope)
{
    switch (scope) {
    case TransferScope::Folders:
        return QStringLiteral("フォルダ設定");
    case TransferScope::Whitelist:
        return QStringLiteral("ホワイトリスト設定");
    case TransferScope::Accounts:
        return QStringLiteral("メール設定");
    case TransferScope::Appearance:
        return QStringLiteral("外観・通知設定");
    case TransferScope::All:
        break;
    }
    return QStringLiteral("一括");
}

// A dismissed path box ends quietly. Gathering the settings and writing the file share one try
// block, so a failure in either gives the same error box and no success message.
void export_settings_file(QWidget* parent, TransferScope scope)
{
    const QString name =
        QStringLiteral("tsugumipost_%1_%2.json")
            .arg(scope_word(scope), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const auto path =
        ask_save_path(parent, QStringLiteral("設定のエクスポート先"), documents_file(name), JSON_FILTER);
    if (!path)
        return;
    const ExportFlags flags = flags_of(scope);
    Json document;
    try {
        document = store::export_settings(flags.accounts, flags.whitelist, flags.folders);
        if (flags.looks) {
            // Read as the window uses them: a hand-edited value it cannot use travels as its default.
            document["appearance"] = shell::load_appearance_settings().to_section();
            document["notifications"] = shell::load_notification_settings().to_section();
        }
        store::write_settings_file(*path, document);
    } catch (const std::exception& e) {
        show_critical(parent, QStringLiteral("エラー"),
                      QStringLiteral("エクスポートに失敗しました:\n") + error_text(e));
        return;
    }
    show_information(parent, QStringLiteral("エクスポート完了"), export_message(document, flags, *path));
}

void import_settings_file(QWidget* parent, AppState& state, TransferScope scope)
{
    const auto path = ask_open_path(parent, QStringLiteral("設定ファイルを選択"), JSON_FILTER);
    if (!path)
        return;
    Json document;
    try {
        document = store::read_settings_file(*path);
    } catch (const std::exception& e) {
        show_critical(parent, QStringLiteral("読み込みエラー"),
                      QStringLiteral("ファイルを読み込めませんでした:\n") + error_text(e));
        return;
    }
    // The object check comes first, since a JSON file may equally hold an array or a bare value,
    // and sections_of needs an object.
    if (!document.is_object() || !is_version_one(document)) {
        show_warning(parent, QStringLiteral("非対応ファイル"),
                     QStringLiteral("このファイルはサポートされていないバージョンの設定ファイルです。"));
        return;
    }
    const Json data = sections_of(document, scope);
    // The last point at which the user can back out; nothing has been changed so far.
    if (!ask_yes_no(parent, QStringLiteral("インポート確認"),
                    QStringLiteral("【%"
                                   "1】をインポートします。\n既存のデータは保持したまま、不足分のみ追加されま"
                                   "す。\n\n続行しますか？")
                        .arg(scope_label(scope))))
        return;

    // Accounts alone change nothing that routing reads, and re-sorting would undo the user's manual moves.
    const bool resort =
        has_entries(data, {"whitelist", "folders", "whitelist_folder_assignments", "keyword_rules"});
    // The re-sort runs off the GUI thread; its failure is reported on its own once it has ended.
    const auto sorted = [parent](int, const QString& error) {
        if (!error.isEmpty())
            show_error(parent, QStringLiteral("振り分けに失敗しました:\n") + error);
    };
    // `sorted` captures the window, so the window is also handed over as the context for the later
    // report; without one the app state takes its place. The cast gives both arms of the
    // conditional one type.
    QObject* context = parent != nullptr ? static_cast<QObject*>(parent) : &state;
    ImportResult stats;
    try {
        stats = gui::import_settings(state, data, resort, context, sorted);
    } catch (const std::exception& e) {
        show_critical(parent, QStringLiteral("エラー"),
                      QStringLiteral("インポートに失敗しました:\n") + error_text(e));
        return;
    }
    show_information(parent, QStringLiteral("インポート完了"), import_message(stats, scope));
}

} // namespace gui
