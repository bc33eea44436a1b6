#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/mail_rows.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

using store::KeywordRule;
using store::SubfolderRules;
using store::WhitelistEntry;

namespace {

WhitelistEntry entry(const char* address, std::optional<qint64> folder = std::nullopt)
{
    WhitelistEntry e;
    e.address = QString::fromUtf8(address);
    e.folder_id = folder;
    return e;
}

KeywordRule rule(const char* keyword, const char* field = "subject")
{
    return {0, 0, QString::fromUtf8(keyword), QString::fromUtf8(field)};
}

// Entry choice: the whitelist is given in byte order of the address, as the store lists it.
struct EntryCase
{
    const char* name;
    const char* sender;
    std::vector<WhitelistEntry> whitelist;
    std::optional<qint64> folder; // folder of the chosen entry; -1 = no entry fits
};

const EntryCase ENTRY_CASES[] = {
    // An exact address beats a domain even when only the domain has a folder.
    {"address_without_folder_beats_domain_with_folder",
     "user@example.com",
     {entry("@example.com", 1), entry("user@example.com")},
     std::nullopt},
    {"assigned_beats_unassigned_among_addresses",
     "user@example.com",
     {entry("USER@example.com", 2), entry("user@example.com")},
     2},
    // Equal priority: the first in byte order wins, even when it is the less specific domain.
    {"less_specific_domain_first_in_order_wins",
     "a@sub.example.com",
     {entry("@example.com", 1), entry("@sub.example.com", 2)},
     1},
    {"assigned_domain_beats_unassigned_domain",
     "a@sub.example.com",
     {entry("@example.com"), entry("@sub.example.com", 2)},
     2},
    // " @example.com" is a domain entry, as in matching; it must not count as an exact address.
    {"untrimmed_domain_entry_is_still_a_domain",
     "u@example.com",
     {entry(" @example.com", 1), entry("u@example.com")},
     std::nullopt},
    {"no_entry_fits", "user@other.org", {entry("@example.com", 1), entry("user@example.com", 2)}, -1},
};

class EntryChoice : public testing::TestWithParam<EntryCase>
{
};

TEST_P(EntryChoice, picks_highest_priority_then_first)
{
    const EntryCase& c = GetParam();
    const auto best = store::best_whitelist_match(QString::fromUtf8(c.sender), c.whitelist);
    if (c.folder == -1) {
        EXPECT_FALSE(best.has_value());
        return;
    }
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->folder_id, c.folder);
}

INSTANTIATE_TEST_SUITE_P(Routing, EntryChoice, testing::ValuesIn(ENTRY_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Rule scores: subfolders 11, 12, 13 in the given order.
struct ScoreCase
{
    const char* name;
    const char* sender;
    const char* subject;
    const char* body;
    std::vector<SubfolderRules> rules;
    std::optional<qint64> winner;
};

const ScoreCase SCORE_CASES[] = {
    {"longer_keyword_wins_on_equal_hits",
     "a@x.jp",
     "請求書の送付",
     "",
     {{11, {rule("請求")}}, {12, {rule("請求書")}}},
     12},
    {"two_hits_beat_one_longer_hit",
     "a@x.jp",
     "月次 報告 会議資料のお知らせ",
     "",
     {{11, {rule("会議資料のお知らせ")}}, {12, {rule("月次"), rule("報告")}}},
     12},
    {"equal_scores_keep_the_earlier_subfolder",
     "a@x.jp",
     "news and offers",
     "",
     {{11, {rule("news")}}, {12, {rule("news")}}},
     11},
    // Length counts code points: "𠮷野" is 2 (3 UTF-16 units), "野家丼" is 3.
    {"length_in_code_points", "a@x.jp", "𠮷野家丼", "", {{11, {rule("𠮷野")}}, {12, {rule("野家丼")}}}, 12},
    {"from_rule_sees_only_the_address",
     "t@x.jp",
     "tanaka",
     "tanaka",
     {{11, {rule("tanaka", "from")}}},
     std::nullopt},
    {"from_rule_hits_address", "tanaka@x.jp", "", "", {{11, {rule("TANAKA", "from")}}}, 11},
    {"body_rule_and_unknown_field_search_body",
     "a@x.jp",
     "",
     "Ärger im Büro",
     {{11, {rule("büro", "body")}}, {12, {rule("ärger", "odd"), rule("im", "odd")}}},
     12},
    {"subject_rule_ignores_body", "a@x.jp", "hello", "invoice", {{11, {rule("invoice")}}}, std::nullopt},
    {"case_is_ignored_beyond_ascii", "a@x.jp", "ÜBERWEISUNG", "", {{11, {rule("überweisung")}}}, 11},
    {"empty_keyword_hits_every_mail", "a@x.jp", "", "", {{11, {}}, {12, {rule("")}}}, 12},
    {"no_hit", "a@x.jp", "hello", "world", {{11, {rule("invoice")}}}, std::nullopt},
};

class RuleScore : public testing::TestWithParam<ScoreCase>
{
};

TEST_P(RuleScore, picks_best_scoring_subfolder)
{
    const ScoreCase& c = GetParam();
    EXPECT_EQ(store::best_scoring_subfolder(QString::fromUtf8(c.sender), QString::fromUtf8(c.subject),
                                            QString::fromUtf8(c.body), c.rules),
              c.winner);
}

INSTANTIATE_TEST_SUITE_P(Routing, RuleScore, testing::ValuesIn(SCORE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RoutingPure, assigned_folder_is_kept_when_no_subfolder_scores)
{
    const std::vector<SubfolderRules> rules = {{11, {rule("invoice")}}};
    EXPECT_EQ(store::determine_folder_pure("a@x.jp", "hello", "", {entry("a@x.jp", 10)}, rules), 10);
    EXPECT_EQ(store::determine_folder_pure("a@x.jp", "invoice", "", {entry("a@x.jp", 10)}, rules), 11);
    // Without a fitting entry rules are not looked at.
    EXPECT_EQ(store::determine_folder_pure("b@y.jp", "invoice", "", {entry("a@x.jp", 10)}, rules),
              std::nullopt);
}

class RoutingStore : public test_support::StoreTest
{
protected:
    static qint64 insert_mail(const QString& sender, const QString& subject, const QString& body,
                              std::optional<qint64> folder = std::nullopt)
    {
        return test_support::insert_mail({
            .sender_address = sender,
            .subject = subject,
            .received_at = QStringLiteral("2026-01-01T00:00:00+09:00"),
            .body = body,
            .folder_id = folder,
            .created_at = QStringLiteral("2026-01-01T00:00:00"),
        });
    }
};

TEST_F(RoutingStore, assigned_entry_uses_only_its_own_subfolders)
{
    const qint64 work = store::create_folder("仕事");
    const qint64 bills = store::create_folder("請求", work);
    const qint64 other = store::create_folder("その他");
    const qint64 other_sub = store::create_folder("請求書", other);
    store::add_keyword_rule(bills, "請求");
    store::add_keyword_rule(other_sub, "請求書");
    store::add_sender_to_folder("boss@corp.jp", "", work);

    // The other root's subfolder has the better score but is not one of the assigned folder's.
    EXPECT_EQ(store::determine_folder_for_mail("boss@corp.jp", "請求書の送付", ""), bills);
    EXPECT_EQ(store::determine_folder_for_mail("boss@corp.jp", "こんにちは", ""), work);
}

TEST_F(RoutingStore, unassigned_entry_is_sorted_by_all_subfolders_in_folder_order)
{
    const qint64 first_root = store::create_folder("B");
    const qint64 second_root = store::create_folder("A");
    const qint64 under_second = store::create_folder("x", second_root);
    const qint64 under_first = store::create_folder("y", first_root);
    store::add_keyword_rule(under_second, "news");
    store::add_keyword_rule(under_first, "news");
    store::add_whitelist("@corp.jp");

    // Equal scores: the subfolder whose parent has the smaller id comes first.
    EXPECT_EQ(store::determine_folder_for_mail("a@corp.jp", "news", ""), under_first);
    EXPECT_EQ(store::determine_folder_for_mail("a@corp.jp", "hello", ""), std::nullopt);
    // Admitted by a subject keyword alone: no entry fits, so the rules do not apply.
    EXPECT_EQ(store::determine_folder_for_mail("stranger@else.org", "news", ""), std::nullopt);
}

// Blank entries held from before fit no sender, also not a mail without a sender address: they neither
// give a folder nor let the keyword rules of all subfolders place the mail.
TEST_F(RoutingStore, blank_entries_fit_no_sender)
{
    const qint64 root = store::create_folder("root");
    const qint64 sub = store::create_folder("sub", root);
    store::add_keyword_rule(sub, "news");
    test_support::insert_whitelist("", std::nullopt, root);
    test_support::insert_whitelist(" ");

    for (const char* sender : {"", " "}) {
        EXPECT_EQ(store::determine_folder_for_mail(sender, "news", ""), std::nullopt) << sender;
        EXPECT_EQ(store::determine_folder_for_mail(sender, "hello", ""), std::nullopt) << sender;
    }
}

TEST_F(RoutingStore, equal_sort_order_is_broken_by_name)
{
    const qint64 root = store::create_folder("root");
    const qint64 gone = store::create_folder("X", root); // sort_order 0
    const qint64 y = store::create_folder("Y", root);    // 1
    store::delete_folder(gone);
    const qint64 a = store::create_folder("A", root); // 1 again
    store::add_keyword_rule(y, "sale");
    store::add_keyword_rule(a, "sale");
    store::add_sender_to_folder("shop@store.jp", "", root);

    EXPECT_EQ(store::determine_folder_for_mail("shop@store.jp", "big sale", ""), a);
}

TEST_F(RoutingStore, reroute_restores_routed_folders_and_writes_only_changes)
{
    const qint64 root = store::create_folder("root");
    const qint64 sub = store::create_folder("sub", root);
    const qint64 elsewhere = store::create_folder("elsewhere");
    store::add_keyword_rule(sub, "invoice", "body");
    store::add_sender_to_folder("a@corp.jp", "", root);

    const qint64 to_sub = insert_mail("a@corp.jp", "monthly", "your invoice", sub);
    const qint64 misplaced = insert_mail("a@corp.jp", "hello", "", elsewhere); // not filed by hand
    const qint64 stranger = insert_mail("z@else.org", "hello", "", root);
    const qint64 null_texts = test_support::insert_mail({
        .uid = QStringLiteral("nulls"),
        .sender_address = QStringLiteral("a@corp.jp"),
        .subject = std::nullopt,
        .received_at = QStringLiteral("2026-01-01"),
        .body = std::nullopt,
        .created_at = QStringLiteral("2026-01-01"),
    });

    EXPECT_EQ(store::reroute_all_mails(), 3);
    EXPECT_EQ(test_support::folder_of_mail(to_sub), sub);
    EXPECT_EQ(test_support::folder_of_mail(misplaced), root);
    EXPECT_EQ(test_support::folder_of_mail(stranger), std::nullopt);
    EXPECT_EQ(test_support::folder_of_mail(null_texts), root);

    EXPECT_EQ(store::reroute_all_mails(), 0);
}

// Every column but the folder, of every mail, to show that a re-sort touches nothing else.
QStringList rows_without_folder()
{
    store::Connection& db = store::get_connection();
    store::Statement query(db,
                           "SELECT id, account_id, uid, sender_address, sender_name, subject, received_at,"
                           " body, has_attachments, hex(raw_bytes), is_read, created_at"
                           " FROM received_mails ORDER BY id");
    QStringList rows;
    while (query.step()) {
        QStringList columns;
        for (int column = 0; column < query.column_count(); ++column)
            columns << (query.is_null(column) ? QStringLiteral("NULL") : query.text(column));
        rows << columns.join(u'|');
    }
    return rows;
}

// The one-pass re-sort over a configuration with every kind of input: exact and domain entries (with a
// subdomain), assigned and not, keyword rules on subject, sender and body, muted folders, a subject
// keyword that admits mail but routes none, and senders no entry fits. Each mail's result is the
// single-mail decision, and only mails whose folder differs are written.
TEST_F(RoutingStore, reroute_in_one_pass_equals_the_single_mail_decision)
{
    QHash<QString, qint64> folder;
    folder["work"] = store::create_folder("仕事");
    folder["bills"] = store::create_folder("請求", folder["work"]);
    folder["meet"] = store::create_folder("会議", folder["work"]);
    folder["news"] = store::create_folder("ニュース");
    folder["sale"] = store::create_folder("セール", folder["news"]);
    folder["misc"] = store::create_folder("その他");
    store::set_folder_muted(folder["news"], true);
    store::set_folder_muted(folder["sale"], true);
    store::add_keyword_rule(folder["bills"], "請求", "subject");
    store::add_keyword_rule(folder["meet"], "secretary", "from");
    store::add_keyword_rule(folder["meet"], "Agenda", "body");
    store::add_keyword_rule(folder["sale"], "sale", "subject");
    store::add_sender_to_folder("boss@corp.jp", "", folder["work"]);
    store::add_whitelist("@corp.jp");
    test_support::insert_whitelist("@shop.example", std::nullopt, folder["news"]);
    store::add_whitelist("Friend@Home.jp");
    store::add_sender_to_folder("solo@misc.jp", "", folder["misc"]);
    store::add_subject_keyword("urgent");

    struct Case
    {
        const char* sender;
        const char* subject;
        const char* body;
        const char* before; // folder key, "" for unsorted
        const char* after;
    };
    const Case cases[] = {
        {"boss@corp.jp", "請求書の件", "", "bills", "bills"},    // already right: not written
        {"boss@corp.jp", "hello", "", "bills", "work"},          // no rule of its folder's subfolders hits
        {"boss@corp.jp", "x", "today's AGENDA", "", "meet"},     // body rule, letter case ignored
        {"secretary@corp.jp", "hi", "", "misc", "meet"},         // domain entry: every subfolder's rules
        {"a@dept.corp.jp", "請求", "", "", "bills"},             // subdomain of a domain entry
        {"a@dept.corp.jp", "hello", "", "", ""},                 // unassigned entry, no rule: unsorted
        {"a@dept.corp.jp", "hello", "", "work", ""},             // moved back to unsorted
        {"deals@mail.shop.example", "Big SALE", "", "", "sale"}, // muted folders still receive mail
        {"deals@shop.example", "news", "", "sale", "news"},
        {"x@notshop.example", "sale", "", "sale", ""},         // not a subdomain
        {"FRIEND@home.JP", "請求 and sale", "", "", "sale"},   // equal hits: the longer keyword wins
        {"solo@misc.jp", "請求", "Agenda", "work", "misc"},    // assigned folder without subfolders
        {"stranger@else.org", "urgent 請求", "", "bills", ""}, // admitted by subject keyword, no entry
        {"", "請求", "", "", ""},                              // no sender address
    };
    const auto folder_of = [&](const char* key) {
        return *key == '\0' ? std::optional<qint64>() : std::optional<qint64>(folder.value(key));
    };
    std::vector<qint64> ids;
    int differing = 0;
    for (const Case& c : cases) {
        ids.push_back(insert_mail(c.sender, c.subject, c.body, folder_of(c.before)));
        differing += folder_of(c.before) != folder_of(c.after) ? 1 : 0;
    }
    {
        store::Connection& db = store::get_connection();
        db.exec("UPDATE received_mails SET is_read = id % 2, raw_bytes = CAST('raw' || id AS BLOB),"
                " sender_name = 'name' || id");
    }
    const QStringList before = rows_without_folder();

    std::vector<std::optional<qint64>> single_decisions;
    for (const Case& c : cases)
        single_decisions.push_back(store::determine_folder_for_mail(c.sender, c.subject, c.body));

    EXPECT_EQ(store::reroute_all_mails(), differing);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(test_support::folder_of_mail(ids[i]), folder_of(c.after)) << c.sender << " " << c.subject;
        EXPECT_EQ(test_support::folder_of_mail(ids[i]), single_decisions[i]) << c.sender << " " << c.subject;
    }
    EXPECT_EQ(rows_without_folder(), before);
    EXPECT_EQ(store::reroute_all_mails(), 0);
}

// Mail filed by hand stays where the user put it through every re-sort, whatever the rules say of it
// then; the mail around it is still routed. Each row files one mail of a routed sender.
TEST_F(RoutingStore, reroute_leaves_mail_filed_by_hand)
{
    test_support::insert_account(QStringLiteral("me@example.jp")); // get_mail lists mail of accounts
    const qint64 work = store::create_folder("仕事");
    const qint64 bills = store::create_folder("請求", work);
    const qint64 hobby = store::create_folder("趣味");
    store::add_keyword_rule(bills, "請求");
    store::add_sender_to_folder("boss@corp.jp", "", work);

    struct Case
    {
        const char* name;
        const char* subject;
        std::optional<qint64> routed; // where save_mail put it
        std::optional<qint64> filed;  // where the user filed it
    };
    const Case cases[] = {
        {"into another root folder", "hello", work, hobby},
        {"into a subfolder no rule sends it to", "hello", work, bills},
        {"out of the subfolder its rule sends it to", "請求書", bills, work},
        {"out of every folder", "hello", work, std::nullopt},
        {"into the folder the rules chose", "hello", work, work},
    };
    std::vector<qint64> filed;
    for (const Case& c : cases) {
        const qint64 id = insert_mail("boss@corp.jp", c.subject, "", c.routed);
        store::file_mail_by_hand(id, c.filed);
        filed.push_back(id);
    }
    const qint64 unfiled = insert_mail("boss@corp.jp", "請求書", "", hobby);
    // A change of rules after the filing: the rules now send the mail elsewhere.
    store::add_sender_to_folder("boss@corp.jp", "", hobby);

    EXPECT_EQ(store::reroute_all_mails(), 0) << "only the mail not filed by hand was routed, and stays";
    store::add_sender_to_folder("boss@corp.jp", "", work);
    EXPECT_EQ(store::reroute_all_mails(), 1);
    EXPECT_EQ(test_support::folder_of_mail(unfiled), bills);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(test_support::folder_of_mail(filed[i]), cases[i].filed) << cases[i].name;
        EXPECT_TRUE(store::get_mail(filed[i])->filed_by_hand) << cases[i].name;
    }
}

// Back to the rules: the mark goes and the mail is routed at once; from then on re-sorts move it again.
TEST_F(RoutingStore, route_mails_by_rules_hands_mail_back_to_the_rules)
{
    test_support::insert_account(QStringLiteral("me@example.jp")); // get_mail lists mail of accounts
    const qint64 work = store::create_folder("仕事");
    const qint64 bills = store::create_folder("請求", work);
    const qint64 hobby = store::create_folder("趣味");
    store::add_keyword_rule(bills, "請求");
    store::add_sender_to_folder("boss@corp.jp", "", work);
    const qint64 invoice = insert_mail("boss@corp.jp", "請求書", "", bills);
    const qint64 hello = insert_mail("boss@corp.jp", "hello", "", work);
    const qint64 kept = insert_mail("boss@corp.jp", "hello", "", work);
    for (qint64 id : {invoice, hello, kept})
        store::file_mail_by_hand(id, hobby);

    const qint64 deleted = insert_mail("boss@corp.jp", "gone", "");
    store::delete_mail(deleted);
    EXPECT_EQ(store::route_mails_by_rules({invoice, hello, deleted}), 2);
    EXPECT_EQ(test_support::folder_of_mail(invoice), bills);
    EXPECT_EQ(test_support::folder_of_mail(hello), work);
    EXPECT_FALSE(store::get_mail(hello)->filed_by_hand);
    EXPECT_EQ(test_support::folder_of_mail(kept), hobby) << "a mail not named stays filed";

    store::add_sender_to_folder("boss@corp.jp", "", hobby);
    EXPECT_EQ(store::reroute_all_mails(), 2);
    EXPECT_EQ(test_support::folder_of_mail(invoice), hobby);
    EXPECT_EQ(test_support::folder_of_mail(hello), hobby);

    // A mail already where the rules put it is handed back all the same, with no move.
    store::file_mail_by_hand(hello, hobby);
    EXPECT_EQ(store::route_mails_by_rules({hello}), 0);
    EXPECT_FALSE(store::get_mail(hello)->filed_by_hand);
}

// A deleted folder's mail was filed into a folder that is gone: it is unsorted and the rules' again.
TEST_F(RoutingStore, mail_filed_into_a_deleted_folder_goes_back_to_the_rules)
{
    test_support::insert_account(QStringLiteral("me@example.jp")); // get_mail lists mail of accounts
    const qint64 work = store::create_folder("仕事");
    const qint64 hobby = store::create_folder("趣味");
    store::add_sender_to_folder("boss@corp.jp", "", work);
    const qint64 mail = insert_mail("boss@corp.jp", "hello", "", work);
    store::file_mail_by_hand(mail, hobby);

    store::delete_folder(hobby);
    EXPECT_EQ(test_support::folder_of_mail(mail), std::nullopt);
    EXPECT_FALSE(store::get_mail(mail)->filed_by_hand);
    EXPECT_EQ(store::reroute_all_mails(), 1);
    EXPECT_EQ(test_support::folder_of_mail(mail), work);
}

TEST_F(RoutingStore, update_mail_folder_sets_and_clears)
{
    const qint64 folder = store::create_folder("f");
    const qint64 mail = insert_mail("a@b.jp", "s", "b");
    store::update_mail_folder(mail, folder);
    EXPECT_EQ(test_support::folder_of_mail(mail), folder);
    store::update_mail_folder(mail, std::nullopt);
    EXPECT_EQ(test_support::folder_of_mail(mail), std::nullopt);
}

} // namespace
