#include "store/transfer.h"

#include "shell/json_nesting.h"
#include "store/accounts.h"
#include "store/csv.h"
#include "store/schema.h"
#include "store/screened_uids.h"
#include "store/sender_entry.h"
#include "store/store_error.h"
#include "store/text.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

namespace store {

namespace {

using Json = nlohmann::ordered_json;

QString qtext(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The member `key` of an object, or nullptr when it is missing (or `object` is no object).
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An optional member: missing and null both mean "use the default", so nullptr for either.
const Json* optional_member(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

const Json* string_member(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_string() ? value : nullptr;
}

std::optional<qint64> integer_member(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value->get<qint64>();
}

// A data section as a list of objects to walk; missing or null counts as empty.
const Json& section(const Json& data, const char* key)
{
    static const Json EMPTY = Json::array();
    const Json* value = member(data, key);
    if (!value || value->is_null())
        return EMPTY;
    if (!value->is_array())
        throw StoreError(
            QStringLiteral("設定ファイルの「%1」が一覧になっていません").arg(QLatin1String(key)));
    return *value;
}

[[noreturn]] void malformed(const QString& what)
{
    throw StoreError(QStringLiteral("設定ファイルが不正です: %1").arg(what));
}

Json export_accounts(Connection& db)
{
    Json list = Json::array();
    Statement query(db, "SELECT email, imap_host, imap_port, use_ssl, color, check_interval, auth_method"
                        " FROM mail_accounts ORDER BY id");
    while (query.step()) {
        Json account;
        account["email"] = utf8(query.text(0));
        account["imap_host"] = utf8(query.text(1));
        account["imap_port"] = query.int64(2);
        account["use_ssl"] = query.int64(3) != 0;
        account["color"] = utf8(query.text(4));
        account["check_interval"] = query.int64(5);
        // The method alone: its tokens stay in the credential store, and an imported account signs in anew.
        if (auth_method_from_name(query.text(6)) == AuthMethod::OAuth2)
            account["auth_method"] = utf8(auth_method_name(AuthMethod::OAuth2));
        list.push_back(std::move(account));
    }
    return list;
}

Json export_whitelist(Connection& db)
{
    Json list = Json::array();
    Statement query(db, "SELECT address, display_name FROM whitelist ORDER BY address");
    while (query.step()) {
        Json entry;
        entry["address"] = utf8(query.text(0));
        entry["display_name"] = utf8(query.text(1)); // null is written as empty text
        list.push_back(std::move(entry));
    }
    return list;
}

Json export_subject_keywords(Connection& db)
{
    Json list = Json::array();
    Statement query(db, "SELECT keyword FROM subject_keywords ORDER BY created_at, id");
    while (query.step()) {
        Json entry;
        entry["keyword"] = utf8(query.text(0));
        list.push_back(std::move(entry));
    }
    return list;
}

void export_folders(Connection& db, Json& document)
{
    Json folders = Json::array();
    {
        Statement query(db, "SELECT id, name, parent_id, sort_order, is_muted FROM folders ORDER BY id");
        while (query.step()) {
            Json folder;
            folder["id"] = query.int64(0);
            folder["name"] = utf8(query.text(1));
            const std::optional<qint64> parent = query.optional_int64(2);
            folder["parent_id"] = parent ? Json(*parent) : Json(nullptr);
            folder["sort_order"] = query.int64(3);
            folder["is_muted"] = query.int64(4) != 0;
            folders.push_back(std::move(folder));
        }
    }
    Json assignments = Json::array();
    {
        Statement query(db, "SELECT w.address, wf.folder_id FROM whitelist_folders wf"
                            " JOIN whitelist w ON w.id = wf.whitelist_id ORDER BY wf.whitelist_id");
        while (query.step()) {
            Json assignment;
            assignment["whitelist_address"] = utf8(query.text(0));
            assignment["folder_id"] = query.int64(1);
            assignments.push_back(std::move(assignment));
        }
    }
    Json rules = Json::array();
    {
        Statement query(db, "SELECT subfolder_id, keyword, match_field FROM folder_keywords ORDER BY id");
        while (query.step()) {
            Json rule;
            rule["folder_id"] = query.int64(0);
            rule["keyword"] = utf8(query.text(1));
            rule["match_field"] = utf8(query.text(2));
            rules.push_back(std::move(rule));
        }
    }
    document["folders"] = std::move(folders);
    document["whitelist_folder_assignments"] = std::move(assignments);
    document["keyword_rules"] = std::move(rules);
}

// Everything one import needs: its connection, the timestamp of all it creates, and the map from the
// exporting database's folder ids to ids here.
struct Importer
{
    Connection& db;
    QString created_at;
    ImportStats stats;
    QHash<qint64, qint64> folder_map;
    QSet<qint64> mapped_roots;   // ids here of the folders that the map holds as root folders
    qint64 last_rule_before = 0; // the highest keyword rule id before the import began
};

// Reads an optional member with a default; false when it is present with the wrong kind or outside
// [low, high].
bool int_or_default(const Json& object, const char* key, qint64 fallback, qint64 low, qint64 high,
                    qint64& out)
{
    if (!optional_member(object, key)) {
        out = fallback;
        return true;
    }
    const std::optional<qint64> number = integer_member(object, key);
    if (!number || *number < low || *number > high)
        return false;
    out = *number;
    return true;
}

bool has_control_character(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A mail address, server name or whitelist entry the program can use: not blank (a blank entry would
// permit every message without a sender), and no control character that could end a line of the IMAP
// conversation, of a log line or of an exported CSV row.
bool usable_address(const QString& text)
{
    return !trimmed(text).isEmpty() && !has_control_character(text);
}

// "#RRGGBB" and nothing else: the colour is written into a style sheet, where any other text could add
// rules of its own.
bool is_rgb_colour(const QString& text)
{
    static const QRegularExpression RGB(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return RGB.match(text).hasMatch();
}

void import_account(Importer& in, const Json& object)
{
    const Json* email = string_member(object, "email");
    const Json* host_member = string_member(object, "imap_host");
    if (!email || !host_member || !usable_address(qtext(*email)) || !usable_address(qtext(*host_member)))
        return;
    const QString host = normalized_input(qtext(*host_member));
    qint64 port = 993;
    qint64 interval = 15;
    if (!int_or_default(object, "imap_port", 993, 1, 65535, port) ||
        !int_or_default(object, "check_interval", 15, 1, std::numeric_limits<int>::max(), interval))
        return;
    bool use_ssl = true;
    if (const Json* ssl = optional_member(object, "use_ssl")) {
        if (!ssl->is_boolean())
            return;
        use_ssl = ssl->get<bool>();
    }
    QString color = QStringLiteral("#4A90D9");
    if (const Json* value = optional_member(object, "color")) {
        if (!value->is_string() || !is_rgb_colour(qtext(*value)))
            return;
        color = qtext(*value);
    }
    AuthMethod method = AuthMethod::Password;
    if (const Json* value = optional_member(object, "auth_method")) {
        if (!value->is_string())
            return;
        method = auth_method_from_name(qtext(*value));
    }
    Statement insert(in.db,
                     "INSERT INTO mail_accounts (email, password, imap_host, imap_port, use_ssl, color,"
                     " check_interval, created_at, auth_method)"
                     " VALUES (?1, '', ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(email) DO NOTHING");
    insert.bind(1, qtext(*email));
    insert.bind(2, host);
    insert.bind(3, port);
    insert.bind(4, use_ssl);
    insert.bind(5, color);
    insert.bind(6, interval);
    insert.bind(7, in.created_at);
    insert.bind(8, auth_method_name(method));
    insert.run();
    in.stats.accounts += in.db.changes();
}

void import_whitelist_entry(Importer& in, const Json& object)
{
    const Json* address_member = string_member(object, "address");
    if (!address_member || !usable_address(qtext(*address_member)))
        return;
    // Kept as the rules page keeps what is typed; a text that is no entry at all is left out.
    const ParsedEntry address = parse_entry(qtext(*address_member));
    if (address.kind != EntryKind::Address && address.kind != EntryKind::Domain)
        return;
    if (detail::find_same_entry(in.db, address.entry))
        return;
    QString name;
    if (const Json* value = optional_member(object, "display_name")) {
        if (!value->is_string())
            return;
        name = qtext(*value);
    }
    Statement insert(in.db, "INSERT INTO whitelist (address, display_name, created_at) VALUES (?1, ?2, ?3)"
                            " ON CONFLICT(address) DO NOTHING");
    insert.bind(1, address.entry);
    insert.bind(2, name);
    insert.bind(3, in.created_at);
    insert.run();
    in.stats.whitelist += in.db.changes();
}

// A keyword as the subject keywords page would take it: trimmed, not blank, no control character.
void import_subject_keyword(Importer& in, const Json& object)
{
    const Json* keyword = string_member(object, "keyword");
    if (!keyword)
        return;
    const QString text = trimmed(qtext(*keyword));
    if (text.isEmpty() || has_control_character(text))
        return;
    Statement insert(in.db, "INSERT INTO subject_keywords (keyword, created_at) VALUES (?1, ?2)"
                            " ON CONFLICT(keyword) DO NOTHING");
    insert.bind(1, text);
    insert.bind(2, in.created_at);
    insert.run();
    in.stats.subject_keywords += in.db.changes();
}

// A folder with exactly this name under exactly this parent (a root folder when `parent` is empty),
// created with sort order 0 and unmuted when there is none.
qint64 find_or_create_folder(Importer& in, const QString& name, std::optional<qint64> parent)
{
    {
        Statement find(in.db,
                       parent ? "SELECT id FROM folders WHERE parent_id = ?2 AND name = ?1 ORDER BY id"
                              : "SELECT id FROM folders WHERE parent_id IS NULL AND name = ?1 ORDER BY id");
        find.bind(1, name);
        if (parent)
            find.bind(2, *parent);
        if (find.step())
            return find.int64(0);
    }
    Statement insert(in.db, "INSERT INTO folders (name, parent_id, sort_order, is_muted, created_at)"
                            " VALUES (?1, ?2, 0, 0, ?3)");
    insert.bind(1, name);
    insert.bind(2, parent);
    insert.bind(3, in.created_at);
    insert.run();
    ++in.stats.folders;
    return in.db.last_insert_rowid();
}

void import_folders(Importer& in, const Json& folders)
{
    for (const Json& object : folders) {
        if (!integer_member(object, "id") || !string_member(object, "name"))
            malformed(QStringLiteral("フォルダに id または name がありません"));
    }
    auto is_root = [](const Json& object) {
        const Json* parent = member(object, "parent_id");
        return !parent || parent->is_null();
    };
    for (const Json& object : folders) {
        if (!is_root(object))
            continue;
        const qint64 id = find_or_create_folder(in, qtext(*string_member(object, "name")), std::nullopt);
        in.folder_map.insert(*integer_member(object, "id"), id);
        in.mapped_roots.insert(id);
    }
    for (const Json& object : folders) {
        if (is_root(object))
            continue;
        // Only one level below a root: a parent that is itself a subfolder would make a third level
        // whose mail no folder view lists.
        const std::optional<qint64> parent = integer_member(object, "parent_id");
        if (!parent || !in.folder_map.contains(*parent) ||
            !in.mapped_roots.contains(in.folder_map.value(*parent)))
            continue;
        const qint64 id =
            find_or_create_folder(in, qtext(*string_member(object, "name")), in.folder_map.value(*parent));
        in.folder_map.insert(*integer_member(object, "id"), id);
    }
}

std::optional<qint64> mapped_folder(const Importer& in, const Json& object)
{
    const std::optional<qint64> id = integer_member(object, "folder_id");
    if (!id || !in.folder_map.contains(*id))
        return std::nullopt;
    return in.folder_map.value(*id);
}

void import_assignment(Importer& in, const Json& object)
{
    const Json* address = string_member(object, "whitelist_address");
    if (!address)
        malformed(QStringLiteral("振り分け設定に whitelist_address がありません"));
    const std::optional<qint64> folder = mapped_folder(in, object);
    if (!folder)
        return;
    const std::optional<qint64> entry = detail::find_same_entry(in.db, normalized_input(qtext(*address)));
    if (!entry)
        return;
    // An entry that already has a folder keeps it: an import only adds what is missing.
    Statement insert(in.db, "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (?1, ?2)"
                            " ON CONFLICT(whitelist_id) DO NOTHING");
    insert.bind(1, *entry);
    insert.bind(2, *folder);
    insert.run();
}

void import_rule(Importer& in, const Json& object)
{
    const Json* keyword = string_member(object, "keyword");
    if (!keyword)
        malformed(QStringLiteral("キーワードルールに keyword がありません"));
    const std::optional<qint64> folder = mapped_folder(in, object);
    if (!folder)
        return;
    QString field = QStringLiteral("subject");
    if (const Json* value = optional_member(object, "match_field")) {
        if (!value->is_string())
            return;
        field = qtext(*value);
    }
    {
        // A keyword the folder held before the import blocks the rule whatever its field; among the
        // rules of this file (ids above last_rule_before) only an exact repeat of keyword and field does.
        Statement find(in.db, "SELECT 1 FROM folder_keywords WHERE subfolder_id = ?1 AND keyword = ?2"
                              " AND (id <= ?3 OR match_field = ?4)");
        find.bind(1, *folder);
        find.bind(2, qtext(*keyword));
        find.bind(3, in.last_rule_before);
        find.bind(4, field);
        if (find.step())
            return;
    }
    Statement insert(in.db,
                     "INSERT INTO folder_keywords (subfolder_id, keyword, match_field) VALUES (?1, ?2, ?3)");
    insert.bind(1, *folder);
    insert.bind(2, qtext(*keyword));
    insert.bind(3, field);
    insert.run();
    ++in.stats.keywords;
}

} // namespace

nlohmann::ordered_json export_settings(bool include_accounts, bool include_whitelist, bool include_folders)
{
    Json document;
    document["version"] = 1;
    document["exported_at"] = utf8(local_timestamp());
    Connection& db = get_connection();
    // One read transaction, so that the sections agree with each other even while another thread writes.
    Transaction snapshot(db);
    if (include_accounts)
        document["accounts"] = export_accounts(db);
    if (include_whitelist) {
        document["whitelist"] = export_whitelist(db);
        document["subject_keywords"] = export_subject_keywords(db);
    }
    if (include_folders)
        export_folders(db, document);
    snapshot.commit();
    return document;
}

ImportStats import_settings(const nlohmann::ordered_json& data)
{
    if (!data.is_object())
        malformed(QStringLiteral("オブジェクトではありません"));
    Connection& db = get_connection();
    Transaction tx(db, Transaction::Mode::Immediate);
    Importer in{db, local_timestamp(), {}, {}, {}, 0};
    {
        // Rule ids only grow (AUTOINCREMENT), so every rule this import adds lies above this one.
        Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM folder_keywords");
        last.step();
        in.last_rule_before = last.int64(0);
        last.reset();
    }
    for (const Json& object : section(data, "accounts"))
        import_account(in, object);
    for (const Json& object : section(data, "whitelist"))
        import_whitelist_entry(in, object);
    for (const Json& object : section(data, "subject_keywords"))
        import_subject_keyword(in, object);
    import_folders(in, section(data, "folders"));
    for (const Json& object : section(data, "whitelist_folder_assignments"))
        import_assignment(in, object);
    for (const Json& object : section(data, "keyword_rules"))
        import_rule(in, object);
    // The imported permissions may admit mail that a fetch refused and remembers, and end the wait of
    // its senders; what stays refused is not counted again.
    detail::admit_by_current_permissions(db);
    tx.commit();
    return in.stats;
}

QByteArray settings_to_bytes(const nlohmann::ordered_json& document)
{
    QByteArray bytes = QByteArray::fromStdString(document.dump(2, ' ', false));
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n"); // a line break inside a value is escaped, so every \n ends a line
#endif
    return bytes;
}

void write_settings_file(const QString& path, const nlohmann::ordered_json& document)
{
    write_file_atomically(path, settings_to_bytes(document));
}

nlohmann::ordered_json read_settings_file(const QString& path)
{
    // Checked before reading, so that a huge file chosen by mistake is never loaded whole.
    if (QFileInfo(path).size() > SETTINGS_FILE_MAX_BYTES)
        throw StoreError(QStringLiteral("ファイルが大きすぎます（16 MiB まで）: %1").arg(path));
    QByteArray bytes = read_file(path);
    if (bytes.size() > SETTINGS_FILE_MAX_BYTES) // grew between the check and the read
        throw StoreError(QStringLiteral("ファイルが大きすぎます（16 MiB まで）: %1").arg(path));
    // Editors on Windows like to put a byte-order mark in front of UTF-8; it is no part of the JSON.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Checked before parsing: a deeply nested document would be parsed, but using it would overflow the
    // stack.
    if (!shell::json_nesting_within(bytes))
        throw StoreError(QStringLiteral("設定ファイルの形式が正しくありません"));
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error& e) {
        throw StoreError(QStringLiteral("JSONとして読めません: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace store
