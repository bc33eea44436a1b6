/*
 * Exercises the store's sender whitelist, subject keywords, pending senders and whitelist CSV
 * transfer through their public functions, then compares what the store lists afterwards with
 * exact expected rows. Accounts are written and removed by plain SQL, because a pending record
 * belongs to an account, while folders, entries and reports go through the store functions. All of
 * it meets in the one connection that store::get_connection() hands out, so steps within a test
 * build on each other: a sender must be reported before it can be dismissed or allowed, and
 * permissions added before a report suppress it. The tests compare whole listings and counts, so
 * they rely on starting with no entries, keywords or pending records.
 */
#include "store/csv.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/transfer.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The helpers are static and keep nothing in the fixture: each fetches the store's connection
// anew, so they see the same data as the store functions under test.
class Permissions : public test_support::StoreTest
{
protected:
    // Inserts the account row directly and varies just the email; the other columns hold fixed
    // filler. The returned id is what pending reports are filed under.
    static qint64 add_account(const QString& email)
    {
        store::Connection& db = store::get_connection();
        store::Statement insert(db, "INSERT INTO mail_accounts (email, password, imap_host, created_at)"
                                    " VALUES (?1, '__keyring__', 'imap.example.com', '2026-01-01T00:00:00')");
        insert.bind(1, email);
        insert.run();
        // Read straight after the insert, since a later insert on the same connection would change
        // the value.
        return db.last_insert_rowid();
    }

    // Deletes the account row and touches no pending record itself, so a test can check how the
    // pending listing treats senders whose account is gone.
    static void remove_account(qint64 id)
    {
        store::Connection& db = store::get_connection();
        store::Statement remove(db, "DELETE FROM mail_accounts WHERE id = ?1");
        remove.bind(1, id);
        remove.run();
    }

    // Every pending row, dismissed ones included, as (account, address, count, dismissed).
    static std::vector<std::tuple<qint64, QString, qint64, qint64>> all_pending()
    {
        store::Connection& db = store::get_connection();
        // Ordering by id gives the order in which senders were first reported, which the expected
        // vectors depend on. Going to the table directly also shows dismissed rows, which
        // get_pending_senders leaves out.
        store::Statement query(db,
                               "SELECT account_id, sender_address, mail_count, dismissed FROM pending_senders"
                               " ORDER BY id");
        std::vector<std::tuple<qint64, QString, qint64, qint64>> rows;
        while (query.step())
            rows.emplace_back(query.int64(0), query.text(1), query.int64(2), query.int64(3));
        return rows;
    }

    // Files one report with a fixed sender name. The default subject matters to the keyword cases
    // further down, which admit mail by that very text; tests that need a null name or subject
    // call upsert_pending_sender themselves.
    static void report(qint64 account, const QString& address,
                       const QString& subject = QStringLiteral("件名"),
                       const QString& at = QStringLiteral("2026-01-01T10:00:00+09:00"))
    {
        store::upsert_pending_sender(account, address, QStringLiteral("名前"), subject, at);
    }
};

TEST_F(Permissions, add_whitelist_trims_and_refuses_duplicates)
{
    // The padding mixes an ASCII space, an ideographic space (U+3000) and a tab, so trimming has
    // to cover Unicode whitespace for the duplicate check on the next lines to hold.
    const auto id = store::add_whitelist(" \u3000taro@example.com\t", "  太郎  ");
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(store::add_whitelist("taro@example.com", "other").has_value());
    // Matching ignores letter case, so a case variant names the same sender: a duplicate.
    EXPECT_FALSE(store::add_whitelist("Taro@example.com").has_value());

    const auto entries = store::get_all_whitelist();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, "taro@example.com");
    EXPECT_EQ(entries[0].display_name, QString("太郎"));
    // The set carries the trimmed address as well, so a lookup against it needs no trimming of the
    // stored side.
    EXPECT_EQ(store::get_allowed_set(), (QSet<QString>{"taro@example.com"}));
}

TEST_F(Permissions, whitelist_listing_is_in_byte_order_with_folder)
{
    // The first bytes decide the order: '@' is 0x40, 'Z' 0x5A, 'a' 0x61, and 'ä' starts with 0xC3
    // in UTF-8. A case-insensitive or locale-aware sort would move Zed behind carol and ärger next
    // to alice, and the comparison below would fail.
    for (const char* address : {"bob@x.jp", "Zed@x.jp", "@z.jp", "ärger@x.de", "alice@x.jp"})
        store::add_whitelist(QString::fromUtf8(address));
    const qint64 folder = store::create_folder("f");
    store::assign_whitelist_to_folder(*store::add_whitelist("carol@x.jp"), folder);

    QStringList order;
    std::optional<qint64> carol_folder;
    for (const auto& entry : store::get_all_whitelist()) {
        order << entry.address;
        if (entry.address == "carol@x.jp")
            carol_folder = entry.folder_id;
    }
    EXPECT_EQ(order,
              (QStringList{"@z.jp", "Zed@x.jp", "alice@x.jp", "bob@x.jp", "carol@x.jp", "ärger@x.de"}));
    EXPECT_EQ(carol_folder, folder);
}

TEST_F(Permissions, get_or_create_whitelist_finds_trimmed_text_in_any_case)
{
    // The first call creates the entry from the trimmed text. The two that follow must return the
    // same id, and the stored spelling stays that of the first call even when the lookup used
    // capitals.
    const qint64 id = *store::get_or_create_whitelist("  new@x.jp ");
    EXPECT_EQ(store::get_or_create_whitelist("new@x.jp"), id);
    EXPECT_EQ(store::get_or_create_whitelist("NEW@x.jp"), id);
    const auto entries = store::get_all_whitelist();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->address, "new@x.jp");
    // An entry created without a name holds an empty string, not a null one.
    EXPECT_EQ(it->display_name, QString(""));
}

// Text that is blank once trimmed: refused by every way into the whitelist and the subject keywords,
// the imports included, so that no rule that admits every message can be made.
struct BlankCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and consist
    // of letters, digits and underscores.
    const char* name;
    QString text;
};

const BlankCase BLANK_CASES[] = {
    {"empty", QString()},
    {"spaces", QStringLiteral("   ")},
    {"ideographic_space", QStringLiteral("\u3000")},
    {"tabs_and_line_breaks", QStringLiteral("\t\r\n\t")},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BlankCase. Failure output then shows the case name, which is readable where the blank text
// itself would not be.
void PrintTo(const BlankCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the store fixture with the parameter interface, so one TEST_P body can use both the
// database helpers and GetParam().
class BlankInput : public Permissions, public testing::WithParamInterface<BlankCase>
{
};

TEST_P(BlankInput, is_refused_everywhere_and_nothing_is_written)
{
    const QString& blank = GetParam().text;
    // A real folder is passed to the calls below, so a refusal can't be put down to a bad folder
    // id, and a stray assignment would show up in whitelist_folders.
    const qint64 folder = store::create_folder("f");
    EXPECT_EQ(store::add_whitelist(blank, "名前"), std::nullopt);
    EXPECT_EQ(store::get_or_create_whitelist(blank), std::nullopt);
    EXPECT_EQ(store::add_sender_to_folder(blank, "名前", folder), std::nullopt);
    EXPECT_EQ(store::allow_pending_sender(blank, "名前", folder), std::nullopt);
    EXPECT_EQ(store::add_subject_keyword(blank), std::nullopt);

    const QString csv = m_data.file("blank.csv");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(store::csv_encode({{blank, "名前"}, {"ok@x.jp", ""}}));
    // Closing flushes the rows to disk before the import opens the same path.
    file.close();
    const store::CsvImportResult result = store::import_whitelist_csv(csv);
    // The blank row counts neither as added nor as skipped: two rows go in, and the result is 1
    // and 0. Skipped is kept for addresses that are already present.
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.skipped, 0);

    // Leaves out the one valid row of the CSV, so whatever is counted here came from a blank
    // input.
    EXPECT_EQ(test_support::scalar("SELECT count(*) FROM whitelist WHERE address <> 'ok@x.jp'"), 0);
    EXPECT_EQ(test_support::scalar("SELECT count(*) FROM whitelist_folders"), 0);
    EXPECT_EQ(test_support::scalar("SELECT count(*) FROM subject_keywords"), 0);
}

INSTANTIATE_TEST_SUITE_P(Permissions, BlankInput, testing::ValuesIn(BLANK_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Permissions, csv_import_of_an_unreadable_file_adds_nothing)
{
    const QString path = m_data.file("cut.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second row opens a quote that is never closed, so the rest of the file is one unfinished
    // field. The first row is well formed and must still not be added, which means parsing has to
    // finish before anything is written.
    file.write("a@x.jp,A\r\n\"b@x.jp,B\r\nc@x.jp,C\r\n");
    file.close();
    EXPECT_THROW(store::import_whitelist_csv(path), store::StoreError);
    EXPECT_TRUE(store::get_all_whitelist().empty());
}

TEST_F(Permissions, delete_whitelist_removes_its_assignment)
{
    const qint64 folder = store::create_folder("f");
    const qint64 id = *store::add_sender_to_folder("a@x.jp", "", folder);
    store::delete_whitelist(id);
    EXPECT_TRUE(store::get_all_whitelist().empty());
    // The assignment is looked up from both sides, by entry and by folder, so a leftover link row
    // would be noticed even though the entry itself is gone.
    EXPECT_EQ(store::get_whitelist_folder(id), std::nullopt);
    EXPECT_TRUE(store::get_whitelist_for_folder(folder).empty());
}

TEST_F(Permissions, subject_keywords_trim_refuse_duplicates_and_keep_creation_order)
{
    const auto first = store::add_subject_keyword("  至急 ");
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(store::add_subject_keyword("至急").has_value());
    const auto second = store::add_subject_keyword("URGENT");
    ASSERT_TRUE(second.has_value());

    const auto keywords = store::get_all_subject_keywords();
    ASSERT_EQ(keywords.size(), 2u);
    EXPECT_EQ(keywords[0].keyword, "至急");
    EXPECT_EQ(keywords[1].keyword, "URGENT");
    EXPECT_EQ(store::get_subject_keyword_set(), (QSet<QString>{"至急", "URGENT"}));

    // Deleting by the id that the add returned removes that keyword and leaves the later one in
    // place.
    store::delete_subject_keyword(*first);
    EXPECT_EQ(store::get_subject_keyword_set(), QSet<QString>{"URGENT"});
}

TEST_F(Permissions, upsert_counts_reports_and_keeps_latest_values)
{
    const qint64 account = add_account("me@x.jp");
    // The padded address must be trimmed before it is matched, or the second report would open a
    // new row and mail_count would stay at 1 in each.
    report(account, " spam@ads.com ", "first", "2026-01-02T00:00:00+09:00");
    // The latest report wins even when its date is older.
    store::upsert_pending_sender(account, QString("spam@ads.com"), std::nullopt, QString("second"),
                                 "2025-12-31T00:00:00+09:00");

    const auto rows = store::get_pending_senders();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sender_address, "spam@ads.com");
    EXPECT_EQ(rows[0].mail_count, 2);
    // The second report brought no name, and that null replaces the name of the first report: the
    // latest values are taken as they are, not merged with older ones.
    EXPECT_EQ(rows[0].sender_name, std::nullopt);
    EXPECT_EQ(rows[0].latest_subject, QString("second"));
    EXPECT_EQ(rows[0].latest_at.to_stored(), "2025-12-31T00:00:00+09:00");
    EXPECT_EQ(rows[0].account_email, "me@x.jp");
}

TEST_F(Permissions, upsert_ignores_blank_dismissed_and_permitted_senders)
{
    const qint64 account = add_account("me@x.jp");
    const qint64 other = add_account("other@x.jp");
    // A null address and one that is blank after trimming are both dropped without an error,
    // leaving no row behind.
    store::upsert_pending_sender(account, std::nullopt, std::nullopt, std::nullopt, "2026-01-01");
    report(account, " \u3000 ");
    EXPECT_TRUE(all_pending().empty());

    report(account, "spam@ads.com");
    store::dismiss_pending_sender(store::get_pending_senders().at(0).id);
    // A report for a dismissed sender neither revives the record nor raises its count, so the row
    // below still reads count 1, dismissed 1.
    report(account, "spam@ads.com");
    report(other, "spam@ads.com"); // another account gets its own row

    store::add_whitelist("@Corp.jp");
    store::add_whitelist("Friend@x.jp");
    report(account, "boss@mail.corp.jp");
    report(account, "friend@X.JP");

    using Row = std::tuple<qint64, QString, qint64, qint64>;
    EXPECT_EQ(all_pending(),
              (std::vector<Row>{{account, "spam@ads.com", 1, 1}, {other, "spam@ads.com", 1, 0}}));
    // Two rows exist, but the dismissed one is not counted.
    EXPECT_EQ(store::get_pending_count(), 1);
}

TEST_F(Permissions, pending_listing_orders_by_count_then_latest_and_hides_deleted_accounts)
{
    const qint64 account = add_account("me@x.jp");
    const qint64 gone = add_account("gone@x.jp");
    for (int i = 0; i < 5; ++i)
        report(account, "five@a.jp");
    // Both "two" senders reach a count of 2, so the date decides, newest first. The early one is
    // reported first on purpose: falling back to report order would put it ahead and fail the
    // test.
    report(account, "two-early@a.jp", "s", "2026-01-01T00:00:00");
    report(account, "two-early@a.jp", "s", "2026-01-01T00:00:00");
    report(account, "two-late@a.jp", "s", "2026-01-03T00:00:00");
    report(account, "two-late@a.jp", "s", "2026-01-03T00:00:00");
    // With nine reports this sender would head the list if its account still existed, so its
    // absence shows that records of deleted accounts are left out of both the listing and the
    // count.
    for (int i = 0; i < 9; ++i)
        report(gone, "many@a.jp");
    remove_account(gone);

    QStringList order;
    for (const auto& row : store::get_pending_senders())
        order << row.sender_address;
    EXPECT_EQ(order, (QStringList{"five@a.jp", "two-late@a.jp", "two-early@a.jp"}));
    EXPECT_EQ(store::get_pending_count(), 3);
}

TEST_F(Permissions, add_sender_to_folder_keeps_names_and_assignments)
{
    const qint64 first = store::create_folder("first");
    const qint64 second = store::create_folder("second");
    const qint64 named = *store::add_whitelist("named@x.jp", "元の名前");

    // The padded address resolves to the existing entry, whose id comes back. The folder is
    // assigned, but the name given here is ignored because the entry already has one.
    EXPECT_EQ(store::add_sender_to_folder(" named@x.jp ", "新しい名前", first), named);
    const qint64 unnamed = *store::add_sender_to_folder("unnamed@x.jp", "付けた名前", std::nullopt);
    EXPECT_EQ(store::get_whitelist_folder(named), first);

    // A null folder leaves the assignment; a new folder moves it.
    store::add_sender_to_folder("named@x.jp", "", std::nullopt);
    EXPECT_EQ(store::get_whitelist_folder(named), first);
    store::add_sender_to_folder("named@x.jp", "", second);
    EXPECT_EQ(store::get_whitelist_folder(named), second);
    // An entry sits in one folder at a time: assigning the second folder takes it out of the
    // first.
    EXPECT_TRUE(store::get_whitelist_for_folder(first).empty());

    // Keyed by id because the listing is sorted by address, so positions say nothing about which
    // entry was created when.
    std::map<qint64, std::optional<QString>> names;
    for (const auto& entry : store::get_all_whitelist())
        names[entry.id] = entry.display_name;
    EXPECT_EQ(names[named], QString("元の名前"));
    EXPECT_EQ(names[unnamed], QString("付けた名前"));
    EXPECT_EQ(store::get_whitelist_folder(unnamed), std::nullopt);
}

TEST_F(Permissions, allow_pending_sender_clears_every_account_ignoring_case)
{
    const qint64 a = add_account("a@x.jp");
    const qint64 b = add_account("b@x.jp");
    report(a, "Sender@Shop.jp");
    report(b, "sender@shop.jp");
    // Two rows exist at this point, both for the same sender apart from case, so it doesn't matter
    // which one index 1 picks: one record ends up dismissed and the other stays open.
    store::dismiss_pending_sender(store::get_pending_senders().at(1).id);
    report(a, "keep@shop.jp");

    const qint64 folder = store::create_folder("shop");
    const qint64 id = *store::allow_pending_sender("sender@shop.jp", "Shop", folder);

    using Row = std::tuple<qint64, QString, qint64, qint64>;
    // Both spellings are gone, under both accounts and whether dismissed or not, while the other
    // address of the same domain stays.
    EXPECT_EQ(all_pending(), (std::vector<Row>{{a, "keep@shop.jp", 1, 0}}));
    EXPECT_EQ(store::get_whitelist_folder(id), folder);
}

// Whatever writes a permission, the pending records of the senders whose mail it admits go: an entry
// clears every sender it permits (the address in any case, or a domain with its subdomains) under every
// account, dismissed records too; a subject keyword clears the records whose latest subject it admits and
// leaves a dismissed one dismissed; imported settings do both for what they bring.
TEST_F(Permissions, every_permission_path_clears_the_pending_records_it_admits)
{
    struct Case
    {
        // Labels the failure trace and is also worked into the account emails, so it must differ
        // from case to case.
        const char* name;
        // Performs the one action under test. The path is handed to all cases, though just the CSV
        // one writes and imports a file there.
        std::function<void(const QString& path)> permit;
        std::vector<QString> left; // in report order; the first is dismissed
    };
    const QString csv = m_data.file("permit.csv");
    const std::vector<QString> exact_left{"other@shop.jp", "news@mail.shop.jp", "x@xshop.jp"};
    // Some of the case lambdas hold this by reference, so it has to be declared before the table
    // and outlive the loop.
    const auto import = [](const char* document) {
        store::import_settings(nlohmann::ordered_json::parse(document));
    };
    const std::vector<Case> cases = {
        {"add_whitelist", [](const QString&) { store::add_whitelist(" Sender@Shop.jp "); }, exact_left},
        {"get_or_create_whitelist", [](const QString&) { store::get_or_create_whitelist("sender@shop.jp"); },
         exact_left},
        {"add_sender_to_folder",
         [](const QString&) { store::add_sender_to_folder("SENDER@shop.jp", "", std::nullopt); }, exact_left},
        {"csv import",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             file.write("sender@shop.jp,Shop\n");
             file.close();
             store::import_whitelist_csv(path);
         },
         exact_left},
        {"domain entry with its subdomains",
         [](const QString&) { store::add_whitelist("@shop.jp"); },
         {"x@xshop.jp"}},
        {"subdomain entry",
         [](const QString&) { store::add_whitelist("@Mail.Shop.jp"); },
         {"Sender@Shop.jp", "sender@shop.jp", "other@shop.jp", "x@xshop.jp"}},
        {"subject keyword in the latest subject",
         [](const QString&) { store::add_subject_keyword("請求書"); },
         {"Sender@Shop.jp", "sender@shop.jp", "other@shop.jp", "x@xshop.jp"}},
        {"subject keyword keeps a dismissed record",
         [](const QString&) { store::add_subject_keyword("件名"); },
         {"Sender@Shop.jp", "news@mail.shop.jp"}},
        {"imported domain entry",
         [&import](const QString&) { import(R"({"whitelist": [{"address": "@shop.jp"}]})"); },
         {"x@xshop.jp"}},
        {"imported address entry",
         [&import](const QString&) { import(R"({"whitelist": [{"address": "other@shop.jp"}]})"); },
         {"Sender@Shop.jp", "sender@shop.jp", "news@mail.shop.jp", "x@xshop.jp"}},
        {"import that admits nobody",
         [&import](const QString&) { import(R"({"whitelist": []})"); },
         {"Sender@Shop.jp", "sender@shop.jp", "other@shop.jp", "news@mail.shop.jp", "x@xshop.jp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store. Entries and keywords of the previous case must go first,
        // because a report from a sender who is already permitted is ignored and the starting rows
        // would be incomplete.
        for (const auto& entry : store::get_all_whitelist())
            store::delete_whitelist(entry.id);
        for (const auto& keyword : store::get_all_subject_keywords())
            store::delete_subject_keyword(keyword.id);
        const qint64 a = add_account(QStringLiteral("a-%1@x.jp").arg(QString::fromLatin1(c.name)));
        const qint64 b = add_account(QStringLiteral("b-%1@x.jp").arg(QString::fromLatin1(c.name)));
        report(a, "Sender@Shop.jp");
        store::dismiss_pending_sender(store::get_pending_senders().at(0).id);
        report(b, "sender@shop.jp");
        report(a, "other@shop.jp");
        report(a, "news@mail.shop.jp", QStringLiteral("請求書のお知らせ"));
        report(a, "x@xshop.jp");

        c.permit(csv);

        std::vector<QString> left;
        for (const auto& row : all_pending())
            left.push_back(std::get<1>(row));
        EXPECT_EQ(left, c.left);
        remove_account(a);
        remove_account(b);
        store::Connection& db = store::get_connection();
        // Clears what the case left over, dismissed rows included, so that the next case starts
        // from an empty table and its index 0 is right again.
        store::Statement wipe(db, "DELETE FROM pending_senders");
        wipe.run();
    }
}

TEST_F(Permissions, csv_round_trip)
{
    // The names are chosen to force quoting: one contains a comma, the next double quotes, and the
    // third entry has no name.
    store::add_whitelist("@example.com", "Example, Inc.");
    store::add_whitelist("taro@example.jp", "太郎 \"たろう\"");
    store::add_whitelist("noname@example.jp");
    const QString path = m_data.file("whitelist.csv");
    EXPECT_EQ(store::export_whitelist_csv(path), 3);

    // Pins the file byte for byte: a UTF-8 byte order mark, a header row, CRLF line ends and rows
    // in address order, which puts noname before taro although it was added later. A field with a
    // comma or a quote is enclosed in quotes, with inner quotes doubled.
    EXPECT_EQ(store::read_file(path), QByteArray("\xEF\xBB\xBF"
                                                 "アドレス/ドメイン,表示名\r\n"
                                                 "@example.com,\"Example, Inc.\"\r\n"
                                                 "noname@example.jp,\r\n"
                                                 "taro@example.jp,\"太郎 \"\"たろう\"\"\"\r\n"));

    const auto again = store::import_whitelist_csv(path);
    // The three entries are skipped as duplicates and the header is counted nowhere, so the import
    // recognises its own header row.
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.skipped, 3);

    // Kept for comparison before the whitelist is emptied. The entries get created anew, so
    // address and name are compared but not the id.
    const auto before = store::get_all_whitelist();
    for (const auto& entry : before)
        store::delete_whitelist(entry.id);
    const auto fresh = store::import_whitelist_csv(path);
    EXPECT_EQ(fresh.added, 3);
    EXPECT_EQ(fresh.skipped, 0);
    const auto after = store::get_all_whitelist();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].address, before[i].address);
        // A missing name and an empty one are treated as equal, since both appear as an empty
        // field in the file.
        EXPECT_EQ(after[i].display_name.value_or(""), before[i].display_name.value_or(""));
    }
}

TEST_F(Permissions, csv_import_skips_empty_rows_and_addresses_and_reads_without_bom)
{
    const QString path = m_data.file("import.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Of six lines two are added and one is skipped. Both fields are trimmed and the third column
    // is ignored; the empty line and the two without a usable address (the second holds U+3000
    // between spaces) count as nothing; the last line repeats the first address and is the one
    // skip.
    file.write("  one@x.jp  ,  一  ,extra\n"
               "\n"
               ",name without address\n"
               " \xE3\x80\x80 ,blank address\n"
               "two@x.jp\n"
               "one@x.jp,dup\n");
    file.close();

    const auto result = store::import_whitelist_csv(path);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.skipped, 1);
    const auto entries = store::get_all_whitelist();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, "one@x.jp");
    EXPECT_EQ(entries[0].display_name, QString("一"));
    EXPECT_EQ(entries[1].display_name, QString(""));
}

TEST_F(Permissions, csv_errors_are_reported)
{
    EXPECT_THROW(store::import_whitelist_csv(m_data.file("missing.csv")), store::StoreError);

    const QString bad = m_data.file("bad.csv");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes 0xFF and 0xFE can't occur in valid UTF-8, and they stand after a good row.
    file.write("a@x.jp\n\xff\xfe\n");
    file.close();
    EXPECT_THROW(store::import_whitelist_csv(bad), store::StoreError);
    // The file is decoded before any row is read, so a bad byte anywhere adds nothing.
    EXPECT_TRUE(store::get_all_whitelist().empty());

    // The export does not create missing directories; failing to open the target is reported as an
    // exception, not as a count of zero.
    EXPECT_THROW(store::export_whitelist_csv(m_data.file("no/such/dir/out.csv")), store::StoreError);
}

} // namespace
