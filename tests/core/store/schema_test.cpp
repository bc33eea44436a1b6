/*
 * Runs the store's initialize_db() against real SQLite databases in temporary data directories and
 * checks what it leaves behind, from a directory that does not exist yet to databases with old or
 * missing tables. Query results are flattened to lists of text, so schema, content and expected
 * values are compared as plain strings. The usual path is to put a database into some earlier
 * state with raw SQL, call initialize_db(), then read back columns, rows and keyring entries.
 * Other tests cover what must hold afterwards: a repeated call changes nothing, settings keep one
 * row per key, and ids are not handed out twice.
 */
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "support/keyring_probe.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"
#include "support/unique_names.h"

#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace store;
using test_support::keyring_lookup;
using test_support::unique_address;

namespace {

// Every row of a query, columns joined by "|", NULL written as "∅".
QStringList rows(const QString& sql)
{
    Connection& db = get_connection();
    const QByteArray utf8 = sql.toUtf8();
    Statement query(db, utf8.constData());
    QStringList result;
    while (query.step()) {
        // An empty text gives an empty cell while NULL gives "∅", so the two stay apart: an
        // account with no password reads "address|". A "|" inside a value is not escaped.
        QStringList cells;
        for (int i = 0; i < query.column_count(); ++i)
            cells << (query.is_null(i) ? QStringLiteral("∅") : query.text(i));
        result << cells.join(QLatin1Char('|'));
    }
    // No rows gives an empty list, which differs from one row holding NULL, {"∅"}.
    return result;
}

void exec(const char* sql)
{
    Connection& db = get_connection();
    db.exec(sql);
}

// Column name, declared type, NOT NULL, default and primary-key position, in stored order.
QStringList columns_of(const char* table)
{
    // "notnull" is quoted because NOTNULL is an SQLite keyword. The pk value counts from 1 in key
    // order and is 0 outside the key, so a column stored last can still be second in the key, as
    // "mailbox|TEXT|1|'INBOX'|2" is. A table that does not exist gives an empty list, not an
    // error.
    return rows(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')")
                    .arg(QString::fromLatin1(table)));
}

// The whole content and schema, to see whether anything changed.
QStringList dump()
{
    QStringList all = rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    // With one column selected, each row is the bare table name. SQLite's own sqlite_sequence is
    // among them, so the AUTOINCREMENT counters are compared too.
    for (const QString& table : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        // The marker ties the rows that follow to their table and carries its name, so a caller
        // can filter it out by that name.
        all << QStringLiteral("-- %1").arg(table);
        all << rows(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
    }
    return all;
}

struct TableColumns
{
    const char* table;
    // Written exactly as columns_of() returns them, so the two lists compare directly.
    QStringList columns;
};

// The order of the entries matters: the fresh-directory test compares it with the creation order
// in sqlite_master, so a new table belongs at the position where initialize_db() creates it.
// Defaults are the SQL text of the expression, which is why 'INBOX' keeps its quotes and 993 has
// none.
const TableColumns FRESH_TABLES[] = {
    {"mail_accounts",
     {"id|INTEGER|0|∅|1", "email|TEXT|1|∅|0", "password|TEXT|1|∅|0", "imap_host|TEXT|1|∅|0",
      "imap_port|INTEGER|1|993|0", "use_ssl|INTEGER|1|1|0", "color|TEXT|1|'#4A90D9'|0",
      "check_interval|INTEGER|1|15|0", "created_at|TEXT|1|∅|0", "authserv_id|TEXT|1|''|0",
      "auth_method|TEXT|1|'password'|0"}},
    {"whitelist",
     {"id|INTEGER|0|∅|1", "address|TEXT|1|∅|0", "display_name|TEXT|0|∅|0", "created_at|TEXT|1|∅|0"}},
    {"folders",
     {"id|INTEGER|0|∅|1", "name|TEXT|1|∅|0", "parent_id|INTEGER|0|∅|0", "sort_order|INTEGER|1|0|0",
      "is_muted|INTEGER|1|0|0", "created_at|TEXT|1|∅|0"}},
    {"whitelist_folders", {"whitelist_id|INTEGER|1|∅|1", "folder_id|INTEGER|1|∅|0"}},
    {"folder_keywords",
     {"id|INTEGER|0|∅|1", "subfolder_id|INTEGER|1|∅|0", "keyword|TEXT|1|∅|0",
      "match_field|TEXT|1|'subject'|0"}},
    {"app_settings", {"key|TEXT|0|∅|1", "value|TEXT|1|∅|0"}},
    {"subject_keywords", {"id|INTEGER|0|∅|1", "keyword|TEXT|1|∅|0", "created_at|TEXT|1|∅|0"}},
    {"pending_senders",
     {"id|INTEGER|0|∅|1", "account_id|INTEGER|1|∅|0", "sender_address|TEXT|1|∅|0", "sender_name|TEXT|0|∅|0",
      "latest_subject|TEXT|0|∅|0", "latest_at|TEXT|1|∅|0", "mail_count|INTEGER|1|1|0",
      "dismissed|INTEGER|1|0|0"}},
    {"screened_message_ids",
     {"account_id|INTEGER|1|∅|1", "message_id|TEXT|1|∅|2", "sender_address|TEXT|1|∅|0",
      "screened_at|TEXT|1|∅|0"}},
    {"account_folders", {"account_id|INTEGER|1|∅|1", "mailbox|TEXT|1|∅|2", "special_use|TEXT|1|''|0"}},
    // Made again, last, with the server folder in the key of their UIDs: the mail table (which had been
    // made again once before, when it took the UIDVALIDITY of its UIDs; whether the user filed the mail
    // by hand was added after) and the three tables of UIDs.
    {"received_mails",
     {"id|INTEGER|0|∅|1", "account_id|INTEGER|1|∅|0", "uid|TEXT|1|∅|0", "sender_address|TEXT|1|∅|0",
      "sender_name|TEXT|0|∅|0", "subject|TEXT|0|∅|0", "received_at|TEXT|1|∅|0", "body|TEXT|0|∅|0",
      "has_attachments|INTEGER|1|0|0", "raw_bytes|BLOB|0|∅|0", "is_read|INTEGER|1|0|0",
      "folder_id|INTEGER|0|∅|0", "created_at|TEXT|1|∅|0", "uid_validity|INTEGER|1|0|0",
      "message_id|TEXT|0|∅|0", "filed_by_hand|INTEGER|1|0|0", "mailbox|TEXT|1|'INBOX'|0"}},
    {"screened_uids",
     {"account_id|INTEGER|1|∅|1", "uid|TEXT|1|∅|3", "sender_address|TEXT|1|∅|0", "uid_validity|INTEGER|1|∅|0",
      "screened_at|TEXT|1|∅|0", "mailbox|TEXT|1|'INBOX'|2"}},
    {"deleted_uids",
     {"account_id|INTEGER|1|∅|1", "uid|TEXT|1|∅|3", "deleted_at|TEXT|1|∅|0", "mailbox|TEXT|1|'INBOX'|2"}},
    {"mailbox_validity",
     {"account_id|INTEGER|1|∅|1", "uid_validity|INTEGER|1|∅|0", "mailbox|TEXT|1|'INBOX'|2"}},
    {"held_back_mails",
     {"account_id|INTEGER|1|∅|1", "uid|TEXT|1|∅|3", "uid_validity|INTEGER|1|∅|0", "sender_address|TEXT|1|∅|0",
      "sender_name|TEXT|0|∅|0", "subject|TEXT|0|∅|0", "received_at|TEXT|1|∅|0", "suspicion|TEXT|1|∅|0",
      "held_at|TEXT|1|∅|0", "state|INTEGER|1|0|0", "mailbox|TEXT|1|'INBOX'|2"}},
};

const TableColumns& fresh_table(const char* name)
{
    for (const TableColumns& table : FRESH_TABLES) {
        // The wrapping makes this a comparison of text; two bare const char* would compare
        // addresses.
        if (QLatin1String(table.table) == QLatin1String(name))
            return table;
    }
    // A mistyped table name fails the test here, instead of going on with an empty column list.
    throw std::logic_error(name);
}

// The columns of each unique index: exact-text uniqueness the operations rely on.
QStringList unique_keys()
{
    // Origin 'u' keeps only indexes that come from UNIQUE constraints and leaves out primary keys
    // and CREATE INDEX. Grouping by index name as well as table keeps two constraints of one table
    // in separate rows; a key of two columns reads "pending_senders|account_id,sender_address".
    return rows(QStringLiteral("SELECT m.name, group_concat(ii.name, ',') FROM sqlite_master m,"
                               " pragma_index_list(m.name) il, pragma_index_info(il.name) ii"
                               " WHERE m.type = 'table' AND il.\"unique\" = 1 AND il.origin = 'u'"
                               " GROUP BY m.name, il.name ORDER BY m.name, il.name"));
}

// The tables of a version before folder muting, account colours, check intervals and sorting.
// The data directory of that version exists already; only the database in it is older.
void build_older_database()
{
    // A failed ASSERT leaves only this helper, not the calling test, and it compiles only because
    // the function returns void.
    ASSERT_TRUE(shell::ensure_data_dir());
    // Here received_mails has no folder_id, uid_validity or mailbox, and is unique on (account_id,
    // uid) alone. The one folder and one mail give the upgrade existing rows to fill with
    // defaults. The mail names account 1, the id that the first insert_account() after this call
    // receives.
    exec("CREATE TABLE mail_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE,"
         " password TEXT NOT NULL, imap_host TEXT NOT NULL, imap_port INTEGER NOT NULL DEFAULT 993,"
         " use_ssl INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL);"
         "CREATE TABLE whitelist (id INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT NOT NULL UNIQUE,"
         " display_name TEXT, created_at TEXT NOT NULL);"
         "CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
         " parent_id INTEGER REFERENCES folders(id), sort_order INTEGER NOT NULL DEFAULT 0,"
         " created_at TEXT NOT NULL);"
         "CREATE TABLE received_mails (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL,"
         " uid TEXT NOT NULL, sender_address TEXT NOT NULL, sender_name TEXT, subject TEXT,"
         " received_at TEXT NOT NULL, body TEXT, has_attachments INTEGER NOT NULL DEFAULT 0, raw_bytes BLOB,"
         " is_read INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, UNIQUE (account_id, uid));"
         "INSERT INTO folders (name, created_at) VALUES ('仕事', '2020-01-01T00:00:00');"
         "INSERT INTO received_mails (account_id, uid, sender_address, received_at, created_at)"
         " VALUES (1, '10', 'boss@example.jp', '2020-01-01T09:00:00+09:00', '2020-01-01T10:00:00');");
}

// Writes the row directly, so the password lands in the column as given and nothing goes to the
// keyring; that is how tests plant a password in clear. Without a colour the statement does not
// mention the column at all, which the older mail_accounts needs because it has none; a current
// table fills in its default.
void insert_account(const QString& email, const QString& password, const char* color = nullptr)
{
    Connection& db = get_connection();
    Statement insert(db, color ? "INSERT INTO mail_accounts (email, password, imap_host, created_at, color)"
                                 " VALUES (?1, ?2, 'imap.example.jp', '2020-01-01T00:00:00', ?3)"
                               : "INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                                 " VALUES (?1, ?2, 'imap.example.jp', '2020-01-01T00:00:00')");
    insert.bind(1, email);
    insert.bind(2, password);
    // Only the first statement has a ?3 to bind.
    if (color)
        insert.bind(3, QString::fromLatin1(color));
    insert.run();
}

// Does not call initialize_db(), so each test decides what the directory holds before the first
// call. GoogleTest builds a new fixture object per test, so no database carries over.
class Schema : public testing::Test
{
protected:
    test_support::TempDataDir m_data;
};

// Tests here use accounts and settings without first calling initialize_db(), so they rely on
// StoreTest to have the tables ready.
class StoreSchema : public test_support::StoreTest
{
};

} // namespace

TEST_F(Schema, fresh_directory_gets_fourteen_empty_tables_as_defined)
{
    // Guards the premise: with a directory already there, the test would not show that
    // initialize_db() creates it.
    ASSERT_FALSE(QFileInfo::exists(shell::data_dir()));
    initialize_db();
    EXPECT_TRUE(QFileInfo(db_path()).isFile());

    QStringList expected_names;
    for (const TableColumns& table : FRESH_TABLES)
        expected_names << QString::fromLatin1(table.table);
    EXPECT_EQ(
        rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                            " AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'mail_search%' ORDER BY rowid")),
        expected_names)
        << "fourteen tables in creation order, besides the search index and its own tables";
    for (const TableColumns& table : FRESH_TABLES) {
        SCOPED_TRACE(table.table);
        EXPECT_EQ(columns_of(table.table), table.columns);
        // Catches rows that initialize_db() might put in by itself; a new database must start with
        // none.
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table.table))),
                  QStringList{QStringLiteral("0")});
    }
    // Mailbox and uid_validity are part of the mail key because a UID is unique only within one
    // server folder and one validity: UID 10 may exist in INBOX and in another folder at once.
    // Tables whose uniqueness is their primary key do not appear here.
    EXPECT_EQ(unique_keys(), (QStringList{"mail_accounts|email", "pending_senders|account_id,sender_address",
                                          "received_mails|account_id,mailbox,uid_validity,uid",
                                          "subject_keywords|keyword", "whitelist|address"}));
    // SQLite keeps this switch per connection. At 0, REFERENCES clauses are not enforced, so
    // deleting a parent row neither fails nor cascades.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA foreign_keys")), QStringList{QStringLiteral("0")});
}

TEST_F(Schema, older_database_gains_the_added_columns_with_their_defaults)
{
    build_older_database();
    const QString email = unique_address("older");
    insert_account(email, QStringLiteral("old secret"));

    initialize_db();

    // The mail table was made again with the UIDVALIDITY of its UIDs: the added column is in its place.
    EXPECT_EQ(columns_of("received_mails"), fresh_table("received_mails").columns);
    // Only the last column is compared, since an added column goes to the end of the table: here
    // is_muted follows created_at, while in a fresh database it comes before it. The full fresh
    // list would not match.
    EXPECT_EQ(columns_of("folders").last(), QStringLiteral("is_muted|INTEGER|1|0|0"));
    // The older table has seven columns, at indexes 0 to 6, so mid(7) begins with the first added
    // one.
    EXPECT_EQ(columns_of("mail_accounts").mid(7),
              (QStringList{"color|TEXT|1|'#4A90D9'|0", "check_interval|INTEGER|1|15|0",
                           "authserv_id|TEXT|1|''|0", "auth_method|TEXT|1|'password'|0"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT folder_id FROM received_mails")), QStringList{QStringLiteral("∅")});
    EXPECT_EQ(rows(QStringLiteral("SELECT is_muted FROM folders")), QStringList{QStringLiteral("0")});
    // The password column now holds only the marker; the next check finds the secret itself in the
    // keyring.
    EXPECT_EQ(rows(QStringLiteral("SELECT color, check_interval, password FROM mail_accounts")),
              QStringList{QStringLiteral("#4A90D9|15|__keyring__")});
    EXPECT_EQ(keyring_lookup(email), QStringLiteral("old secret"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
                                  " AND name IN ('whitelist_folders', 'folder_keywords', 'app_settings',"
                                  " 'subject_keywords', 'pending_senders', 'deleted_uids', 'screened_uids',"
                                  " 'mailbox_validity')")),
              QStringList{QStringLiteral("8")})
        << "tables the older version lacked are created";
    EXPECT_EQ(rows(QStringLiteral("PRAGMA user_version")), QStringList{QString::number(SCHEMA_VERSION)});
}

// A database of the version before the record of deleted mail, which kept no schema version: the
// upgrade adds the table, and the mail, the accounts and the other tables stay as they were.
TEST_F(Schema, database_without_deleted_uids_gains_the_table)
{
    initialize_db();
    // The password is already the marker and there is just one account, so neither the keyring
    // move nor the colour spreading has a reason to alter this row.
    insert_account(unique_address("kept"), QStringLiteral("__keyring__"));
    exec("INSERT INTO received_mails (account_id, uid, sender_address, received_at, created_at)"
         " VALUES (1, '10', 'boss@example.jp', '2020-01-01T09:00:00+09:00', '2020-01-01T10:00:00');"
         "DROP TABLE deleted_uids; PRAGMA user_version = 0");
    // Taken after the DROP, so it holds no trace of deleted_uids.
    const QStringList before = dump();

    initialize_db();

    EXPECT_EQ(columns_of("deleted_uids"), fresh_table("deleted_uids").columns);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM deleted_uids")), QStringList{QStringLiteral("0")});
    QStringList after = dump();
    // Removes the table's schema entries and its "-- deleted_uids" marker. The table is empty, so
    // it adds no row lines, and what remains must equal the earlier dump.
    after.removeIf([](const QString& line) { return line.contains(QStringLiteral("deleted_uids")); });
    EXPECT_EQ(after, before);
}

TEST_F(StoreSchema, passwords_in_clear_move_to_the_keyring)
{
    const QString in_clear = unique_address("clear");
    const QString imported = unique_address("imported");
    const QString kept = unique_address("kept");
    // Saved through the store, so its secret is in the keyring before the upgrade; the two raw
    // inserts below bypass that.
    save_account(kept, QStringLiteral("from the keyring"), QStringLiteral("imap.example.jp"));
    insert_account(in_clear, QStringLiteral("p@ss in clear"));
    insert_account(imported, QString());

    initialize_db();

    EXPECT_EQ(rows(QStringLiteral("SELECT email, password FROM mail_accounts ORDER BY id")),
              (QStringList{kept + "|__keyring__", in_clear + "|__keyring__", imported + "|"}));
    EXPECT_EQ(keyring_lookup(in_clear), QStringLiteral("p@ss in clear"));
    EXPECT_EQ(keyring_lookup(kept), QStringLiteral("from the keyring"))
        << "entries in the keyring are not touched";
    // The empty text of an imported account is no password: it must not overwrite an entry that the
    // keyring still holds for that address.
    EXPECT_EQ(keyring_lookup(imported), std::nullopt);
    QStringList restored;
    for (const Account& account : get_all_accounts())
        restored << account.email + "|" + account.password;
    // Both lists are sorted, so the check does not depend on the order in which get_all_accounts()
    // returns accounts.
    restored.sort();
    QStringList expected{in_clear + "|p@ss in clear", imported + "|", kept + "|from the keyring"};
    expected.sort();
    EXPECT_EQ(restored, expected);
}

struct ColourCase
{
    const char* name;
    // One colour per account, inserted in this order; the result is read back by id, so position i
    // in both lists is the same account.
    std::vector<const char*> before;
    QStringList after;
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ColourCase& row, std::ostream* out)
{
    *out << row.name;
}

// Uses WithParamInterface because StoreTest already brings in testing::Test; TestWithParam would
// add a second copy of that base.
class AccountColours : public test_support::StoreTest, public testing::WithParamInterface<ColourCase>
{
};

TEST_P(AccountColours, are_spread_only_when_all_accounts_share_one)
{
    for (const char* colour : GetParam().before)
        insert_account(unique_address("colour"), QStringLiteral("__keyring__"), colour);
    initialize_db();
    EXPECT_EQ(rows(QStringLiteral("SELECT color FROM mail_accounts ORDER BY id")), GetParam().after);
}

// The palette has seven colours given out by position, so the eighth account, index 7, returns to
// the first (7 % 7 = 0). The rule asks whether all accounts share a colour, not whether it is the
// default: three times #123456 is spread as well. One differing account is enough to leave every
// colour alone, and a single account keeps its own.
const ColourCase COLOUR_CASES[] = {
    {"two_defaults", {"#4A90D9", "#4A90D9"}, {"#4A90D9", "#27AE60"}},
    {"user_chosen_shared_colour", {"#123456", "#123456", "#123456"}, {"#4A90D9", "#27AE60", "#E67E22"}},
    {"eight_wrap_around",
     std::vector<const char*>(8, "#4A90D9"),
     {"#4A90D9", "#27AE60", "#E67E22", "#E74C3C", "#9B59B6", "#1ABC9C", "#F39C12", "#4A90D9"}},
    {"two_different_colours_stay", {"#111111", "#222222", "#222222"}, {"#111111", "#222222", "#222222"}},
    {"single_account_stays", {"#123456"}, {"#123456"}},
};

// The name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Migration, AccountColours, testing::ValuesIn(COLOUR_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Schema, second_initialize_changes_nothing)
{
    build_older_database();
    // Two accounts are needed: both receive the default colour in the upgrade, so spreading has
    // work to do. If the first run left it undone, the second would change a colour and the dumps
    // would differ.
    insert_account(unique_address("first"), QStringLiteral("one"));
    insert_account(unique_address("second"), QStringLiteral("two"));
    initialize_db();
    const QStringList after_first = dump();
    initialize_db();
    EXPECT_EQ(dump(), after_first);
}

TEST_F(StoreSchema, settings_are_one_row_per_key)
{
    EXPECT_EQ(get_setting(QStringLiteral("last_fetch_at")), std::nullopt);
    set_setting(QStringLiteral("last_fetch_ok"), QStringLiteral("1"));
    // The second write to the same key must replace the value, not add a row or fail.
    set_setting(QStringLiteral("last_fetch_ok"), QStringLiteral("0"));
    set_setting(QStringLiteral("last_fetch_count"), QStringLiteral("12"));
    EXPECT_EQ(get_setting(QStringLiteral("last_fetch_ok")), QStringLiteral("0"));
    EXPECT_EQ(get_setting(QStringLiteral("last_fetch_count")), QStringLiteral("12"));
    EXPECT_EQ(get_setting(QStringLiteral("last_fetch_at")), std::nullopt);
    EXPECT_EQ(rows(QStringLiteral("SELECT key, value FROM app_settings ORDER BY key")),
              (QStringList{"last_fetch_count|12", "last_fetch_ok|0"}));
}

// Shows the effect of AUTOINCREMENT: ids 1 and 2 are given, 2 is deleted, and the next row gets 3.
// A plain INTEGER PRIMARY KEY would take the highest id plus one and hand out 2 again, so anything
// still holding the old id would point at the wrong row.
TEST_F(StoreSchema, ids_are_never_reused)
{
    // One minimal row per table with an id column; the highest id is deleted before the next insert.
    const std::pair<const char*, const char*> inserts[] = {
        {"mail_accounts", "INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                          " VALUES (hex(randomblob(8)), '__keyring__', 'h', 't')"},
        {"whitelist", "INSERT INTO whitelist (address, created_at) VALUES (hex(randomblob(8)), 't')"},
        {"folders", "INSERT INTO folders (name, created_at) VALUES ('f', 't')"},
        {"folder_keywords", "INSERT INTO folder_keywords (subfolder_id, keyword) VALUES (1, 'k')"},
        {"received_mails",
         "INSERT INTO received_mails (account_id, uid, sender_address, received_at, created_at)"
         " VALUES (1, hex(randomblob(8)), 'a', 'r', 't')"},
        {"subject_keywords",
         "INSERT INTO subject_keywords (keyword, created_at) VALUES (hex(randomblob(8)), 't')"},
        {"pending_senders", "INSERT INTO pending_senders (account_id, sender_address, latest_at)"
                            " VALUES (1, hex(randomblob(8)), 'l')"},
    };
    for (const auto& [table, insert] : inserts) {
        SCOPED_TRACE(table);
        // The same statement runs three times per table, which is why columns under a UNIQUE
        // constraint get random text.
        exec(insert);
        exec(insert);
        // The temporary QByteArray lives until the end of the full expression, so the pointer
        // stays valid during the call.
        exec(QStringLiteral("DELETE FROM %1 WHERE id = 2")
                 .arg(QString::fromLatin1(table))
                 .toUtf8()
                 .constData());
        exec(insert);
        EXPECT_EQ(rows(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(QString::fromLatin1(table))),
                  (QStringList{"1", "3"}));
    }
}
