/*
 * Checks how settings leave the store as a JSON document, enter a store again, and pass through a
 * file on disk. The tests start on the database that the StoreTest base prepares; those needing a
 * second installation export first, then create a TempDataDir and call initialize_db before
 * importing. Imports are judged by the returned counters and by the tables, with the folder
 * structure flattened into text by tree(). Unusable accounts and entries must be skipped, while
 * malformed folder, assignment or rule data must throw and leave nothing behind. The last tests
 * cover the file's format, size limit and nesting limit.
 */
#include "store/accounts.h"
#include "store/csv.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/transfer.h"
#include "support/nested_json.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using nlohmann::ordered_json;
using store::import_settings;
using store::ImportStats;
using test_support::insert_account;
using test_support::insert_folder;
using test_support::insert_rule;
using test_support::insert_whitelist;
using test_support::scalar;

namespace {

// Four plain ints in a row are easy to swap: the order is accounts, whitelist, folders, keywords.
// The subject_keywords counter is not compared here, so tests that import that section check it
// themselves.
void expect_stats(const ImportStats& stats, int accounts, int whitelist, int folders, int keywords)
{
    EXPECT_EQ(stats.accounts, accounts);
    EXPECT_EQ(stats.whitelist, whitelist);
    EXPECT_EQ(stats.folders, folders);
    EXPECT_EQ(stats.keywords, keywords);
}

// ordered_json keeps members in insertion order, so comparing the returned names checks the order
// of the sections as well as their presence.
std::vector<std::string> keys(const ordered_json& object)
{
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it)
        names.push_back(it.key());
    return names;
}

// Folder "name" (root) or "parent/name" of every folder, with its rules, as one comparable text.
std::string tree()
{
    store::Connection& db = store::get_connection();
    // For a root the LEFT JOIN finds no parent, p.name is NULL and so is p.name || '/'; coalesce
    // turns that into an empty prefix and the bare folder name remains. ORDER BY 1 sorts by the
    // finished path, which keeps the text independent of folder ids.
    store::Statement query(
        db, "SELECT coalesce(p.name || '/', '') || f.name, f.sort_order, f.is_muted,"
            " (SELECT group_concat(k.keyword || ':' || k.match_field, ',') FROM folder_keywords k"
            "  WHERE k.subfolder_id = f.id),"
            " (SELECT group_concat(w.address, ',') FROM whitelist_folders wf JOIN whitelist w"
            "  ON w.id = wf.whitelist_id WHERE wf.folder_id = f.id)"
            " FROM folders f LEFT JOIN folders p ON p.id = f.parent_id ORDER BY 1");
    std::string out;
    while (query.step()) {
        // Sort order and mute flag are printed without a separator: sort order 1 and muted gives
        // "11", sort order 0 and unmuted gives "00". A folder without rules or entries yields
        // empty brackets, as in "Work 00 [] <>".
        out += query.text(0).toStdString() + " " + std::to_string(query.int64(1)) +
               std::to_string(query.int64(2)) + " [" + query.text(3).toStdString() + "] <" +
               query.text(4).toStdString() + ">\n";
    }
    return out;
}

// A small installation: two accounts, three entries (one without name), a root folder with two
// subfolders and rules, a second root, assignments to a root and to a subfolder.
void fill_source()
{
    // Several tests depend on these numbers: 2 accounts, 3 entries, 4 folders and 3 rules. In a
    // fresh database the folders get the ids 1 to 4 in the order inserted, and the export test
    // expects exactly that, so keep the order when adding rows.
    insert_account(QStringLiteral("a@example.com"), QStringLiteral("#27AE60"));
    insert_account(QStringLiteral("b@example.jp"));
    const qint64 work = insert_folder(QStringLiteral("仕事"));
    // The arguments after the name are parent, sort order and mute flag. The four folders cover
    // the four flag pairs that tree() prints as 00, 01, 10 and 11.
    const qint64 bills = insert_folder(QStringLiteral("請求"), work, 0, true);
    const qint64 news = insert_folder(QStringLiteral("お知らせ"), work, 1);
    const qint64 family = insert_folder(QStringLiteral("家族"), std::nullopt, 1, true);
    insert_whitelist(QStringLiteral("boss@example.com"), QStringLiteral("上司"), work);
    insert_whitelist(QStringLiteral("@example.jp"), std::nullopt, news);
    insert_whitelist(QStringLiteral("mom@example.net"), QStringLiteral("母"), family);
    insert_rule(bills, QStringLiteral("請求書"));
    insert_rule(bills, QStringLiteral("invoice"), QStringLiteral("body"));
    insert_rule(news, QStringLiteral("news"), QStringLiteral("from"));
}

// The base also provides m_data, whose file() gives the paths used by the file tests further down.
class Transfer : public test_support::StoreTest
{
};

// Compares whole objects where it can, so a member added to an exported account or folder fails
// here until the expected JSON is extended too.
TEST_F(Transfer, export_has_every_section_in_order_and_no_password)
{
    fill_source();
    const ordered_json doc = store::export_settings();
    EXPECT_EQ(keys(doc),
              (std::vector<std::string>{"version", "exported_at", "accounts", "whitelist", "subject_keywords",
                                        "folders", "whitelist_folder_assignments", "keyword_rules"}));
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["accounts"][0],
              ordered_json::parse(R"({"email": "a@example.com", "imap_host": "imap.example.com",
                "imap_port": 993, "use_ssl": true, "color": "#27AE60", "check_interval": 15})"));
    EXPECT_EQ(doc["accounts"].size(), 2u);
    // Searches the serialised bytes of the complete document instead of single members, so the
    // marker is found in whichever section it might turn up.
    EXPECT_EQ(store::settings_to_bytes(doc).indexOf("__keyring__"), -1);
    // Byte order: the domain entry first; a null name becomes empty text.
    EXPECT_EQ(doc["whitelist"][0], ordered_json::parse(R"({"address": "@example.jp", "display_name": ""})"));
    EXPECT_EQ(doc["whitelist"][1]["address"], "boss@example.com");
    EXPECT_EQ(doc["folders"][1], ordered_json::parse(R"({"id": 2, "name": "請求", "parent_id": 1,
                "sort_order": 0, "is_muted": true})"));
    EXPECT_TRUE(doc["folders"][0]["parent_id"].is_null());
    EXPECT_EQ(doc["whitelist_folder_assignments"].size(), 3u);
    // Rules follow their insertion order here: index 0 is the first rule of the folder with id 2,
    // index 1 the "invoice" rule with its explicit field.
    EXPECT_EQ(doc["keyword_rules"][1], ordered_json::parse(R"({"folder_id": 2, "keyword": "invoice",
                "match_field": "body"})"));
}

TEST_F(Transfer, folders_travel_with_their_assignments_without_the_whitelist)
{
    fill_source();
    // The three flags choose accounts, whitelist and folders, in that order. Assignments belong to
    // the folders flag and name their entry by address, so they can still be resolved against a
    // whitelist that the receiving store already has.
    const ordered_json doc = store::export_settings(false, false, true);
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"version", "exported_at", "folders",
                                                   "whitelist_folder_assignments", "keyword_rules"}));
    EXPECT_EQ(doc["whitelist_folder_assignments"].size(), 3u);
    EXPECT_EQ(keys(store::export_settings(true, false, false)),
              (std::vector<std::string>{"version", "exported_at", "accounts"}));
}

// Follows one list through both directions: export with the whitelist flag, then import into a
// store that already holds one of the two keywords.
TEST_F(Transfer, subject_keywords_travel_with_the_whitelist)
{
    store::add_subject_keyword(QStringLiteral("請求書"));
    store::add_subject_keyword(QStringLiteral("invoice"));
    const ordered_json doc = store::export_settings(false, true, false);
    EXPECT_EQ(keys(doc),
              (std::vector<std::string>{"version", "exported_at", "whitelist", "subject_keywords"}));
    EXPECT_EQ(doc["subject_keywords"],
              ordered_json::parse(R"([{"keyword": "請求書"}, {"keyword": "invoice"}])"));
    EXPECT_FALSE(store::export_settings(true, false, true).contains("subject_keywords"));

    // From here on the store calls work on a second data directory. The export has to be finished
    // by now, since the new database starts without the keywords added above, and initialize_db
    // must run before the first access to create the tables.
    test_support::TempDataDir target;
    store::initialize_db();
    store::add_subject_keyword(QStringLiteral("invoice")); // already here: not added twice
    // The file lists two keywords and "invoice" is present, so one is counted and the table ends
    // with two rows. The repeated import below finds both and counts none.
    EXPECT_EQ(import_settings(doc).subject_keywords, 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM subject_keywords"), 2);
    EXPECT_EQ(import_settings(doc).subject_keywords, 0);
}

// The sign-in method travels, its tokens never: an imported OAuth 2.0 account signs in anew; a password
// account's entry stays as older builds wrote it (no method named).
TEST_F(Transfer, the_sign_in_method_travels_without_its_tokens)
{
    store::save_account(QStringLiteral("pw@example.jp"), QStringLiteral("secret"),
                        QStringLiteral("imap.example.jp"));
    const qint64 oauth_id = store::save_account(QStringLiteral("ms@example.jp"), QStringLiteral("x"),
                                                QStringLiteral("outlook.office365.com"));
    // The account is created first and switched to OAuth 2.0 in a second step, because the
    // save_account call above names no method.
    store::set_auth_method(oauth_id, store::AuthMethod::OAuth2);
    const ordered_json doc = store::export_settings(true, false, false);
    EXPECT_FALSE(doc["accounts"][0].contains("auth_method"));
    EXPECT_EQ(doc["accounts"][1]["auth_method"], "oauth2");

    test_support::TempDataDir target;
    store::initialize_db();
    // The export is const, so a copy is altered. Its first account is the password one, which has
    // no auth_method member; the assignment below adds one with a value the import does not know.
    ordered_json unknown = doc;
    unknown["accounts"][0]["auth_method"] = "kerberos";
    // An unknown method does not make the account unusable, unlike a port or colour of the wrong
    // form: both accounts are counted.
    EXPECT_EQ(import_settings(unknown).accounts, 2);
    std::vector<std::pair<QString, store::AuthMethod>> methods;
    // Pairs each address with its method, so the comparison also shows that the unknown value
    // touched the first account and left the second as OAuth2.
    for (const store::Account& account : store::get_all_accounts_without_passwords())
        methods.emplace_back(account.email, account.auth_method);
    EXPECT_EQ(methods, (std::vector<std::pair<QString, store::AuthMethod>>{
                           {QStringLiteral("pw@example.jp"), store::AuthMethod::Password},
                           {QStringLiteral("ms@example.jp"), store::AuthMethod::OAuth2}}))
        << "an unknown method reads as the password";
}

// Imports into the same database the document came from. Since tree() prints sort order and mute
// flag, the comparison also proves that folders found by name keep theirs instead of being reset.
TEST_F(Transfer, importing_an_own_export_adds_nothing)
{
    fill_source();
    const std::string before = tree();
    expect_stats(import_settings(store::export_settings()), 0, 0, 0, 0);
    EXPECT_EQ(tree(), before);
}

// Shows that the ids in a file are mere labels: the folders get new ones, and parents, rules and
// assignments must follow them.
TEST_F(Transfer, empty_database_gets_the_tree_with_new_ids_and_accounts_without_password)
{
    fill_source();
    const ordered_json doc = store::export_settings();
    // Must be taken before the second data directory exists, because tree() reads whichever
    // database is current.
    const std::string source_tree = tree();

    test_support::TempDataDir target;
    store::initialize_db();
    // Burn some ids so that the file's ids do not happen to fit.
    insert_folder(QStringLiteral("tmp"));
    insert_folder(QStringLiteral("tmp2"));
    {
        store::Connection& db = store::get_connection();
        // Deleting the rows does not free their ids in this table, so the next folder gets 3
        // although the table is empty.
        db.exec("DELETE FROM folders");
    }
    expect_stats(import_settings(doc), 2, 3, 4, 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_accounts WHERE password = ''"), 2);
    // The file uses the ids 1 to 4 and the new rows begin at 3. An import that copied parent_id or
    // folder_id unchanged would point to missing or wrong folders, and the tree comparison below
    // would fail.
    EXPECT_EQ(scalar("SELECT min(id) FROM folders"), 3);
    // Imported folders are unmuted with sort order 0; otherwise the tree matches.
    std::string expected = source_tree;
    // These are the flag pairs of the three source folders that are not "00" already. The
    // surrounding spaces tie each match to the flag column.
    for (const char* from : {" 01 ", " 10 ", " 11 "}) {
        // Pattern and replacement are both four characters long and the replacement contains none
        // of the patterns, so each round removes one match and the loop ends.
        for (auto at = expected.find(from); at != std::string::npos; at = expected.find(from))
            expected.replace(at, 4, " 00 ");
    }
    EXPECT_EQ(tree(), expected);
}

// Covers the matching of folders by name and parent, and the silent skipping of references that
// lead nowhere.
TEST_F(Transfer, merges_into_existing_folders_and_skips_what_does_not_resolve)
{
    const qint64 existing_root = insert_folder(QStringLiteral("Work"));
    const qint64 existing_sub = insert_folder(QStringLiteral("Bills"), existing_root);
    insert_rule(existing_sub, QStringLiteral("invoice"), QStringLiteral("subject"));
    insert_whitelist(QStringLiteral("known@example.com"));
    // Ids 10 and 11 are both the root "Work" and map to the existing one; 12 maps to the existing
    // "Bills". 13 is new and is created under "Work" through 11. 14 names a parent the file does
    // not have, and 15 would sit below a subfolder, so both are dropped along with whatever refers
    // to them. That leaves one new folder.
    const ordered_json doc = ordered_json::parse(R"({
      "folders": [
        {"id": 10, "name": "Work", "parent_id": null, "sort_order": 5, "is_muted": true},
        {"id": 11, "name": "Work"},
        {"id": 12, "name": "Bills", "parent_id": 10},
        {"id": 13, "name": "Trips", "parent_id": 11, "sort_order": 3, "is_muted": true},
        {"id": 14, "name": "Orphan", "parent_id": 99},
        {"id": 15, "name": "Third level", "parent_id": 13}
      ],
      "whitelist_folder_assignments": [
        {"whitelist_address": "known@example.com", "folder_id": 13},
        {"whitelist_address": "stranger@example.com", "folder_id": 10},
        {"whitelist_address": "known@example.com", "folder_id": 14}
      ],
      "keyword_rules": [
        {"folder_id": 12, "keyword": "invoice", "match_field": "body"},
        {"folder_id": 12, "keyword": "receipt"},
        {"folder_id": 13, "keyword": "flight", "match_field": "from"},
        {"folder_id": 13, "keyword": "flight", "match_field": "body"},
        {"folder_id": 14, "keyword": "lost"},
        {"folder_id": 15, "keyword": "deep"}
      ]})");
    // "invoice" was held before the import and blocks the file's rule of another field; the file's two
    // "flight" rules differ in their field and both arrive.
    expect_stats(import_settings(doc), 0, 0, 1, 3);
    // "receipt" names no field and is stored with "subject". "Trips" shows 00 although the file
    // gives sort order 3 and muted. The assignments of the unlisted stranger and of folder 14
    // leave no trace.
    EXPECT_EQ(tree(), "Work 00 [] <>\n"
                      "Work/Bills 00 [invoice:subject,receipt:subject] <>\n"
                      "Work/Trips 00 [flight:from,flight:body] <known@example.com>\n");
}

// An entry that already has a folder stays there; the file cannot move it. An entry without one
// takes the folder from the file, even when the same import has just added it.
TEST_F(Transfer, assignment_keeps_the_entrys_folder_and_uses_entries_of_the_same_file)
{
    const qint64 old_folder = insert_folder(QStringLiteral("Old"));
    insert_whitelist(QStringLiteral("moved@example.com"), std::nullopt, old_folder);
    // The file's id 1 belongs to "New", while in this database 1 is the id of "Old". If the id
    // were used without mapping, the new entry would land in "Old". Whitelist and folders must
    // both be imported before the assignments can be resolved.
    const ordered_json doc = ordered_json::parse(R"({
      "whitelist": [{"address": "new@example.com"}],
      "folders": [{"id": 1, "name": "New", "parent_id": null}],
      "whitelist_folder_assignments": [
        {"whitelist_address": "moved@example.com", "folder_id": 1},
        {"whitelist_address": "new@example.com", "folder_id": 1}]})");
    expect_stats(import_settings(doc), 0, 1, 1, 0);
    EXPECT_EQ(tree(), "New 00 [] <new@example.com>\nOld 00 [] <moved@example.com>\n");
    // Two rows in total: the assignment "moved" had before, and the one added for "new". A second
    // row for "moved" would make it three.
    EXPECT_EQ(scalar("SELECT count(*) FROM whitelist_folders"), 2);
}

// An entry that differs from a listed one only in letter case names the same senders: not added, and
// an assignment naming it in either writing reaches the listed entry.
TEST_F(Transfer, entries_differing_only_in_letter_case_are_the_listed_one)
{
    const qint64 listed = insert_whitelist(QStringLiteral("taro@example.com"));
    const ordered_json doc = ordered_json::parse(R"({
      "whitelist": [{"address": "TARO@Example.com"}],
      "folders": [{"id": 1, "name": "F", "parent_id": null}],
      "whitelist_folder_assignments": [{"whitelist_address": "Taro@EXAMPLE.com", "folder_id": 1}]})");
    // The whitelist counter stays 0 because the entry is already listed; the one counted item is
    // the folder "F".
    expect_stats(import_settings(doc), 0, 0, 1, 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM whitelist"), 1);
    EXPECT_EQ(tree(), "F 00 [] <taro@example.com>\n");
    // Compares the id, not the address, so the assignment is known to hang on the row that existed
    // before the import.
    EXPECT_EQ(scalar("SELECT whitelist_id FROM whitelist_folders"), listed);
}

// One bad element costs that element alone, not the whole import. This differs from the folder,
// assignment and rule sections, where a missing required member throws.
TEST_F(Transfer, unusable_accounts_and_entries_are_skipped_one_by_one)
{
    insert_account(QStringLiteral("taken@example.com"));
    // Of the nine accounts just the first and the last are taken. The others are a known address,
    // a missing address or host, a port given as text, use_ssl given as a number, a numeric
    // address and an element that is no object. Of the five entries the first two are taken; the
    // last repeats an address added moments earlier by the same file.
    const ordered_json doc = ordered_json::parse(R"({
      "accounts": [
        {"email": "defaults@example.com", "imap_host": "imap.example.com"},
        {"email": "taken@example.com", "imap_host": "other.example.com"},
        {"imap_host": "no-email.example.com"},
        {"email": "no-host@example.com"},
        {"email": "port@example.com", "imap_host": "h", "imap_port": "993"},
        {"email": "ssl@example.com", "imap_host": "h", "use_ssl": 1},
        {"email": 5, "imap_host": "h"},
        "not an object",
        {"email": "full@example.com", "imap_host": "h", "imap_port": 143, "use_ssl": false,
         "color": "#E74C3C", "check_interval": 5}
      ],
      "whitelist": [
        {"address": "  spaced@example.com  "},
        {"address": "named@example.com", "display_name": "名前"},
        {"display_name": "no address"},
        {"address": "bad-name@example.com", "display_name": 3},
        {"address": "named@example.com", "display_name": "again"}
      ]})");
    expect_stats(import_settings(doc), 2, 2, 0, 0);
    store::Connection& db = store::get_connection();
    // Leaves out the account inserted before the import. Ordering by id gives the order of
    // insertion, so the rows can be checked one after the other.
    store::Statement accounts(db,
                              "SELECT email, password, imap_host, imap_port, use_ssl, color, check_interval"
                              " FROM mail_accounts WHERE email <> 'taken@example.com' ORDER BY id");
    // A fatal assertion, because the column reads below need a current row.
    ASSERT_TRUE(accounts.step());
    EXPECT_EQ(accounts.text(0), "defaults@example.com");
    EXPECT_EQ(accounts.text(1), "");
    // The file gave just address and host, so port 993, SSL on, the default colour and 15 come
    // from the import.
    EXPECT_EQ(accounts.int64(3), 993);
    EXPECT_EQ(accounts.int64(4), 1);
    EXPECT_EQ(accounts.text(5), "#4A90D9");
    EXPECT_EQ(accounts.int64(6), 15);
    ASSERT_TRUE(accounts.step());
    EXPECT_EQ(accounts.text(0), "full@example.com");
    EXPECT_EQ(accounts.int64(3), 143);
    EXPECT_EQ(accounts.int64(4), 0);
    EXPECT_EQ(accounts.text(5), "#E74C3C");
    EXPECT_EQ(accounts.int64(6), 5);
    // No third row: an account stored without being counted would show up here.
    EXPECT_FALSE(accounts.step());
    // Addresses are taken normalised as typed ones are (trimmed here), names default to empty text.
    EXPECT_EQ(scalar("SELECT count(*) FROM whitelist WHERE address = 'spaced@example.com'"
                     " AND display_name = ''"),
              1);
}

// One account or whitelist object per row: dropped without being counted, or taken (with the stored
// values it gives). Null members stand for missing ones.
struct ObjectCase
{
    // Becomes part of the test name, so it must be unique and consist of ASCII letters, digits and
    // underscores.
    const char* name;
    // Rows with "subject_keywords" occur as well; their stored text is the keyword alone.
    const char* section; // "accounts" or "whitelist"
    const char* object;
    // Also decides the expected counter: 1 when a text is given, 0 for nullptr.
    const char* stored; // email|host|port|ssl|color|interval, or address|name; nullptr when dropped
};

// Limits are tested from both sides: port 65535 is taken, 0 and 65536 are not; interval 1 is
// taken, 0 is not. Full-width characters are converted in hosts and addresses, while a display
// name keeps its half-width katakana. The row with the delimiter j needs it because its text
// contains a closing parenthesis followed by a quote, which would end a plain raw string.
const ObjectCase OBJECT_CASES[] = {
    {"port_zero", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "imap_port": 0})", nullptr},
    {"port_above_65535", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "imap_port": 65536})", nullptr},
    {"port_negative", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "imap_port": -993})", nullptr},
    {"port_65535", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "imap_port": 65535})",
     "a@x.jp|h|65535|1|#4A90D9|15"},
    {"interval_zero", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "check_interval": 0})", nullptr},
    {"interval_one", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "check_interval": 1})",
     "a@x.jp|h|993|1|#4A90D9|1"},
    {"blank_email", "accounts", R"({"email": " \u3000 ", "imap_host": "h"})", nullptr},
    {"blank_host", "accounts", R"({"email": "a@x.jp", "imap_host": ""})", nullptr},
    {"line_break_in_email", "accounts", R"({"email": "a@x.jp\r\nA1 LOGOUT", "imap_host": "h"})", nullptr},
    {"control_in_host", "accounts", R"({"email": "a@x.jp", "imap_host": "h\u0001ost"})", nullptr},
    {"c1_control_in_host", "accounts", R"({"email": "a@x.jp", "imap_host": "h\u0085"})", nullptr},
    {"colour_name", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "color": "red"})", nullptr},
    {"colour_short", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "color": "#fff"})", nullptr},
    {"colour_not_hex", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "color": "#GG0000"})", nullptr},
    {"colour_with_rules", "accounts",
     R"j({"email": "a@x.jp", "imap_host": "h", "color": "#000000; } QWidget { background: url(x)"})j",
     nullptr},
    {"colour_lower_case", "accounts", R"({"email": "a@x.jp", "imap_host": "h", "color": "#a1b2c3"})",
     "a@x.jp|h|993|1|#a1b2c3|15"},
    {"null_members_are_defaults", "accounts",
     R"({"email": "a@x.jp", "imap_host": "h", "imap_port": null, "use_ssl": null, "color": null,
         "check_interval": null})",
     "a@x.jp|h|993|1|#4A90D9|15"},
    {"blank_address", "whitelist", R"({"address": " \t\u3000", "display_name": "名前"})", nullptr},
    {"empty_address", "whitelist", R"({"address": ""})", nullptr},
    {"line_break_in_address", "whitelist", R"({"address": "a@x.jp\nb@x.jp"})", nullptr},
    {"null_display_name", "whitelist", R"({"address": "b@x.jp", "display_name": null})", "b@x.jp|"},
    // Written with a Japanese input method: stored in the form that matching compares.
    {"full_width_host", "accounts", R"({"email": "a@x.jp", "imap_host": "ｉｍａｐ．ｘ．ｊｐ"})",
     "a@x.jp|imap.x.jp|993|1|#4A90D9|15"},
    {"full_width_domain", "whitelist", R"({"address": "＠photo-club.example", "display_name": "ﾌｫﾄ"})",
     "@photo-club.example|ﾌｫﾄ"},
    {"full_width_address", "whitelist", R"({"address": "ｔａｒｏ＠ｐｈｏｔｏ．ｅｘａｍｐｌｅ"})",
     "taro@photo.example|"},
    {"bare_domain", "whitelist", R"({"address": "univ-alumni.example"})", nullptr},
    {"display_name_form", "whitelist", R"({"address": "Taro <taro@x.jp>"})", nullptr},
    {"keyword_trimmed", "subject_keywords", R"({"keyword": "  請求書\u3000"})", "請求書"},
    {"blank_keyword", "subject_keywords", R"({"keyword": " \t\u3000"})", nullptr},
    {"keyword_not_text", "subject_keywords", R"({"keyword": 7})", nullptr},
    {"keyword_missing", "subject_keywords", R"({"word": "請求書"})", nullptr},
    {"line_break_in_keyword", "subject_keywords", R"({"keyword": "a\nb"})", nullptr},
};

// GoogleTest finds this overload through the namespace of the argument and prints the row's name
// in messages instead of a dump of its bytes.
void PrintTo(const ObjectCase& row, std::ostream* out)
{
    *out << row.name;
}

class ImportedObject : public test_support::StoreTest, public testing::WithParamInterface<ObjectCase>
{
protected:
    // Joins the whole table into one text, so a surplus row shows up as an extra line and an empty
    // table gives an empty string.
    static QString stored_rows(const std::string& section)
    {
        store::Connection& db = store::get_connection();
        const char* sql = section == "accounts"
                              ? "SELECT email || '|' || imap_host || '|' || imap_port || '|' ||"
                                " use_ssl || '|' || color || '|' || check_interval"
                                " FROM mail_accounts"
                          : section == "whitelist" ? "SELECT address || '|' || display_name FROM whitelist"
                                                   : "SELECT keyword FROM subject_keywords";
        store::Statement query(db, sql);
        QStringList rows;
        while (query.step())
            rows << query.text(0);
        return rows.join(u'\n');
    }
};

TEST_P(ImportedObject, is_taken_only_when_usable)
{
    const ObjectCase& row = GetParam();
    // Builds a document with a single section and a single element, for example {"whitelist":
    // [{"address": ""}]}. Sections the file lacks are simply not imported.
    const std::string text = std::string(R"({")") + row.section + R"(": [)" + row.object + "]}";
    const ImportStats stats = import_settings(ordered_json::parse(text));
    // Copied into a std::string so that the comparisons below look at the text and not at the
    // addresses of two literals.
    const std::string section = row.section;
    const int counted = section == "accounts"    ? stats.accounts
                        : section == "whitelist" ? stats.whitelist
                                                 : stats.subject_keywords;
    EXPECT_EQ(counted, row.stored ? 1 : 0);
    // A dropped row expects a null QString, which equals the empty text that stored_rows returns
    // for an empty table.
    EXPECT_EQ(stored_rows(row.section), row.stored ? QString::fromUtf8(row.stored) : QString());
}

// The last argument turns each row into a readable suffix, so a single case can be selected with a
// filter ending in its name, such as port_zero.
INSTANTIATE_TEST_SUITE_P(Transfer, ImportedObject, testing::ValuesIn(OBJECT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Two different rules apply. A keyword the folder held before the import blocks that keyword in
// the file whatever its field, while repeats within the file are dropped when keyword and field
// both match.
TEST_F(Transfer, rules_of_one_file_drop_only_exact_repeats)
{
    const qint64 root = insert_folder(QStringLiteral("Work"));
    const qint64 sub = insert_folder(QStringLiteral("Bills"), root);
    insert_rule(sub, QStringLiteral("held"), QStringLiteral("body"));
    // A missing or null match_field counts as "subject", so the first, third and fourth "invoice"
    // rules are the same and one is stored; the "from" rule is the second. Both "held" rules are
    // refused, the one with another field included. Two rules are added.
    const ordered_json doc = ordered_json::parse(R"({
      "folders": [{"id": 7, "name": "Work"}, {"id": 8, "name": "Bills", "parent_id": 7}],
      "keyword_rules": [
        {"folder_id": 8, "keyword": "invoice"},
        {"folder_id": 8, "keyword": "invoice", "match_field": "from"},
        {"folder_id": 8, "keyword": "invoice", "match_field": "subject"},
        {"folder_id": 8, "keyword": "invoice", "match_field": null},
        {"folder_id": 8, "keyword": "held", "match_field": "subject"},
        {"folder_id": 8, "keyword": "held", "match_field": "body"}]})");
    expect_stats(import_settings(doc), 0, 0, 0, 2);
    EXPECT_EQ(tree(), "Work 00 [] <>\n"
                      "Work/Bills 00 [held:body,invoice:subject,invoice:from] <>\n");
    // The same file again finds every keyword held before it.
    expect_stats(import_settings(doc), 0, 0, 0, 0);
}

struct FailingCase
{
    const char* name;
    // Not a section name but one or more complete JSON members, inserted as they are after the
    // accounts and the whitelist.
    const char* section;
};

// Where possible a usable element stands before the broken one, such as the folder "ok" or the
// rule "kept?", so the rollback has to cover work within the failing section as well.
const FailingCase FAILING_CASES[] = {
    {"folder_without_name", R"("folders": [{"id": 1, "name": "ok"}, {"id": 2, "parent_id": 1}])"},
    {"folder_without_id", R"("folders": [{"name": "no id"}])"},
    {"assignment_without_address", R"("folders": [{"id": 1, "name": "F"}],
        "whitelist_folder_assignments": [{"folder_id": 1}])"},
    {"rule_without_keyword", R"("folders": [{"id": 1, "name": "F"}, {"id": 2, "name": "S", "parent_id": 1}],
        "keyword_rules": [{"folder_id": 2, "keyword": "kept?"}, {"folder_id": 2, "match_field": "body"}])"},
    {"section_not_a_list", R"("keyword_rules": {"folder_id": 2})"},
};

void PrintTo(const FailingCase& row, std::ostream* out)
{
    *out << row.name;
}

class FailingImport : public test_support::StoreTest, public testing::WithParamInterface<FailingCase>
{
};

// An import takes effect completely or not at all, even when the fault lies in the last section
// handled.
TEST_P(FailingImport, rolls_back_the_accounts_and_entries_of_earlier_steps)
{
    insert_account(QStringLiteral("before@example.com"));
    // The account and the entry would be accepted on their own, so their absence afterwards is due
    // to the failing section.
    const std::string text = std::string(R"({"accounts": [{"email": "new@example.com", "imap_host": "h"}],
        "whitelist": [{"address": "new@example.com"}], )") +
                             GetParam().section + "}";
    EXPECT_THROW(import_settings(ordered_json::parse(text)), store::StoreError);
    // The single account left is the one inserted before the import: the rollback must not reach
    // further back than the import itself.
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_accounts"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM whitelist"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM folders"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM folder_keywords"), 0);
}

INSTANTIATE_TEST_SUITE_P(Transfer, FailingImport, testing::ValuesIn(FAILING_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// In SQLite a transaction that begins by reading and asks for the write lock later can be refused
// at once with a busy error, without the usual waiting. The import reads folders before it writes
// them, so the test holds the lock and expects the import to wait.
TEST_F(Transfer, import_waits_for_a_writer_instead_of_failing_busy)
{
    store::Connection& writer = store::get_connection();
    // BEGIN IMMEDIATE takes the write lock right away, and the insert gives the later COMMIT a
    // real change. The importer starts after this, so it meets the lock from the beginning.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO app_settings (key, value) VALUES ('k', 'v')");
    // Read by this thread while the importer is still running, hence atomic. The error text can be
    // a plain string because it is read after join.
    std::atomic<bool> done = false;
    std::string error;
    std::thread importer([&] {
        // An exception that left the thread function would end the whole program, so it is turned
        // into text and compared after the join.
        try {
            // Reads (the folder lookup) before it writes.
            import_settings(ordered_json::parse(R"({"folders": [{"id": 1, "name": "F"}]})"));
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Set after a failure too, so an import that gives up at once is caught by the check
        // during the wait.
        done = true;
    });
    // Gives an import that does not wait enough time to finish or fail. It must also stay well
    // below the time the import is willing to wait for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    // Has to come before join: the importer is waiting for this lock while this thread would be
    // waiting for the importer.
    writer.exec("COMMIT");
    importer.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(scalar("SELECT count(*) FROM folders"), 1);
}

// Compares the file byte for byte, so a change of indent, member order or escaping is noticed.
TEST_F(Transfer, file_is_utf8_as_is_with_two_space_indent_and_reads_back)
{
    // The name combines Japanese text, which must appear unescaped, with a quote and a line break,
    // which JSON requires to be escaped.
    insert_whitelist(QStringLiteral("taro@example.jp"), QStringLiteral("山田 \"太郎\"\n"));
    const ordered_json doc = store::export_settings(false, true, false);
    const QString path = m_data.file(QStringLiteral("設定.json"));
    store::write_settings_file(path, doc);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Allows for platforms that write line ends as CR LF. The line break inside the display name
    // is not affected, since the file holds it as a backslash and an n.
    bytes.replace("\r\n", "\n");
    // The time of export differs from run to run, so it is taken from the document and placed into
    // the expected text.
    const QByteArray stamp = QByteArray::fromStdString(doc["exported_at"].get<std::string>());
    // An empty section is written as [] on one line, and no line break follows the closing brace.
    EXPECT_EQ(bytes, "{\n"
                     "  \"version\": 1,\n"
                     "  \"exported_at\": \"" +
                         stamp +
                         "\",\n"
                         "  \"whitelist\": [\n"
                         "    {\n"
                         "      \"address\": \"taro@example.jp\",\n"
                         "      \"display_name\": \"山田 \\\"太郎\\\"\\n\"\n"
                         "    }\n"
                         "  ],\n"
                         "  \"subject_keywords\": []\n"
                         "}");
    EXPECT_EQ(store::read_settings_file(path), doc);
    // Looks at the member order by itself, so a reader that sorted the names would be reported
    // with both lists.
    EXPECT_EQ(keys(store::read_settings_file(path)), keys(doc));
}

// Broken JSON, a missing file and a missing target directory all surface as StoreError, so callers
// need to handle one exception type and not those of the JSON library.
TEST_F(Transfer, unreadable_files_throw)
{
    const QString broken = m_data.file(QStringLiteral("broken.json"));
    store::write_file_atomically(broken, QByteArray("{\"version\": 1,"));
    EXPECT_THROW(store::read_settings_file(broken), store::StoreError);
    EXPECT_THROW(store::read_settings_file(m_data.file(QStringLiteral("missing.json"))), store::StoreError);
    EXPECT_THROW(
        store::write_settings_file(m_data.file(QStringLiteral("no/such/dir/x.json")), ordered_json::object()),
        store::StoreError);
}

TEST_F(Transfer, reading_skips_a_byte_order_mark_and_refuses_files_over_16_mib)
{
    const QString with_bom = m_data.file(QStringLiteral("bom.json"));
    // The three bytes are the UTF-8 byte order mark. The brace after them is no hexadecimal digit,
    // so it ends the last escape sequence instead of joining it.
    store::write_file_atomically(with_bom, QByteArray("\xEF\xBB\xBF{\"version\": 1}"));
    EXPECT_EQ(store::read_settings_file(with_bom), ordered_json::parse(R"({"version": 1})"));

    // A valid document of exactly the limit is read; one byte more is refused before parsing.
    const QByteArray head("{\"version\": 1, \"pad\": \"");
    const QByteArray tail("\"}");
    // Fills the string so that the total is exactly the limit. Head and tail take 23 and 2 bytes,
    // so with 16 MiB the padding is 16777216 - 25 = 16777191 bytes.
    QByteArray at_limit =
        head + QByteArray(store::SETTINGS_FILE_MAX_BYTES - head.size() - tail.size(), 'a') + tail;
    const QString path = m_data.file(QStringLiteral("large.json"));
    store::write_file_atomically(path, at_limit);
    EXPECT_EQ(store::read_settings_file(path)["version"], 1);
    // The extra byte goes inside the string, so the document stays valid JSON and its size is the
    // sole reason for the refusal.
    at_limit.insert(head.size(), 'a');
    store::write_file_atomically(path, at_limit);
    EXPECT_THROW(store::read_settings_file(path), store::StoreError);
}

// The message a refused file shows, or empty when it is read.
QString refusal(const QString& path)
{
    // Catches StoreError alone; another exception type escapes and fails the calling test. The
    // text lets a test tell a refusal for size from one for form, which EXPECT_THROW cannot.
    try {
        store::read_settings_file(path);
        return {};
    } catch (const store::StoreError& e) {
        return e.message();
    }
}

TEST_F(Transfer, deeply_nested_files_are_refused_before_they_are_parsed)
{
    // Excessive nesting and broken syntax share this message, so rows of both kinds can be
    // compared with the same text.
    const QString malformed = QStringLiteral("設定ファイルの形式が正しくありません");
    // 64 levels are read, 65 are not; ten thousand times that must not take the program down.
    const struct
    {
        const char* name;
        QByteArray file;
        // True expects an empty refusal, false the message above. The bound counts arrays and
        // objects together, which the mixed rows check from both sides.
        bool read;
    } cases[] = {
        {"arrays at the bound", test_support::nested_json("a", 64), true},
        {"arrays over the bound", test_support::nested_json("a", 65), false},
        {"objects at the bound", test_support::nested_json("o", 64), true},
        {"objects over the bound", test_support::nested_json("o", 65), false},
        {"mixed at the bound", test_support::nested_json("ao", 64), true},
        {"mixed over the bound", test_support::nested_json("ao", 65), false},
        {"100,000 arrays", test_support::nested_json("a", 100'000), false},
        {"100,000 objects", test_support::nested_json("o", 100'000), false},
        {"100,000 mixed", test_support::nested_json("oa", 100'000), false},
        {"a settings document around deep arrays",
         "{\"version\": 1, \"folders\": " + test_support::nested_json("a", 100'000) + "}", false},
        // Brackets inside strings, an escaped quote among them, are text and do not nest.
        {"brackets in strings", "{\"a\": \"" + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + "\"}",
         true},
        // Stray closers are a syntax error; they must not make room for openers after them.
        {"closers before the openers", QByteArray(100, ']') + test_support::nested_json("a", 65), false},
    };
    const QString path = m_data.file(QStringLiteral("deep.json"));
    for (const auto& row : cases) {
        // Adds the row's name to failures inside the loop, which would otherwise all point to the
        // same two lines.
        SCOPED_TRACE(row.name);
        // The same path is overwritten for each row, so the write must come before the read in
        // every round.
        store::write_file_atomically(path, row.file);
        if (row.read)
            EXPECT_EQ(refusal(path), QString());
        else
            EXPECT_EQ(refusal(path), malformed);
    }

    // At the size limit a deep file is refused for its nesting, one byte over it for its size.
    QByteArray at_limit = QByteArray(store::SETTINGS_FILE_MAX_BYTES / 2, '[') +
                          QByteArray(store::SETTINGS_FILE_MAX_BYTES / 2, ']');
    // Half openers and half closers make balanced JSON of exactly the limit, about eight million
    // levels deep at 16 MiB. Its size is still allowed, so the nesting has to be what refuses it.
    store::write_file_atomically(path, at_limit);
    EXPECT_EQ(refusal(path), malformed);
    // The added closer makes the file too large while it remains too deep. The message changes to
    // the one about size, which shows that size is checked first.
    at_limit.append(']');
    store::write_file_atomically(path, at_limit);
    EXPECT_EQ(refusal(path), QStringLiteral("ファイルが大きすぎます（16 MiB まで）: %1").arg(path));
}

} // namespace
