#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>

namespace {

// ---- One entry against one sender --------------------------------------------------------------------

struct EntryCase
{
    const char* name;
    const char* sender;
    const char* entry;
    bool permitted;
};

const EntryCase ENTRY_CASES[] = {
    {"domain_exact", "local@example.com", "@example.com", true},
    {"domain_any_case", "LOCAL@MAIL.EXAMPLE.COM", "@Example.com", true},
    {"domain_deep_subdomain", "local@a.b.example.com", "@example.com", true},
    {"domain_not_a_suffix_of_letters", "local@xexample.com", "@example.com", false},
    {"domain_other", "user@example.org", "@example.com", false},
    {"domain_entry_with_blanks", "a@example.com", " \u3000@example.com\t", true},
    {"address_any_case", "Taro@Example.COM", "taro@example.com", true},
    {"address_unicode_case", "ÜSER@example.de", "üser@example.de", true},
    {"address_entry_with_blanks", "taro@example.com", "  taro@example.com ", true},
    {"address_is_not_a_suffix", "xtaro@example.com", "taro@example.com", false},
    {"address_entry_does_not_permit_domain", "other@example.com", "taro@example.com", false},
    // Changed for the fetch: its header check trimmed entries with Qt's white space, which leaves the
    // information separators U+001C..U+001F in place, so it refused what routing (and now both) permit.
    {"entry_with_information_separator", "boss@corp.example",
     "\x1f"
     "boss@corp.example",
     true},
    // Changed for the fetch: its header check lower-cased with Qt, which turns every capital sigma into
    // σ. Both sides are now lower-cased with the Unicode rules routing used, where a final capital sigma
    // becomes ς: the spelling with σ no longer matches, the one with ς now does.
    {"final_capital_sigma_is_not_medial_sigma", "ΟΔΟΣ@example.gr", "οδοσ@example.gr", false},
    {"final_capital_sigma_is_final_sigma", "οδος@example.gr", "ΟΔΟΣ@example.gr", true},
};

class EntryRule : public testing::TestWithParam<EntryCase>
{
};

// The fetch's header check and routing's choice of entry must agree on every sender.
TEST_P(EntryRule, is_the_same_for_the_fetch_and_for_routing)
{
    const EntryCase& c = GetParam();
    const QString sender = QString::fromUtf8(c.sender);
    const QString entry = QString::fromUtf8(c.entry);
    EXPECT_EQ(store::entry_permits(sender, entry), c.permitted);
    EXPECT_EQ(store::SenderFilter({entry}, {}).permits_address(sender), c.permitted);
    store::WhitelistEntry row;
    row.address = entry;
    EXPECT_EQ(store::best_whitelist_match(sender, {row}).has_value(), c.permitted);
}

INSTANTIATE_TEST_SUITE_P(SenderFilter, EntryRule, testing::ValuesIn(ENTRY_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The whitelist of one fetch ----------------------------------------------------------------------

struct AddressCase
{
    const char* name;
    const char* address;
    bool permitted;
};

// A domain entry written with capitals and blanks around it, and an address entry with capitals.
const AddressCase WHITELIST_CASES[] = {
    {"domain", "anna@example.com", true},
    {"domain_in_capitals", "ANNA@EXAMPLE.COM", true},
    {"subdomain", "news@mail.example.com", true},
    {"same_letters_without_dot_or_at", "x@badexample.com", false},
    {"domain_followed_by_more", "x@example.com.evil", false},
    {"address", "boss@corp.example", true},
    {"address_other_case", "BOSS@corp.EXAMPLE", true},
    {"other_address_at_the_domain", "other@corp.example", false},
    {"address_entry_is_not_a_domain", "boss@sub.corp.example", false},
    {"empty_address", "", false},
};

class FetchWhitelist : public testing::TestWithParam<AddressCase>
{
};

TEST_P(FetchWhitelist, permits_by_address_alone)
{
    const store::SenderFilter filter({QStringLiteral(" @Example.COM "), QStringLiteral("Boss@Corp.example")},
                                     {});
    const QString address = QString::fromUtf8(GetParam().address);
    EXPECT_EQ(filter.permits_address(address), GetParam().permitted);
    EXPECT_EQ(filter.permits(address, QStringLiteral("件名")), GetParam().permitted);
}

INSTANTIATE_TEST_SUITE_P(SenderFilter, FetchWhitelist, testing::ValuesIn(WHITELIST_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Subject keywords --------------------------------------------------------------------------------

struct SubjectCase
{
    const char* name;
    const char* subject;
    bool permitted;
};

const SubjectCase SUBJECT_CASES[] = {
    {"keyword_alone", "請求書", true},
    {"inside_a_longer_text", "3月分の請求書送付", true},
    {"keyword_in_other_case", "Re: urgent reply", true},
    {"inside_a_word", "NONURGENTLY", true},
    {"no_keyword", "こんにちは", false},
    {"empty_subject", "", false},
    // Keywords are not trimmed: a keyword with a blank needs the blank in the subject.
    {"blank_of_the_keyword_missing", "見積もり", false},
    {"blank_of_the_keyword_present", "再 見積もり", true},
};

class SubjectKeywords : public testing::TestWithParam<SubjectCase>
{
};

TEST_P(SubjectKeywords, admit_any_sender)
{
    const store::SenderFilter filter(
        {QStringLiteral("@example.com")},
        {QStringLiteral("請求書"), QStringLiteral("URGENT"), QStringLiteral(" 見積")});
    EXPECT_EQ(filter.permits(QStringLiteral("stranger@else.example"), QString::fromUtf8(GetParam().subject)),
              GetParam().permitted);
    EXPECT_FALSE(filter.permits_address(QStringLiteral("stranger@else.example")));
}

INSTANTIATE_TEST_SUITE_P(SenderFilter, SubjectKeywords, testing::ValuesIn(SUBJECT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SenderFilter, empty_only_without_any_entry_or_keyword)
{
    EXPECT_TRUE(store::SenderFilter().empty());
    EXPECT_TRUE(store::SenderFilter({}, {}).empty());
    EXPECT_FALSE(store::SenderFilter({QStringLiteral("a@example.com")}, {}).empty());
    EXPECT_FALSE(store::SenderFilter({}, {QStringLiteral("請求書")}).empty());
    EXPECT_FALSE(store::SenderFilter().permits(QStringLiteral("a@example.com"), QStringLiteral("請求書")));
}

// ---- Read from the store -----------------------------------------------------------------------------

class LoadSenderFilter : public test_support::StoreTest
{
};

TEST_F(LoadSenderFilter, holds_the_stored_entries_and_keywords)
{
    EXPECT_TRUE(store::load_sender_filter().empty());
    store::add_whitelist(QStringLiteral("@Corp.example"));
    store::add_subject_keyword(QStringLiteral("至急"));
    const store::SenderFilter filter = store::load_sender_filter();
    EXPECT_FALSE(filter.empty());
    EXPECT_TRUE(filter.permits(QStringLiteral("a@mail.corp.example"), QStringLiteral("hello")));
    EXPECT_TRUE(filter.permits(QStringLiteral("a@else.example"), QStringLiteral("【至急】確認")));
    EXPECT_FALSE(filter.permits(QStringLiteral("a@else.example"), QStringLiteral("hello")));
}

// Blank rows that an older version let in: they are left out, so the filter is empty and admits no mail,
// with or without a sender address, whatever its subject.
TEST_F(LoadSenderFilter, blank_rows_held_from_before_admit_nothing)
{
    {
        store::Connection& db = store::get_connection();
        db.exec("INSERT INTO whitelist (address, display_name, created_at) VALUES"
                " ('', '', 't'), ('  ', '', 't'), ('\xE3\x80\x80\t', '', 't')");
        db.exec(
            "INSERT INTO subject_keywords (keyword, created_at) VALUES ('', 't'), (' ', 't'), ('\n', 't')");
    }
    const store::SenderFilter filter = store::load_sender_filter();
    EXPECT_TRUE(filter.empty());
    for (const QString& sender : {QString(), QStringLiteral("  "), QStringLiteral("a@else.example")}) {
        EXPECT_FALSE(filter.permits(sender, QStringLiteral("hello world"))) << sender.toStdString();
        EXPECT_FALSE(filter.permits(sender, QString())) << sender.toStdString();
    }
    EXPECT_FALSE(store::entry_permits(QString(), QStringLiteral(" ")));
}

TEST_F(LoadSenderFilter, an_unreadable_keyword_table_throws)
{
    store::add_whitelist(QStringLiteral("@corp.example"));
    {
        store::Connection& db = store::get_connection();
        store::Statement(db, "ALTER TABLE subject_keywords RENAME TO gone").run();
    }
    EXPECT_THROW(store::load_sender_filter(), store::StoreError);
}

} // namespace
