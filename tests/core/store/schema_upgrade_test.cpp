/*
 * Databases are put together from literal SQL in the shape of past layouts, opened once with
 * store::initialize_db, and compared with a database created from nothing. build() turns one entry
 * of LAYOUTS into tables, then rows, then a version number. rows() reads any query back as text,
 * and schema(), content() and whole_database() are made of such rows, so an expectation is a
 * comparison of string lists. All of them go through the one connection of
 * store::get_connection(), so a TempDataDir has to exist before the first store call of a test.
 * Later tests cover re-indexing of width forms and the treatment of a database by its version
 * alone.
 */
#include "shell/paths.h"
#include "store/mails.h"
#include "store/schema.h"
#include "store/search_tokens.h"
#include "store/store_error.h"
#include "support/keyring_probe.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"
#include "support/unique_names.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// The databases earlier builds wrote, opened by this one: each becomes what a new database is, with its
// data, and says so in its version.

namespace {

// The tables and indexes of the first build that kept a database, as it wrote them, with an account, a
// folder with its sender, a subfolder rule, a pending sender, a setting and two mails, one sorted.
const char* const FIRST_LAYOUT =
    "CREATE TABLE mail_accounts ( id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE,"
    " password TEXT NOT NULL, imap_host TEXT NOT NULL, imap_port INTEGER NOT NULL DEFAULT 993,"
    " use_ssl INTEGER NOT NULL DEFAULT 1, color TEXT NOT NULL DEFAULT '#4A90D9',"
    " check_interval INTEGER NOT NULL DEFAULT 15, created_at TEXT NOT NULL);"
    "CREATE TABLE whitelist ( id INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT NOT NULL UNIQUE,"
    " display_name TEXT, created_at TEXT NOT NULL);"
    "CREATE TABLE folders ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " parent_id INTEGER REFERENCES folders(id), sort_order INTEGER NOT NULL DEFAULT 0,"
    " is_muted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
    "CREATE TABLE whitelist_folders ( whitelist_id INTEGER NOT NULL PRIMARY KEY REFERENCES whitelist(id),"
    " folder_id INTEGER NOT NULL REFERENCES folders(id));"
    "CREATE TABLE folder_keywords ( id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " subfolder_id INTEGER NOT NULL REFERENCES folders(id), keyword TEXT NOT NULL,"
    " match_field TEXT NOT NULL DEFAULT 'subject');"
    "CREATE TABLE received_mails ( id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL REFERENCES mail_accounts(id), uid TEXT NOT NULL,"
    " sender_address TEXT NOT NULL, sender_name TEXT, subject TEXT, received_at TEXT NOT NULL, body TEXT,"
    " has_attachments INTEGER NOT NULL DEFAULT 0, raw_bytes BLOB, is_read INTEGER NOT NULL DEFAULT 0,"
    " folder_id INTEGER REFERENCES folders(id), created_at TEXT NOT NULL, UNIQUE (account_id, uid));"
    "CREATE TABLE app_settings ( key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE subject_keywords ( id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT NOT NULL UNIQUE,"
    " created_at TEXT NOT NULL);"
    "CREATE TABLE pending_senders ( id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL REFERENCES mail_accounts(id), sender_address TEXT NOT NULL,"
    " sender_name TEXT, latest_subject TEXT, latest_at TEXT NOT NULL, mail_count INTEGER NOT NULL DEFAULT 1,"
    " dismissed INTEGER NOT NULL DEFAULT 0, UNIQUE (account_id, sender_address));"
    "CREATE INDEX IF NOT EXISTS received_mails_folder_read ON received_mails (folder_id, is_read);"
    "CREATE INDEX IF NOT EXISTS received_mails_listing ON received_mails (folder_id, received_at,"
    " account_id, uid, sender_address, sender_name, subject, has_attachments, is_read, created_at);";

// Keyed by account and UID alone, with no server folder. The upgrade has to add the folder to rows
// already written, which remembers_its_uids_as_inbox_uids checks.
const char* const DELETED_UIDS =
    "CREATE TABLE deleted_uids ( account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
    " uid TEXT NOT NULL, deleted_at TEXT NOT NULL, PRIMARY KEY (account_id, uid));";

// Two tables under one flag of Layout: the refused UIDs, each with the UIDVALIDITY it was seen
// under, and one current UIDVALIDITY per account.
const char* const SCREENING =
    "CREATE TABLE screened_uids ( account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
    " uid TEXT NOT NULL, sender_address TEXT NOT NULL, uid_validity INTEGER NOT NULL,"
    " screened_at TEXT NOT NULL, PRIMARY KEY (account_id, uid));"
    "CREATE TABLE mailbox_validity ( account_id INTEGER NOT NULL PRIMARY KEY REFERENCES mail_accounts(id),"
    " uid_validity INTEGER NOT NULL);";

// Starts with received_at and id where received_mails_listing starts with folder_id, so mail of
// all folders can be read in date order from the index. The remaining columns are those of the
// listing, so the table itself need not be visited for them.
const char* const DATE_INDEX =
    "CREATE INDEX IF NOT EXISTS received_mails_by_date ON received_mails (received_at, id, folder_id,"
    " account_id, uid, sender_address, sender_name, subject, has_attachments, is_read, created_at);";

// Made before the mail is stored, so that its triggers index it as they did in that build.
const char* const SEARCH_INDEX =
    "CREATE VIRTUAL TABLE mail_search USING fts5(subject, sender_name, sender_address, body,"
    " content='received_mails', content_rowid='id', tokenize='tsugumi_bigram', prefix='1', detail='none',"
    " columnsize=0);"
    "CREATE TRIGGER mail_search_insert AFTER INSERT ON received_mails BEGIN"
    " INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
    " VALUES (new.id, new.subject, new.sender_name, new.sender_address, new.body); END;"
    "CREATE TRIGGER mail_search_delete AFTER DELETE ON received_mails BEGIN"
    " INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
    " VALUES ('delete', old.id, old.subject, old.sender_name, old.sender_address, old.body); END;"
    "CREATE TRIGGER mail_search_update AFTER UPDATE OF id, subject, sender_name, sender_address, body"
    " ON received_mails BEGIN"
    " INSERT INTO mail_search (mail_search, rowid, subject, sender_name, sender_address, body)"
    " VALUES ('delete', old.id, old.subject, old.sender_name, old.sender_address, old.body);"
    " INSERT INTO mail_search (rowid, subject, sender_name, sender_address, body)"
    " VALUES (new.id, new.subject, new.sender_name, new.sender_address, new.body); END;";

// The order of the inserts matters: AUTOINCREMENT numbers each table from 1, and later rows name
// those numbers. Folder 1 is the top folder and folder 2 its child, whitelist entry 1 files into
// folder 1, and the keyword belongs to folder 2. Mail 1 is read, has an attachment and lies in
// folder 2. Mail 2 leaves sender_name and folder_id NULL. Columns are named throughout, so the
// same text also fits mail tables with more columns.
const char* const FIRST_DATA =
    "INSERT INTO mail_accounts (email, password, imap_host, color, created_at)"
    " VALUES ('me@example.jp', '__keyring__', 'imap.example.jp', '#27AE60', '2024-01-01T00:00:00');"
    "INSERT INTO folders (name, created_at) VALUES ('取引先', '2024-01-01T00:00:00');"
    "INSERT INTO folders (name, parent_id, sort_order, is_muted, created_at)"
    " VALUES ('請求書', 1, 1, 1, '2024-01-01T00:00:00');"
    "INSERT INTO whitelist (address, display_name, created_at)"
    " VALUES ('shop@example.jp', '商店', '2024-01-01T00:00:00');"
    "INSERT INTO whitelist_folders (whitelist_id, folder_id) VALUES (1, 1);"
    "INSERT INTO folder_keywords (subfolder_id, keyword, match_field) VALUES (2, '請求', 'subject');"
    "INSERT INTO subject_keywords (keyword, created_at) VALUES ('至急', '2024-01-01T00:00:00');"
    "INSERT INTO pending_senders (account_id, sender_address, sender_name, latest_subject, latest_at)"
    " VALUES (1, 'new@example.jp', '新人', 'はじめまして', '2024-02-01T09:00:00+09:00');"
    "INSERT INTO app_settings (key, value) VALUES ('last_fetch_ok', '1');"
    "INSERT INTO received_mails (account_id, uid, sender_address, sender_name, subject, received_at, body,"
    " has_attachments, raw_bytes, is_read, folder_id, created_at) VALUES (1, '10', 'shop@example.jp', '商店',"
    " '三月分の請求書', '2024-03-01T09:00:00+09:00', '今月もよろしくお願いします', 1, X'46726F6D3A',"
    " 1, 2, '2024-03-01T10:00:00');"
    "INSERT INTO received_mails (account_id, uid, sender_address, subject, received_at, body, created_at)"
    " VALUES (1, '11', 'boss@example.jp', '会議の件', '2024-03-02T09:00:00+09:00', 'hello', "
    " '2024-03-02T10:00:00');";

// UID 9 is not among the stored mail (10 and 11), so it is known only through this table.
const char* const DELETED_DATA = "INSERT INTO deleted_uids (account_id, uid, deleted_at)"
                                 " VALUES (1, '9', '2024-03-01T11:00:00');";

// The UIDVALIDITY is 77 in both tables, so the refused UID 12 belongs to the mailbox as last seen.
// Each UID table gets a number of its own, which shows in a failed comparison where a row came
// from.
const char* const SCREENING_DATA =
    "INSERT INTO screened_uids (account_id, uid, sender_address, uid_validity, screened_at)"
    " VALUES (1, '12', 'spam@example.com', 77, '2024-03-03T00:00:00');"
    "INSERT INTO mailbox_validity (account_id, uid_validity) VALUES (1, 77);";

// No rows are put in it by build(): for this table the upgrade test compares the definition and
// that it stays empty.
const char* const SCREENED_MESSAGE_IDS =
    "CREATE TABLE screened_message_ids ( account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
    " message_id TEXT NOT NULL, sender_address TEXT NOT NULL, screened_at TEXT NOT NULL,"
    " PRIMARY KEY (account_id, message_id));";

// The mail table as version 7 left it, renamed from the table it was made as, with the indexes made again
// on it: each mail with the UIDVALIDITY of its UID and its Message-ID.
const char* const MAIL_VALIDITY =
    "DROP TABLE received_mails;"
    "CREATE TABLE \"received_mails\" ( id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL REFERENCES mail_accounts(id), uid TEXT NOT NULL,"
    " sender_address TEXT NOT NULL, sender_name TEXT, subject TEXT, received_at TEXT NOT NULL, body TEXT,"
    " has_attachments INTEGER NOT NULL DEFAULT 0, raw_bytes BLOB, is_read INTEGER NOT NULL DEFAULT 0,"
    " folder_id INTEGER REFERENCES folders(id), created_at TEXT NOT NULL,"
    " uid_validity INTEGER NOT NULL DEFAULT 0, message_id TEXT, UNIQUE (account_id, uid_validity, uid));"
    "CREATE INDEX received_mails_folder_read ON received_mails (folder_id, is_read);"
    "CREATE INDEX received_mails_listing ON received_mails (folder_id, received_at,"
    " account_id, uid, sender_address, sender_name, subject, has_attachments, is_read, created_at);";

// What version 8 added: the flag of mail filed by hand and its partial index.
const char* const FILED_BY_HAND =
    "ALTER TABLE received_mails ADD COLUMN filed_by_hand INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX received_mails_filed_by_hand ON received_mails (filed_by_hand) WHERE filed_by_hand <> 0;";

// What version 10 added: the mail held back as forged, per account and UID, and each account's
// authserv-id; one message held back.
const char* const HELD_BACK =
    "ALTER TABLE mail_accounts ADD COLUMN authserv_id TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE held_back_mails ( account_id INTEGER NOT NULL REFERENCES mail_accounts(id),"
    " uid TEXT NOT NULL, uid_validity INTEGER NOT NULL, sender_address TEXT NOT NULL, sender_name TEXT,"
    " subject TEXT, received_at TEXT NOT NULL, suspicion TEXT NOT NULL, held_at TEXT NOT NULL,"
    " state INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account_id, uid));";

// Leaves out state and sender_name, so state takes its default 0, the value expected after the
// upgrade in the row 13|77|0|INBOX.
const char* const HELD_BACK_DATA =
    "INSERT INTO held_back_mails (account_id, uid, uid_validity, sender_address, subject, received_at,"
    " suspicion, held_at) VALUES (1, '13', 77, 'shop@example.jp', '至急', '2024-03-04T09:00:00+09:00',"
    " 'dmarc=fail spf=fail dkim=none', '2024-03-04T10:00:00');";

// The pieces of SQL one database is made of. The flags are set by position in LAYOUTS, so a new
// one goes at the end with a default of false, or the existing entries change their meaning.
struct Layout
{
    // Becomes part of the GoogleTest test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // 0 is what SQLite reports for a database that was never given a version. The unversioned
    // entries share it, so only the tables and indexes present tell those layouts apart.
    int user_version;
    bool deleted_uids;
    // Brings both tables of SCREENING and a row in each.
    bool screening;
    bool date_index;
    // Brings the full-text table and its three triggers, which must exist before mail is inserted.
    bool search_index;
    bool screened_message_ids = false;
    // Replaces the mail table instead of adding to the database, which is why build() handles it
    // first.
    bool mail_validity = false;
    bool filed_by_hand = false;
    bool held_back = false;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

// Each layout a build wrote before databases kept a version, then one of each version since, holding
// exactly the steps up to it.
const Layout LAYOUTS[] = {
    {"first_build", 0, false, false, false, false},
    {"deleted_mail_recorded", 0, true, false, false, false},
    {"screened_uids", 0, true, true, false, false},
    {"paged_listing_without_screening", 0, true, false, true, false},
    {"search_index_without_date_index", 0, true, false, false, true},
    {"screened_uids_and_paged_listing", 0, true, true, true, false},
    {"last_unversioned_build", 0, true, true, true, true},
    {"version_1", 1, false, false, false, false},
    {"version_2", 2, true, false, false, false},
    {"version_3", 3, true, true, false, false},
    {"version_4", 4, true, true, true, false},
    {"version_5", 5, true, true, true, true},
    {"version_6", 6, true, true, true, true, true},
    {"version_7", 7, true, true, true, true, true, true},
    {"version_8", 8, true, true, true, true, true, true, true},
    {"version_9", 9, true, true, true, true, true, true, true},
    {"version_10", 10, true, true, true, true, true, true, true, true},
};

// One string may hold several statements. Callers that build the text as a QString pass
// constData() of a temporary, which lives until this call has returned.
void exec(const char* sql)
{
    store::get_connection().exec(sql);
}

// Every row of a query, columns joined by "|", NULL written as "∅".
QStringList rows(const QString& sql)
{
    store::Connection& db = store::get_connection();
    // Held in a variable because the statement is given only a pointer to the bytes, which must
    // outlive the preparation.
    const QByteArray utf8 = sql.toUtf8();
    store::Statement query(db, utf8.constData());
    QStringList result;
    while (query.step()) {
        QStringList cells;
        for (int i = 0; i < query.column_count(); ++i)
            cells << (query.is_null(i) ? QStringLiteral("∅") : query.text(i));
        result << cells.join(QLatin1Char('|'));
    }
    return result;
}

int user_version()
{
    return rows(QStringLiteral("PRAGMA user_version")).at(0).toInt();
}

QStringList table_names()
{
    // Includes what SQLite and FTS5 make for themselves: sqlite_sequence with the AUTOINCREMENT
    // counters, and the shadow tables of the search index. Comparisons over this list therefore
    // cover the next ids and the stored index as well as the mail.
    return rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
}

// The schema as a database shows it: every object's definition by name, and the columns of every table
// (the full-text index's own tables too) and of every index.
QStringList schema()
{
    // The sql column keeps the CREATE text nearly as written, so an upgraded table with the right
    // columns but other wording still counts as different. Indexes SQLite makes itself for UNIQUE
    // and PRIMARY KEY have no text and show as ∅.
    QStringList all =
        rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"));
    for (const QString& table : table_names()) {
        all << QStringLiteral("-- table %1").arg(table);
        // Quoted because NOTNULL is an SQL keyword; unquoted, the query would not parse as a
        // column name.
        all << rows(QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value, pk"
                                   " FROM pragma_table_info('%1')")
                        .arg(table));
        all << rows(QStringLiteral("SELECT il.name, il.\"unique\", il.origin, il.partial,"
                                   " group_concat(ii.name, ',') FROM pragma_index_list('%1') il,"
                                   " pragma_index_info(il.name) ii GROUP BY il.name ORDER BY il.name")
                        .arg(table));
    }
    return all;
}

// The columns of each table, as a select list.
QHash<QString, QString> column_lists(const QStringList& tables)
{
    QHash<QString, QString> lists;
    for (const QString& table : tables) {
        QStringList names;
        // Each name is put in double quotes so that one equal to a keyword still works in the
        // select list. For DELETED_UIDS the result is "account_id", "uid", "deleted_at" in table
        // order.
        for (const QString& name :
             rows(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
            names << QStringLiteral("\"%1\"").arg(name);
        lists.insert(table, names.join(QStringLiteral(", ")));
    }
    return lists;
}

// The content of the given tables, each table's rows sorted (some tables of the full-text index have no
// rowid to order by): of the given columns of a table, or all of them.
QStringList content(const QStringList& tables, const QHash<QString, QString>& columns = {})
{
    QStringList all;
    for (const QString& table : tables) {
        // A table missing from the map is read with *. With a map taken before an upgrade the same
        // columns are asked for afterwards, so an added column does not make old rows look
        // changed.
        QStringList table_rows = rows(
            QStringLiteral("SELECT %1 FROM \"%2\"").arg(columns.value(table, QStringLiteral("*")), table));
        // A SELECT without ORDER BY promises no order, and an upgrade that copies a table may
        // change it. Sorting the joined text leaves only differences in content.
        table_rows.sort();
        // The heading is written for an empty table too, so rows can't be mistaken for those of
        // the next table.
        all << QStringLiteral("-- %1").arg(table) << table_rows;
    }
    return all;
}

QStringList whole_database()
{
    // The version lives in the database header and in no table, so it is added by hand. Without it
    // a change of the version alone would go unnoticed.
    QStringList all = schema() + content(table_names());
    all << QStringLiteral("user_version %1").arg(user_version());
    return all;
}

// The schema of a database this build creates, in a data directory of its own.
const QStringList& fresh_schema()
{
    // The lambda runs on the first call only, and later calls return the kept list. Its data
    // directory goes when the lambda returns, so nothing but the text outlives it.
    static const QStringList fresh = [] {
        test_support::TempDataDir dir;
        store::initialize_db();
        return schema();
    }();
    return fresh;
}

void build(const Layout& layout)
{
    // A fatal assertion returns from the function it stands in, so build() must return void. The
    // caller goes on after such a failure.
    ASSERT_TRUE(shell::ensure_data_dir());
    exec(FIRST_LAYOUT);
    // First of the optional pieces, because DROP TABLE takes the indexes and triggers of
    // received_mails with it. Run later, it would remove the date index, the search triggers and
    // the filed_by_hand column again.
    if (layout.mail_validity)
        exec(MAIL_VALIDITY);
    if (layout.deleted_uids)
        exec(DELETED_UIDS);
    if (layout.screening)
        exec(SCREENING);
    if (layout.date_index)
        exec(DATE_INDEX);
    if (layout.search_index)
        exec(SEARCH_INDEX);
    if (layout.screened_message_ids)
        exec(SCREENED_MESSAGE_IDS);
    // Adds its column at the end of the mail table, after uid_validity and message_id, which only
    // MAIL_VALIDITY brings. The column order is part of what schema() compares.
    if (layout.filed_by_hand)
        exec(FILED_BY_HAND);
    if (layout.held_back)
        exec(HELD_BACK);
    // Rows follow once all tables stand, and the rows every layout has go in first: the others
    // refer to account 1 made here.
    exec(FIRST_DATA);
    if (layout.deleted_uids)
        exec(DELETED_DATA);
    if (layout.screening)
        exec(SCREENING_DATA);
    if (layout.held_back)
        exec(HELD_BACK_DATA);
    exec(QStringLiteral("PRAGMA user_version = %1").arg(layout.user_version).toUtf8().constData());
}

// The subjects of the mail a search finds over all folders, in the order get_mails returns them.
// Mail without a subject gives an empty string, so it still counts in the result.
std::vector<QString> subjects(const QString& search)
{
    std::vector<QString> found;
    for (const store::MailRow& mail : store::get_mails({store::FOLDER_ALL, search, {}, {}, {}}))
        found.push_back(mail.subject.value_or(QString()));
    return found;
}

// Each test of this fixture runs once per entry of LAYOUTS, on a new fixture object and so in a
// new data directory.
class EarlierLayout : public testing::TestWithParam<Layout>
{
protected:
    // Called for its effect: the first call opens a second database in another directory for a
    // moment. Doing that here keeps it ahead of build(), and the test body only reads the kept
    // list.
    void SetUp() override { fresh_schema(); }
    test_support::TempDataDir m_data;
};

} // namespace

TEST_P(EarlierLayout, becomes_a_fresh_database_with_its_data_kept)
{
    build(GetParam());
    // Taken before the upgrade, so the comparison asks only for tables the layout had. Those added
    // by later steps are covered by the schema comparison.
    const QStringList tables = table_names();
    // The columns the layout had: the columns a step adds are looked at on their own.
    const QHash<QString, QString> columns = column_lists(tables);
    const QStringList before = content(tables, columns);

    store::initialize_db();

    // Whatever the starting point, steps run one after another must end in the same definitions as
    // creation in one go, down to column order.
    EXPECT_EQ(schema(), fresh_schema());
    EXPECT_EQ(content(tables, columns), before);
    // Layouts from version 7 on already have these columns and FIRST_DATA leaves them to their
    // defaults, so the same two rows are right for all layouts.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT id, uid, uid_validity, message_id FROM received_mails ORDER BY id")),
        (QStringList{"1|10|0|∅", "2|11|0|∅"}))
        << "the UIDVALIDITY of the mail stored before is taken at its next fetch";
    EXPECT_EQ(rows(QStringLiteral("SELECT id, folder_id, filed_by_hand FROM received_mails ORDER BY id")),
              (QStringList{"1|2|0", "2|∅|0"}))
        << "no mail stored before was filed by hand: re-sorts place it as before";
    EXPECT_EQ(rows(QStringLiteral("SELECT email, authserv_id FROM mail_accounts")),
              QStringList{QStringLiteral("me@example.jp|")})
        << "the authserv-id of an account is learnt at its next fetch";
    // The table exists after each upgrade, but only a layout that had it brings the one row of
    // HELD_BACK_DATA. An upgrade must not invent held back mail from the rest.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM held_back_mails")),
              QStringList{GetParam().held_back ? QStringLiteral("1") : QStringLiteral("0")});
    EXPECT_EQ(rows(QStringLiteral("SELECT email, auth_method FROM mail_accounts")),
              (QStringList{"me@example.jp|password"}))
        << "every account of an earlier build signs in with its password";
    EXPECT_EQ(user_version(), store::SCHEMA_VERSION);
    // An FTS5 command in the form of an INSERT: it stores no row, checks the index and fails with
    // an error when it is inconsistent.
    EXPECT_NO_THROW(exec("INSERT INTO mail_search (mail_search) VALUES ('integrity-check')"));
    // In layouts without a search index no trigger saw these two mails, so the upgrade itself has
    // to index what is already stored.
    EXPECT_EQ(subjects(QStringLiteral("請求")), std::vector<QString>{QStringLiteral("三月分の請求書")})
        << "the mail stored before the upgrade is found through the index";
    // Matches the middle of "hello" in the body of mail 2, so both the body column and matching
    // inside a word are covered.
    EXPECT_EQ(subjects(QStringLiteral("ell")), std::vector<QString>{QStringLiteral("会議の件")});

    const QStringList upgraded = whole_database();
    // The version is current by now, so this open has no steps left to run. Schema, rows, index
    // tables and version are all compared.
    store::initialize_db();
    EXPECT_EQ(whole_database(), upgraded) << "a second open changes nothing";
}

// What the UID tables held was all INBOX's: it stays INBOX's, and another server folder's UIDs, equal
// numbers under an equal UIDVALIDITY included, are kept apart from it.
TEST_P(EarlierLayout, remembers_its_uids_as_inbox_uids)
{
    build(GetParam());
    store::initialize_db();

    // DISTINCT over both mails gives a single row only if neither was left without a folder or
    // given another one.
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT mailbox FROM received_mails")), QStringList{"INBOX"});
    // The checks follow the flags because build() put rows only in the tables the layout had;
    // elsewhere the tables are new and empty.
    if (GetParam().deleted_uids) {
        EXPECT_EQ(rows(QStringLiteral("SELECT uid, mailbox FROM deleted_uids")), QStringList{"9|INBOX"});
    }
    if (GetParam().screening) {
        EXPECT_EQ(rows(QStringLiteral("SELECT uid, mailbox FROM screened_uids")), QStringList{"12|INBOX"});
        EXPECT_EQ(rows(QStringLiteral("SELECT uid_validity, mailbox FROM mailbox_validity")),
                  QStringList{"77|INBOX"});
    }
    if (GetParam().held_back) {
        EXPECT_EQ(rows(QStringLiteral("SELECT uid, uid_validity, state, mailbox FROM held_back_mails")),
                  QStringList{"13|77|0|INBOX"});
        // Copies the row with nothing but the folder changed. The key of HELD_BACK, account and
        // UID, would reject it, so the insert succeeds only when the upgrade has made the folder
        // part of the key.
        exec(
            "INSERT INTO held_back_mails (account_id, uid, uid_validity, sender_address, received_at,"
            " suspicion, held_at, mailbox) SELECT account_id, uid, uid_validity, sender_address, received_at,"
            " suspicion, held_at, 'Junk' FROM held_back_mails");
        EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM held_back_mails")), QStringList{"2"})
            << "the same UID held back in another folder is another message";
    }
    // Both mails are first given the same UIDVALIDITY as the other tables, then copied into a
    // second folder with equal UIDs. SQLite finishes reading the table before it inserts into it,
    // so the two originals give two copies and no more. A unique key without the folder would
    // refuse them.
    exec("UPDATE received_mails SET uid_validity = 77;"
         "INSERT INTO received_mails (account_id, uid, sender_address, received_at, created_at,"
         " uid_validity, mailbox) SELECT account_id, uid, sender_address, received_at, created_at,"
         " uid_validity, 'Junk' FROM received_mails");
    EXPECT_EQ(rows(QStringLiteral("SELECT mailbox, count(*) FROM received_mails GROUP BY mailbox")),
              (QStringList{"INBOX|2", "Junk|2"}));
}

// The generator names each run after its layout, so a failure reads version_7 where GoogleTest
// would otherwise show an index.
INSTANTIATE_TEST_SUITE_P(Builds, EarlierLayout, testing::ValuesIn(LAYOUTS),
                         [](const auto& row) { return std::string(row.param.name); });

// Version 8 indexed width forms as they are written: the upgrade indexes the mail that holds any again,
// folded, so that ＳＡＬＥ finds sale and ｻｰﾋﾞｽ サービス, and leaves the rest of the index as it was.
// With few such mail their entries are made again one by one; with most (the parameter adds mail with
// width forms), the whole index is built again.
class Version8Index : public testing::TestWithParam<int>
{
};

// Starts from a database of this build and takes it back to version 8, since most of the schema is
// the same. Then it upgrades and searches in both spellings.
TEST_P(Version8Index, is_folded_for_the_mail_with_width_forms)
{
    const int more_wide_mails = GetParam();
    test_support::TempDataDir data;
    store::initialize_db();
    {
        // In force until the end of this block. The index entries written inside it keep the width
        // forms, as the assertion on the terms below confirms, while the upgrade runs after it has
        // ended.
        const store::search_tokens::UnfoldedWidths unfolded;
        // The triggers belong to received_mails and do not go with the search table. Left in
        // place, they would make the CREATE TRIGGER statements of SEARCH_INDEX fail on their
        // names.
        exec("DROP TRIGGER mail_search_insert; DROP TRIGGER mail_search_delete; DROP TRIGGER "
             "mail_search_update;"
             " DROP TABLE mail_search");
        exec(SEARCH_INDEX);
        // Mail 1 has width forms in sender name, subject and body. Mail 2 has the ordinary forms
        // of the same words, so each later search has to find the two together. Mail 3 has neither
        // and a NULL body, and stands for the entries left as they were.
        exec("INSERT INTO mail_accounts (email, password, imap_host, created_at)"
             " VALUES ('me@example.jp', '__keyring__', 'imap.example.jp', '2024-01-01T00:00:00');"
             "INSERT INTO received_mails (account_id, uid, sender_address, sender_name, subject, received_at,"
             " body, created_at) VALUES"
             " (1, '1', 'shop@example.jp', 'ｼｮｯﾌﾟ', 'ＳＡＬＥのお知らせ', '2024-03-01T09:00:00+09:00',"
             " 'ｻｰﾋﾞｽ券つき', '2024-03-01T10:00:00'),"
             " (1, '2', 'boss@example.jp', NULL, 'sale 会議', '2024-03-02T09:00:00+09:00', 'サービス',"
             " '2024-03-02T10:00:00'),"
             " (1, '3', 'x@example.jp', NULL, 'ほかの件', '2024-03-03T09:00:00+09:00', NULL,"
             " '2024-03-03T10:00:00')");
        // UIDs start at 10 to stay clear of 1 to 3, which the unique key would refuse a second
        // time. None of these mails contains a word searched for below, so the expected results
        // are the same for both parameters.
        for (int i = 0; i < more_wide_mails; ++i) {
            exec(QStringLiteral(
                     "INSERT INTO received_mails (account_id, uid, sender_address, subject, received_at,"
                     " body, created_at) VALUES (1, '%1', 'x@example.jp', 'ﾃｽﾄ', '2024-01-01T09:00:00+09:00',"
                     " '（議事録）', '2024-01-01T10:00:00')")
                     .arg(10 + i)
                     .toUtf8()
                     .constData());
        }
        // The layout of version 8, whose index was not folded: what later steps add goes too (but the
        // server folder columns, which their step leaves where a table has them already).
        exec("DROP TABLE held_back_mails; ALTER TABLE mail_accounts DROP COLUMN authserv_id;"
             " ALTER TABLE mail_accounts DROP COLUMN auth_method;"
             " PRAGMA user_version = 8");
    }
    // Reads the terms of the index itself, since a search could hide how they are stored. The
    // vocabulary table is made in the temp schema, so it does not appear in sqlite_master and
    // leaves the schema comparison alone.
    const auto unfolded_terms = [] {
        exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.index_terms USING fts5vocab(main, mail_search, row)");
        return rows(QStringLiteral("SELECT term FROM index_terms WHERE term IN ('ＳＡ', 'ｻｰ', 'sa')"));
    };
    // Fatal, because without unfolded terms at the start the upgrade would have nothing to do and
    // the checks below would prove nothing. ＳＡ comes from the subject of mail 1, ｻｰ from its body
    // and sa from mail 2.
    ASSERT_EQ(unfolded_terms(),
              (QStringList{QStringLiteral("sa"), QStringLiteral("ＳＡ"), QStringLiteral("ｻｰ")}))
        << "the earlier index holds width forms as written";

    store::initialize_db();

    EXPECT_EQ(user_version(), store::SCHEMA_VERSION);
    EXPECT_EQ(schema(), fresh_schema());
    EXPECT_NO_THROW(exec("INSERT INTO mail_search (mail_search) VALUES ('integrity-check')"));
    // The old terms must be gone, not merely joined by folded ones: left behind, they would be
    // entries no later deletion takes out.
    EXPECT_EQ(unfolded_terms(), QStringList{QStringLiteral("sa")});
    // Newest first: mail 2 is dated 2 March, mail 1 is dated 1 March.
    const std::vector<QString> both{QStringLiteral("sale 会議"), QStringLiteral("ＳＡＬＥのお知らせ")};
    // Wide and narrow, capital and small: the search text has to be folded the same way as the
    // index, or one of these would miss a mail.
    for (const char* search : {"ＳＡＬＥ", "sale", "ｓａ", "Sa"}) {
        SCOPED_TRACE(search);
        EXPECT_EQ(subjects(QString::fromUtf8(search)), both);
    }
    // In ｻｰﾋﾞｽ the third sound is two characters, the letter and its voicing mark. The
    // one-character search ビ covers that folding joins them into one.
    for (const char* search : {"ｻｰﾋﾞｽ", "サービス", "ビ"}) {
        SCOPED_TRACE(search);
        EXPECT_EQ(subjects(QString::fromUtf8(search)), both);
    }
    // Found through the sender name ｼｮｯﾌﾟ alone, so the refolding is not limited to subject and
    // body.
    EXPECT_EQ(subjects(QStringLiteral("ショップ")),
              std::vector<QString>{QStringLiteral("ＳＡＬＥのお知らせ")});
    EXPECT_EQ(subjects(QStringLiteral("ほか")), std::vector<QString>{QStringLiteral("ほかの件")});

    // The delete trigger hands FTS5 the old text, and FTS5 removes the terms it gets from that
    // text now. They must equal the terms stored, or the index keeps leftovers of a mail that is
    // gone.
    store::delete_mail(1);
    EXPECT_NO_THROW(exec("INSERT INTO mail_search (mail_search) VALUES ('integrity-check')"))
        << "the refolded entry is removed with today's terms";
}

// With 0 more, 1 of 3 mails holds width forms; with 3 more, 4 of 6 do. The two values lie on
// either side of half, one for each way of refolding.
INSTANTIATE_TEST_SUITE_P(Upgrade, Version8Index, testing::Values(0, 3), [](const auto& row) {
    return row.param == 0 ? std::string("few_mail_fold") : std::string("most_mail_folds");
});

// Creation must record the version as well: left at 0, the database would be taken for one from
// before versions at its next start.
TEST(NewDatabase, is_created_at_the_current_version)
{
    test_support::TempDataDir data;
    store::initialize_db();
    EXPECT_EQ(user_version(), store::SCHEMA_VERSION);
}

// Once a database has a version, only the version says what it holds: a start does not look for
// missing tables again.
TEST(VersionedDatabase, is_not_probed_for_missing_objects)
{
    test_support::TempDataDir data;
    store::initialize_db();
    // The version still says current while the index is gone, a state that looking at the objects
    // would notice and going by the version does not.
    exec("DROP INDEX received_mails_by_date");

    store::initialize_db();

    EXPECT_EQ(
        rows(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'received_mails_by_date'")),
        QStringList{QStringLiteral("0")});
}

// A database a newer build has upgraded may have tables this build does not know: it is refused before
// any change, passwords in clear and missing tables included, so that the newer build finds it intact.
TEST(NewerDatabase, is_refused_unchanged_with_the_reason)
{
    test_support::TempDataDir data;
    store::initialize_db();
    // Unique because the keyring is looked up by address at the end, and an entry left by another
    // test must not answer for this one.
    const QString email = test_support::unique_address("newer");
    {
        store::Connection& db = store::get_connection();
        // The password is real text and not the __keyring__ marker, so an open that went ahead
        // would have something to move.
        store::Statement insert(db, "INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                                    " VALUES (?1, 'in clear', 'imap.example.jp', '2030-01-01T00:00:00')");
        insert.bind(1, email);
        insert.run();
    }
    // One table this build knows is missing and one it doesn't know is there, so both a repair and
    // a clean-up would show in the comparison.
    exec("DROP TABLE deleted_uids; CREATE TABLE from_the_future (id INTEGER PRIMARY KEY)");
    exec(QStringLiteral("PRAGMA user_version = %1").arg(store::SCHEMA_VERSION + 1).toUtf8().constData());
    const QStringList before = whole_database();

    try {
        store::initialize_db();
        // Not fatal, so when no exception comes the checks after the block still report whether
        // the database was changed.
        ADD_FAILURE() << "a newer database was opened";
    } catch (const store::StoreError& e) {
        // The message is for the user and is checked for two things: that a newer version of the
        // program is the cause, and which database version was found.
        EXPECT_TRUE(e.message().contains(QStringLiteral("新しいバージョンのツグミポスト"))) << e.what();
        EXPECT_TRUE(e.message().contains(QString::number(store::SCHEMA_VERSION + 1))) << e.what();
    }

    EXPECT_EQ(whole_database(), before);
    // The keyring lies outside the database, so the comparison above can't show a password copied
    // there before the refusal.
    EXPECT_EQ(test_support::keyring_lookup(email), std::nullopt);
}
