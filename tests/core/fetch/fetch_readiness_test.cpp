/*
 * Checks what the readiness test answers before a fetch, for a store filled with different mixes
 * of account, whitelist entry and subject keyword. In the table the account alone decides the
 * result; the permissions vary to show that they do not. A separate case breaks the account table
 * and expects an exception.
 */
#include "fetch/fetch_readiness.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>

namespace {

using fetch::FetchReadiness;

struct ReadinessCase
{
    const char* name;
    bool account;
    bool whitelist;
    bool keyword;
    FetchReadiness expected;
};

const ReadinessCase READINESS_CASES[] = {
    {"empty_store", false, false, false, FetchReadiness::NoAccount},
    {"permissions_without_account", false, true, true, FetchReadiness::NoAccount},
    // Nothing permitted yet is no reason to refuse: that fetch screens every message.
    {"account_without_permissions", true, false, false, FetchReadiness::Ready},
    {"account_and_whitelist", true, true, false, FetchReadiness::Ready},
    {"account_and_keyword_only", true, false, true, FetchReadiness::Ready},
};

class Readiness : public test_support::StoreTest, public testing::WithParamInterface<ReadinessCase>
{
};

TEST_P(Readiness, names_the_first_missing_input)
{
    const ReadinessCase& c = GetParam();
    // Each input is inserted only when its flag is set, so the row with three false flags checks
    // the store as the fixture leaves it.
    if (c.account)
        test_support::insert_account(QStringLiteral("me@example.test"));
    if (c.whitelist)
        test_support::insert_whitelist(QStringLiteral("@example.test"));
    if (c.keyword)
        store::add_subject_keyword(QStringLiteral("請求書"));
    EXPECT_EQ(fetch::check_fetch_readiness(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FetchReadiness, Readiness, testing::ValuesIn(READINESS_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

class ReadinessStoreFailure : public test_support::StoreTest
{
};

// The callers tell "nothing to fetch" from "cannot tell": an unreadable table must not pass for an empty one.
TEST_F(ReadinessStoreFailure, an_unreadable_account_table_throws_instead_of_reporting_no_account)
{
    {
        store::Connection& db = store::get_connection();
        // Renaming makes a query on mail_accounts fail for want of the table, whereas deleting its
        // rows would just give the NoAccount answer.
        store::Statement(db, "ALTER TABLE mail_accounts RENAME TO gone").run();
    }
    EXPECT_THROW(fetch::check_fetch_readiness(), store::StoreError);
}

} // namespace
