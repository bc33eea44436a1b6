#include "store/schema.h"

#include "log/log_categories.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/passwords.h"
#include "store/search_index.h"
#include "store/store_error.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace store {

namespace {

struct TableDefinition
{
    const char* name;
    const char* create;
};

// In creation order; columns in stored order.
const TableDefinition TABLES[] = {
    {"mail_accounts", "CREATE TABLE mail_accounts ("
                      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                      " email TEXT NOT NULL UNIQUE,"
                      " password TEXT NOT NULL,"
                      " imap_host TEXT NOT NULL,"
                      " imap_port INTEGER NOT NULL DEFAULT 993,"
                      " use_ssl INTEGER NOT NULL DEFAULT 1,"
                      " color TEXT NOT NULL DEFAULT '#4A90D9',"
                      " check_interval INTEGER NOT NULL DEFAULT 15,"
                      " created_at TEXT NOT NULL)"},
    {"whitelist", "CREATE TABLE whitelist ("
                  " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                  " address TEXT NOT NULL UNIQUE,"
                  " display_name TEXT,"
                  " created_at TEXT NOT NULL)"},
    {"folders", "CREATE TABLE folders ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " name TEXT NOT NULL,"
                " parent_id INTEGER REFERENCES folders(id),"
                " sort_order INTEGER NOT NULL DEFAULT 0,"
                " is_muted INTEGER NOT NULL DEFAULT 0,"
                " created_at TEXT NOT NULL)"},
    {"whitelist_folders", "CREATE TABLE whitelist_folders ("
                          " whitelist_id INTEGER NOT NULL PRIMARY KEY REFERENCES whitelist(id),"
                          " folder_id INTEGER NOT NULL REFERENCES folders(id))"},
    {"folder_keywords", "CREATE TABLE folder_keywords ("
                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " subfolder_id INTEGER NOT NULL REFERENCES folders(id),"
                        " keyword TEXT NOT NULL,"
                        " match_field TEXT NOT NULL DEFAULT 'subject')"},
    {"received_mails", "CREATE TABLE received_mails ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                       " uid TEXT NOT NULL,"
                       " sender_address TEXT NOT NULL,"
                       " sender_name TEXT,"
                       " subject TEXT,"
                       " received_at TEXT NOT NULL,"
                       " body TEXT,"
                       " has_attachments INTEGER NOT NULL DEFAULT 0,"
                       " raw_bytes BLOB,"
                       " is_read INTEGER NOT NULL DEFAULT 0,"
                       " folder_id INTEGER REFERENCES folders(id),"
                       " created_at TEXT NOT NULL,"
                       " UNIQUE (account_id, uid))"},
    {"app_settings", "CREATE TABLE app_settings ("
                     " key TEXT PRIMARY KEY,"
                     " value TEXT NOT NULL)"},
    {"subject_keywords", "CREATE TABLE subject_keywords ("
                         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " keyword TEXT NOT NULL UNIQUE,"
                         " created_at TEXT NOT NULL)"},
    {"pending_senders", "CREATE TABLE pending_senders ("
                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                        " sender_address TEXT NOT NULL,"
                        " sender_name TEXT,"
                        " latest_subject TEXT,"
                        " latest_at TEXT NOT NULL,"
                        " mail_count INTEGER NOT NULL DEFAULT 1,"
                        " dismissed INTEGER NOT NULL DEFAULT 0,"
                        " UNIQUE (account_id, sender_address))"},
};

// Columns that databases of the program's earliest versions may lack, with the definition that adds them.
struct AddedColumn
{
    const char* table;
    const char* column;
    const char* alter;
};

const AddedColumn ADDED_COLUMNS[] = {
    {"received_mails", "folder_id", "ALTER TABLE received_mails ADD COLUMN folder_id INTEGER"},
    {"mail_accounts", "color", "ALTER TABLE mail_accounts ADD COLUMN color TEXT NOT NULL DEFAULT '#4A90D9'"},
    {"mail_accounts", "check_interval",
     "ALTER TABLE mail_accounts ADD COLUMN check_interval INTEGER NOT NULL DEFAULT 15"},
    {"folders", "is_muted", "ALTER TABLE folders ADD COLUMN is_muted INTEGER NOT NULL DEFAULT 0"},
};

struct IndexDefinition
{
    const char* name;
    const char* create;
};

// The read flag, the folder and created_at come after the raw message in each row, so reading them from
// the table walks through the whole stored message. The first index serves the unread counts; the second
// holds every column of the listing but the body, keyed by folder and date, so that the listing of all
// mail or of a folder never reads a stored message (a search still does, for the body). None changes a
// result.
const IndexDefinition FIRST_INDEXES[] = {
    {"received_mails_folder_read",
     "CREATE INDEX received_mails_folder_read ON received_mails (folder_id, is_read)"},
    {"received_mails_listing",
     "CREATE INDEX received_mails_listing ON received_mails (folder_id, received_at, account_id, uid,"
     " sender_address, sender_name, subject, has_attachments, is_read, created_at)"},
};

// Keyed by date and id with the same columns: the paged listing of all mail and the year list without a
// sort of every row.
const IndexDefinition DATE_INDEX = {
    "received_mails_by_date",
    "CREATE INDEX received_mails_by_date ON received_mails (received_at, id, folder_id, account_id, uid,"
    " sender_address, sender_name, subject, has_attachments, is_read, created_at)"};

// The UIDs of mail deleted here, per account: the fetch skips them like stored ones, so that a deleted
// mail still on the server is not stored (and announced) again.
const TableDefinition DELETED_UIDS = {"deleted_uids",
                                      "CREATE TABLE deleted_uids ("
                                      " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                                      " uid TEXT NOT NULL,"
                                      " deleted_at TEXT NOT NULL,"
                                      " PRIMARY KEY (account_id, uid))"};

const TableDefinition SCREENING_TABLES[] = {
    // The UIDs whose header a fetch read and did not admit, per account: the next fetch skips them like
    // stored ones, so that it reads only new mail. Kept with the sender (forgotten when an entry now
    // admits it), the mailbox's UIDVALIDITY and the time of the screening (dropped past the window).
    {"screened_uids", "CREATE TABLE screened_uids ("
                      " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                      " uid TEXT NOT NULL,"
                      " sender_address TEXT NOT NULL,"
                      " uid_validity INTEGER NOT NULL,"
                      " screened_at TEXT NOT NULL,"
                      " PRIMARY KEY (account_id, uid))"},
    // The UIDVALIDITY of each account's INBOX at its last fetch: when the server changes it, the UIDs
    // remembered under the old one (screened and deleted) name other messages.
    {"mailbox_validity", "CREATE TABLE mailbox_validity ("
                         " account_id INTEGER NOT NULL PRIMARY KEY REFERENCES mail_accounts(id),"
                         " uid_validity INTEGER NOT NULL)"},
};

// The Message-IDs of refused mail counted as pending, per account, kept through a change of the
// UIDVALIDITY: a server that renumbers the mailbox (some do at every session) hands the same message
// under another UID, and it must not count again. Kept with the sender (forgotten with the sender's
// screened UIDs) and the time it was counted (dropped past the window, like the UIDs).
const TableDefinition SCREENED_MESSAGE_IDS = {"screened_message_ids",
                                              "CREATE TABLE screened_message_ids ("
                                              " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                                              " message_id TEXT NOT NULL,"
                                              " sender_address TEXT NOT NULL,"
                                              " screened_at TEXT NOT NULL,"
                                              " PRIMARY KEY (account_id, message_id))"};

// The stored mail with the UIDVALIDITY its UID was given under (0: not known yet, taken from the next
// fetch, since UIDVALIDITY is never 0) and its Message-ID: a UID names one message only under one
// UIDVALIDITY, so the same UID may come again under a new one for another message. Made as a new table
// and filled with the old one's rows, ids kept, since SQLite cannot change a table's UNIQUE constraint.
const char* const MAIL_WITH_VALIDITY = "CREATE TABLE received_mails_new ("
                                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                       " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                                       " uid TEXT NOT NULL,"
                                       " sender_address TEXT NOT NULL,"
                                       " sender_name TEXT,"
                                       " subject TEXT,"
                                       " received_at TEXT NOT NULL,"
                                       " body TEXT,"
                                       " has_attachments INTEGER NOT NULL DEFAULT 0,"
                                       " raw_bytes BLOB,"
                                       " is_read INTEGER NOT NULL DEFAULT 0,"
                                       " folder_id INTEGER REFERENCES folders(id),"
                                       " created_at TEXT NOT NULL,"
                                       " uid_validity INTEGER NOT NULL DEFAULT 0,"
                                       " message_id TEXT,"
                                       " UNIQUE (account_id, uid_validity, uid))";

// Whether the user filed the mail by hand (moved it into a folder or out of one): a re-sort leaves such
// mail where the user put it. Mail stored before is not. The flag lies after the raw message in each
// row, so the mails that carry it are found through a partial index of their own, which stays as small
// as the number of mails filed by hand.
const char* const ADD_FILED_BY_HAND =
    "ALTER TABLE received_mails ADD COLUMN filed_by_hand INTEGER NOT NULL DEFAULT 0";
const IndexDefinition FILED_BY_HAND_INDEX = {
    "received_mails_filed_by_hand",
    "CREATE INDEX received_mails_filed_by_hand ON received_mails (filed_by_hand) WHERE filed_by_hand <> 0"};

// Mail whose sender is permitted but whose server's Authentication-Results say the From address is
// forged (store/held_back.h), per account and UID like the screened UIDs: the next fetch skips it, and a
// new permission does not release it. `state` 0: listed as suspect; 1: taken in by the user (the next
// fetch reads it whole); 2: dismissed. With it, the authserv-id of each account's server.
const TableDefinition HELD_BACK_MAILS = {"held_back_mails",
                                         "CREATE TABLE held_back_mails ("
                                         " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                                         " uid TEXT NOT NULL,"
                                         " uid_validity INTEGER NOT NULL,"
                                         " sender_address TEXT NOT NULL,"
                                         " sender_name TEXT,"
                                         " subject TEXT,"
                                         " received_at TEXT NOT NULL,"
                                         " suspicion TEXT NOT NULL,"
                                         " held_at TEXT NOT NULL,"
                                         " state INTEGER NOT NULL DEFAULT 0,"
                                         " PRIMARY KEY (account_id, uid))"};
const char* const ADD_AUTHSERV_ID =
    "ALTER TABLE mail_accounts ADD COLUMN authserv_id TEXT NOT NULL DEFAULT ''";

// The server folders read besides INBOX, per account: each is read like INBOX, and its UIDs are
// remembered apart under its own UIDVALIDITY, so every table that keys mail by UID gains the folder
// ("mailbox", the server's name as LIST gave it; INBOX for what was there before). The mail table and
// the UID tables (the held-back mail among them) are made again with the folder in their keys, rows and
// ids kept.
const char* const ACCOUNT_FOLDERS = "CREATE TABLE account_folders ("
                                    " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
                                    " mailbox TEXT NOT NULL,"
                                    " special_use TEXT NOT NULL DEFAULT '',"
                                    " PRIMARY KEY (account_id, mailbox))";

struct RebuiltTable
{
    const char* name;
    const char* columns; // copied as they are; the new "mailbox" column takes its default
    const char* create;  // of "<name>_new"
};

const RebuiltTable MAILBOX_KEYED[] = {
    {"received_mails",
     "id, account_id, uid, sender_address, sender_name, subject, received_at, body, has_attachments,"
     " raw_bytes, is_read, folder_id, created_at, uid_validity, message_id, filed_by_hand",
     "CREATE TABLE received_mails_new ("
     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
     " uid TEXT NOT NULL,"
     " sender_address TEXT NOT NULL,"
     " sender_name TEXT,"
     " subject TEXT,"
     " received_at TEXT NOT NULL,"
     " body TEXT,"
     " has_attachments INTEGER NOT NULL DEFAULT 0,"
     " raw_bytes BLOB,"
     " is_read INTEGER NOT NULL DEFAULT 0,"
     " folder_id INTEGER REFERENCES folders(id),"
     " created_at TEXT NOT NULL,"
     " uid_validity INTEGER NOT NULL DEFAULT 0,"
     " message_id TEXT,"
     " filed_by_hand INTEGER NOT NULL DEFAULT 0,"
     " mailbox TEXT NOT NULL DEFAULT 'INBOX',"
     " UNIQUE (account_id, mailbox, uid_validity, uid))"},
    {"screened_uids", "account_id, uid, sender_address, uid_validity, screened_at",
     "CREATE TABLE screened_uids_new ("
     " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
     " uid TEXT NOT NULL,"
     " sender_address TEXT NOT NULL,"
     " uid_validity INTEGER NOT NULL,"
     " screened_at TEXT NOT NULL,"
     " mailbox TEXT NOT NULL DEFAULT 'INBOX',"
     " PRIMARY KEY (account_id, mailbox, uid))"},
    {"deleted_uids", "account_id, uid, deleted_at",
     "CREATE TABLE deleted_uids_new ("
     " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
     " uid TEXT NOT NULL,"
     " deleted_at TEXT NOT NULL,"
     " mailbox TEXT NOT NULL DEFAULT 'INBOX',"
     " PRIMARY KEY (account_id, mailbox, uid))"},
    {"mailbox_validity", "account_id, uid_validity",
     "CREATE TABLE mailbox_validity_new ("
     " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
     " uid_validity INTEGER NOT NULL,"
     " mailbox TEXT NOT NULL DEFAULT 'INBOX',"
     " PRIMARY KEY (account_id, mailbox))"},
    {"held_back_mails",
     "account_id, uid, uid_validity, sender_address, sender_name, subject, received_at, suspicion, held_at,"
     " state",
     "CREATE TABLE held_back_mails_new ("
     " account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
     " uid TEXT NOT NULL,"
     " uid_validity INTEGER NOT NULL,"
     " sender_address TEXT NOT NULL,"
     " sender_name TEXT,"
     " subject TEXT,"
     " received_at TEXT NOT NULL,"
     " suspicion TEXT NOT NULL,"
     " held_at TEXT NOT NULL,"
     " state INTEGER NOT NULL DEFAULT 0,"
     " mailbox TEXT NOT NULL DEFAULT 'INBOX',"
     " PRIMARY KEY (account_id, mailbox, uid))"},
};

const char* const MAIL_COLUMNS = "id, account_id, uid, sender_address, sender_name, subject, received_at,"
                                 " body, has_attachments, raw_bytes, is_read, folder_id, created_at";

const char* const ACCOUNT_PALETTE[] = {"#4A90D9", "#27AE60", "#E67E22", "#E74C3C",
                                       "#9B59B6", "#1ABC9C", "#F39C12"};

bool schema_has(Connection& db, const char* type, const char* name)
{
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2");
    query.bind(1, QString::fromLatin1(type));
    query.bind(2, QString::fromLatin1(name));
    return query.step();
}

bool column_exists(Connection& db, const char* table, const char* column)
{
    Statement query(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    query.bind(1, QString::fromUtf8(table));
    query.bind(2, QString::fromUtf8(column));
    return query.step();
}

void spread_account_colours(Connection& db)
{
    std::vector<std::pair<qint64, QString>> accounts;
    {
        Statement query(db, "SELECT id, color FROM mail_accounts ORDER BY id");
        while (query.step())
            accounts.emplace_back(query.int64(0), query.text(1));
    }
    if (accounts.size() < 2)
        return;
    for (const auto& account : accounts) {
        if (account.second != accounts.front().second)
            return;
    }
    Statement update(db, "UPDATE mail_accounts SET color = ?1 WHERE id = ?2");
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        update.bind(1, QString::fromLatin1(ACCOUNT_PALETTE[i % std::size(ACCOUNT_PALETTE)]));
        update.bind(2, accounts[i].first);
        update.run();
        update.reset();
    }
}

// Moves passwords held in clear by older versions into the credential store. A row whose password the
// store refuses keeps its value and is tried again at the next start. The empty text of an imported
// account is no password: it stays, reads as empty, and cannot overwrite an entry kept in the store.
void move_passwords_to_keyring(Connection& db)
{
    std::vector<std::tuple<qint64, QString, QString>> rows;
    {
        Statement query(
            db, "SELECT id, email, password FROM mail_accounts WHERE password <> ?1 AND password <> ''");
        query.bind(1, QString::fromLatin1(KEYRING_PLACEHOLDER));
        while (query.step())
            rows.emplace_back(query.int64(0), query.text(1), query.text(2));
    }
    Statement update(db, "UPDATE mail_accounts SET password = ?1 WHERE id = ?2");
    for (const auto& [id, email, password] : rows) {
        try {
            save_password(email, password);
        } catch (const StoreError& e) {
            qCWarning(lc_store).noquote()
                << QStringLiteral("パスワードを資格情報ストアへ移せませんでした（%1）: %2")
                       .arg(email, e.message());
            continue;
        }
        update.bind(1, QString::fromLatin1(KEYRING_PLACEHOLDER));
        update.bind(2, id);
        update.run();
        update.reset();
    }
}

// The upgrade steps, one per schema version: step N brings a database of version N - 1 to version N.
//
// Version 1 is the layout of the first build that kept a database, steps 2 to 5 what later builds added.
// Those builds kept no version (user_version 0) and were made on parallel lines of work, so an
// unversioned database may hold a later step's objects and lack an earlier one's: what it holds is
// worked out once, step by step, from the objects it has. A database of version 1 or later holds
// exactly the steps up to its version, and nothing but the version is looked at.

// Step 1, run on unversioned databases only: the tables, columns and indexes of version 1 that are
// missing. A new database gets all of them; one of the program's earliest versions the tables and
// indexes it lacked and its added columns, appended to the table with their defaults.
void complete_first_layout(Connection& db)
{
    for (const TableDefinition& table : TABLES) {
        if (!schema_has(db, "table", table.name))
            db.exec(table.create);
    }
    for (const AddedColumn& added : ADDED_COLUMNS) {
        if (!column_exists(db, added.table, added.column))
            db.exec(added.alter);
    }
    for (const IndexDefinition& index : FIRST_INDEXES) {
        if (!schema_has(db, "index", index.name))
            db.exec(index.create);
    }
}

bool has_first_layout(Connection& db)
{
    for (const TableDefinition& table : TABLES) {
        if (!schema_has(db, "table", table.name))
            return false;
    }
    for (const AddedColumn& added : ADDED_COLUMNS) {
        if (!column_exists(db, added.table, added.column))
            return false;
    }
    for (const IndexDefinition& index : FIRST_INDEXES) {
        if (!schema_has(db, "index", index.name))
            return false;
    }
    return true;
}

void add_deleted_uids(Connection& db)
{
    db.exec(DELETED_UIDS.create);
}

bool has_deleted_uids(Connection& db)
{
    return schema_has(db, "table", DELETED_UIDS.name);
}

void add_screening_tables(Connection& db)
{
    for (const TableDefinition& table : SCREENING_TABLES)
        db.exec(table.create);
}

// Both tables came with one build, in one transaction: a database has both or neither.
bool has_screening_tables(Connection& db)
{
    return schema_has(db, "table", SCREENING_TABLES[0].name);
}

void add_date_index(Connection& db)
{
    db.exec(DATE_INDEX.create);
}

bool has_date_index(Connection& db)
{
    return schema_has(db, "index", DATE_INDEX.name);
}

void add_screened_message_ids(Connection& db)
{
    db.exec(SCREENED_MESSAGE_IDS.create);
}

bool has_screened_message_ids(Connection& db)
{
    return schema_has(db, "table", SCREENED_MESSAGE_IDS.name);
}

// The old table's indexes and search triggers go with it and are made again on the new one; the search
// index keeps its entries, the ids being the same.
void add_mail_validity(Connection& db)
{
    db.exec(MAIL_WITH_VALIDITY);
    db.exec(QByteArray("INSERT INTO received_mails_new (")
                .append(MAIL_COLUMNS)
                .append(") SELECT ")
                .append(MAIL_COLUMNS)
                .append(" FROM received_mails")
                .constData());
    db.exec("DROP TABLE received_mails");
    db.exec("ALTER TABLE received_mails_new RENAME TO received_mails");
    for (const IndexDefinition& index : FIRST_INDEXES)
        db.exec(index.create);
    db.exec(DATE_INDEX.create);
    add_search_triggers(db);
}

bool has_mail_validity(Connection& db)
{
    return column_exists(db, "received_mails", "uid_validity");
}

void add_filed_by_hand(Connection& db)
{
    db.exec(ADD_FILED_BY_HAND);
    db.exec(FILED_BY_HAND_INDEX.create);
}

bool has_filed_by_hand(Connection& db)
{
    return column_exists(db, "received_mails", "filed_by_hand");
}

// Whether this upgrade has built the index (step 5) with today's terms: step 9 has nothing to fold then.
// Set and read on the thread of the upgrade, inside its transaction.
thread_local bool t_index_built_this_upgrade = false;

void build_search_index(Connection& db)
{
    ensure_search_index(db);
    t_index_built_this_upgrade = true;
}

// Step 9: an index of an earlier version indexed width forms as written.
void fold_search_index(Connection& db)
{
    if (!t_index_built_this_upgrade)
        refold_search_index(db);
}

// An unversioned database never had a folded index: whatever index it has, an earlier build made it
// unfolded, or step 5 makes it now.
bool index_never_folded(Connection&)
{
    return false;
}

void add_held_back_mails(Connection& db)
{
    db.exec(ADD_AUTHSERV_ID);
    db.exec(HELD_BACK_MAILS.create);
}

bool has_held_back_mails(Connection& db)
{
    return schema_has(db, "table", HELD_BACK_MAILS.name);
}

// How each account signs in: 'password' or 'oauth2' (the tokens live in the credential store).
void add_auth_method(Connection& db)
{
    db.exec("ALTER TABLE mail_accounts ADD COLUMN auth_method TEXT NOT NULL DEFAULT 'password'");
}

bool has_auth_method(Connection& db)
{
    return column_exists(db, "mail_accounts", "auth_method");
}

// A table that has the folder in its key already is left as it is (an unversioned database can lack
// an earlier step's table only, made anew in its first layout). The mail table's indexes and search
// triggers go with it and are made again; the search index keeps its entries, the ids being the same.
void add_server_folders(Connection& db)
{
    db.exec(QByteArray(ACCOUNT_FOLDERS).replace("CREATE TABLE", "CREATE TABLE IF NOT EXISTS").constData());
    for (const RebuiltTable& table : MAILBOX_KEYED) {
        if (column_exists(db, table.name, "mailbox"))
            continue;
        db.exec(table.create);
        db.exec(QByteArray("INSERT INTO ")
                    .append(table.name)
                    .append("_new (")
                    .append(table.columns)
                    .append(") SELECT ")
                    .append(table.columns)
                    .append(" FROM ")
                    .append(table.name)
                    .constData());
        db.exec(QByteArray("DROP TABLE ").append(table.name).constData());
        db.exec(QByteArray("ALTER TABLE ")
                    .append(table.name)
                    .append("_new RENAME TO ")
                    .append(table.name)
                    .constData());
        if (QByteArray(table.name) == "received_mails") {
            for (const IndexDefinition& index : FIRST_INDEXES)
                db.exec(index.create);
            db.exec(DATE_INDEX.create);
            db.exec(FILED_BY_HAND_INDEX.create);
            add_search_triggers(db);
        }
    }
}

bool has_server_folders(Connection& db)
{
    if (!schema_has(db, "table", "account_folders"))
        return false;
    for (const RebuiltTable& table : MAILBOX_KEYED) {
        if (!column_exists(db, table.name, "mailbox"))
            return false;
    }
    return true;
}

struct UpgradeStep
{
    int version;
    bool (*found)(Connection& db); // whether an unversioned database has what the step adds
    void (*apply)(Connection& db);
};

constexpr UpgradeStep UPGRADE_STEPS[] = {
    {1, has_first_layout, complete_first_layout},            // accounts, senders, folders, rules and mail
    {2, has_deleted_uids, add_deleted_uids},                 // the record of mail deleted here
    {3, has_screening_tables, add_screening_tables},         // screened UIDs and each mailbox's UIDVALIDITY
    {4, has_date_index, add_date_index},                     // the paged listing's index
    {5, has_search_index, build_search_index},               // the full-text index and its triggers
    {6, has_screened_message_ids, add_screened_message_ids}, // refused mail counted by Message-ID
    {7, has_mail_validity, add_mail_validity},               // stored mail's UIDVALIDITY and Message-ID
    {8, has_filed_by_hand, add_filed_by_hand},               // mail the user filed by hand
    {9, index_never_folded, fold_search_index},              // the index folds width forms
    {10, has_held_back_mails, add_held_back_mails},          // forged senders held back, authserv-id
    {11, has_server_folders, add_server_folders},            // server folders read besides INBOX
    {12, has_auth_method, add_auth_method},                  // each account's sign-in method
};

// Step N sits at index N - 1, so that a database of version V lacks exactly the steps after index V - 1.
constexpr bool one_step_per_version()
{
    for (std::size_t i = 0; i < std::size(UPGRADE_STEPS); ++i) {
        if (UPGRADE_STEPS[i].version != static_cast<int>(i) + 1)
            return false;
    }
    return std::size(UPGRADE_STEPS) == static_cast<std::size_t>(SCHEMA_VERSION);
}
static_assert(one_step_per_version(), "one upgrade step per version, 1 to the current one, in order");

int user_version(Connection& db)
{
    Statement query(db, "PRAGMA user_version");
    query.step();
    return static_cast<int>(query.int64(0));
}

// A PRAGMA takes no bound parameter; the value is a number of this build's own.
void set_user_version(Connection& db, int version)
{
    db.exec(QByteArray("PRAGMA user_version = ").append(QByteArray::number(version)).constData());
}

// Which steps an unversioned database holds, worked out from its objects before any step runs.
std::vector<bool> steps_found(Connection& db)
{
    std::vector<bool> found;
    QStringList held;
    for (const UpgradeStep& step : UPGRADE_STEPS) {
        found.push_back(step.found(db));
        if (found.back())
            held << QString::number(step.version);
    }
    Statement objects(db, "SELECT count(*) FROM sqlite_master");
    objects.step();
    if (objects.int64(0) == 0) {
        qCInfo(lc_store).noquote()
            << QStringLiteral("新しいデータベースを版数 %1 で作成します").arg(SCHEMA_VERSION);
    } else {
        const QString list = held.isEmpty() ? QStringLiteral("なし") : held.join(QStringLiteral(", "));
        qCInfo(lc_store).noquote() << QStringLiteral(
                                          "版数のないデータベースを版数 %1 へ更新します（既にある段階: %2）")
                                          .arg(SCHEMA_VERSION)
                                          .arg(list);
    }
    return found;
}

void refuse_newer(Connection& db, int version)
{
    qCWarning(lc_store).noquote() << QStringLiteral(
                                         "データベースの版数 %1 はこのビルドの版数 %2 より新しい: %3")
                                         .arg(version)
                                         .arg(SCHEMA_VERSION)
                                         .arg(db.path());
    throw StoreError(
        QStringLiteral("このデータベースは新しいバージョンのツグミポストで更新されています"
                       "（形式 %1。このバージョンが扱えるのは形式 %2 まで）。"
                       "データを守るため開きません。新しいバージョンのツグミポストを使ってください: %3")
            .arg(version)
            .arg(SCHEMA_VERSION)
            .arg(db.path()));
}

// Brings the database to SCHEMA_VERSION: the steps it lacks, in order, then the new version. Runs inside
// the caller's transaction. Throws StoreError before any change for a version newer than this build's.
void upgrade_schema(Connection& db)
{
    const int version = user_version(db);
    if (version > SCHEMA_VERSION)
        refuse_newer(db, version);
    if (version == SCHEMA_VERSION)
        return;
    const std::vector<bool> found = version == 0 ? steps_found(db) : std::vector<bool>();
    t_index_built_this_upgrade = false;
    for (std::size_t i = 0; i < std::size(UPGRADE_STEPS); ++i) {
        const UpgradeStep& step = UPGRADE_STEPS[i];
        const bool held = version == 0 ? found[i] : step.version <= version;
        if (!held)
            step.apply(db);
    }
    set_user_version(db, SCHEMA_VERSION);
}

} // namespace

QString db_path()
{
    return shell::db_path();
}

namespace {

// The connection of the calling thread, opened at its first store call and closed when the thread ends.
thread_local std::optional<Connection> t_connection;

// True when the kept connection may be replaced: no Transaction is alive on it and, unless `even_busy`,
// no statement of an operation further up the stack is still open on it.
bool may_replace(const Connection& db, bool even_busy)
{
    return !db.in_scoped_transaction() && (even_busy || db.open_statements() == 0);
}

// A transaction left open on the kept connection with no Transaction object to end it (a raw BEGIN
// whose operation failed before its COMMIT) would hold the write lock for the thread's life and let
// the next operation's writes vanish with it. It is rolled back before the connection is handed out.
void end_stray_transaction(Connection& db)
{
    if (db.in_scoped_transaction() || !db.in_transaction())
        return;
    qCWarning(lc_store).noquote()
        << QStringLiteral("終了していないトランザクションをロールバックしました: %1").arg(db.path());
    db.exec("ROLLBACK");
}

thread_local int t_connection_per_call = 0;

// Opens the connection of one call as every store call did before connections were kept: both directory
// creations, then a new connection whose first statement parses the schema again.
void open_for_this_call(Connection& db, const QString& path)
{
    shell::ensure_data_dir();
    QDir().mkpath(QFileInfo(path).absolutePath());
    Connection fresh(path);
    db.take_over(fresh);
}

} // namespace

namespace detail {

ConnectionPerCall::ConnectionPerCall()
{
    ++t_connection_per_call;
}

ConnectionPerCall::~ConnectionPerCall()
{
    --t_connection_per_call;
}

} // namespace detail

Connection& get_connection()
{
    const QString path = db_path();
    if (!t_connection) {
        t_connection.emplace(path);
        return *t_connection;
    }
    Connection& db = *t_connection;
    if (t_connection_per_call > 0 && may_replace(db, false)) {
        open_for_this_call(db, path);
        return db;
    }
    // Another data directory (tests point APPDATA elsewhere), or the file deleted or replaced under
    // the open connection: the next operation works on the file now at the path, as a fresh
    // connection would. An operation in progress further up the stack keeps its file.
    if ((db.path() != path && may_replace(db, true)) || (may_replace(db, false) && db.file_has_moved())) {
        Connection fresh(path);
        db.take_over(fresh);
    }
    end_stray_transaction(db);
    return db;
}

void initialize_db()
{
    // The one place that makes the data directory: the program, the command line and the tools all
    // start with this call, and every later connection expects the folder to be there.
    if (!shell::ensure_data_dir())
        throw StoreError(QStringLiteral("データフォルダを作成できません: %1").arg(shell::data_dir()));
    Connection& db = get_connection();
    // One transaction for the whole upgrade, taken before the version is read: a second process
    // starting at the same time waits, then finds the database at the current version.
    Transaction tx(db, Transaction::Mode::Immediate);
    upgrade_schema(db);
    spread_account_colours(db);
    move_passwords_to_keyring(db);
    tx.commit();
}

std::optional<QString> get_setting(const QString& key)
{
    Connection& db = get_connection();
    Statement query(db, "SELECT value FROM app_settings WHERE key = ?1");
    query.bind(1, key);
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

void set_setting(const QString& key, const QString& value)
{
    Connection& db = get_connection();
    Statement upsert(db, "INSERT INTO app_settings (key, value) VALUES (?1, ?2)"
                         " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, key);
    upsert.bind(2, value);
    upsert.run();
}

} // namespace store
