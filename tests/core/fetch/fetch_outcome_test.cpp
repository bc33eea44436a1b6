/*
 * Checks how the end of a fetch run is recorded in the store and read back, for the run as a whole
 * and for single accounts. One table pairs the error and stop flags with the end they must give;
 * the other records a failure, deletes accounts and asks whether the failure still stands. The
 * tests without a fixture create their own data directory and then initialise the database before
 * they record anything, because both kinds of record live in the store.
 */
#include "fetch/fetch_outcome.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using fetch::FetchEnd;

struct OutcomeCase
{
    const char* name;
    bool had_error;
    bool stopped;
    FetchEnd expected;
};

// All four combinations of the two flags. They compete only when both are set, and then true, true
// gives Failed, so a stop cannot hide an error.
const OutcomeCase OUTCOME_CASES[] = {
    {"completed", false, false, FetchEnd::Completed},
    {"failed", true, false, FetchEnd::Failed},
    {"stopped", false, true, FetchEnd::Stopped},
    {"a_failure_outweighs_the_stop", true, true, FetchEnd::Failed},
};

class Outcome : public test_support::StoreTest, public testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(Outcome, reads_back_as_recorded)
{
    const OutcomeCase& c = GetParam();
    // An empty store gives an empty optional, not a default outcome, so callers can tell "no run
    // yet" from a run that fetched 0 messages.
    EXPECT_FALSE(fetch::last_fetch());
    fetch::record_fetch_outcome(7, c.had_error, c.stopped);
    const std::optional<fetch::LastFetch> last = fetch::last_fetch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count, 7);
    EXPECT_EQ(last->end, c.expected);
    // The time of the run is not fixed by the test, so just a minimum length is checked.
    EXPECT_GE(last->at.size(), 19) << last->at.toStdString();
    // The keys the accounts page reads stay as they were.
    EXPECT_EQ(store::get_setting(QStringLiteral("last_fetch_ok")),
              std::optional<QString>(c.had_error ? QStringLiteral("0") : QStringLiteral("1")));
}

// The row's name becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FetchOutcome, Outcome, testing::ValuesIn(OUTCOME_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A stop recorded once does not stick to the next run.
TEST(FetchOutcomeSequence, a_later_completed_run_clears_the_stop)
{
    test_support::TempDataDir data;
    store::initialize_db();
    fetch::record_fetch_outcome(0, false, true);
    fetch::record_fetch_outcome(3, false, false);
    EXPECT_EQ(fetch::last_fetch()->end, FetchEnd::Completed);
}

// The pill's failure: it stands while one of the accounts that failed exists, or when the run named
// none (it could not begin, or an older client recorded it).
struct StandingCase
{
    const char* name;
    bool had_error;
    std::vector<int> failed;  // indexes into the two accounts
    std::vector<int> deleted; // indexes into the two accounts
    bool stands;
};

// With failed {0, 1} and deleted {0}, account 1 remains and the failure stands; deleting {0, 1}
// ends it. With no account named, deleting both changes nothing.
const StandingCase STANDING_CASES[] = {
    {"no_failure", false, {}, {}, false},
    {"failure_of_no_account", true, {}, {0, 1}, true},
    {"failed_account_exists", true, {1}, {}, true},
    {"failed_account_deleted", true, {1}, {1}, false},
    {"one_of_two_failed_deleted", true, {0, 1}, {0}, true},
    {"both_failed_deleted", true, {0, 1}, {0, 1}, false},
    {"other_account_deleted", true, {0}, {1}, true},
};

class Standing : public test_support::StoreTest, public testing::WithParamInterface<StandingCase>
{
};

TEST_P(Standing, follows_the_accounts_that_failed)
{
    const StandingCase& c = GetParam();
    // The table's indexes are positions in this array, since the real ids are known only after the
    // inserts.
    const qint64 ids[] = {test_support::insert_account(QStringLiteral("a@example.jp")),
                          test_support::insert_account(QStringLiteral("b@example.jp"))};
    QList<qint64> failed;
    for (const int i : c.failed)
        failed.append(ids[i]);
    // Recorded while both accounts exist, so the answer below has to reflect the deletions made
    // afterwards.
    fetch::record_fetch_outcome(0, c.had_error, false, failed);
    for (const int i : c.deleted)
        store::delete_account(ids[i]);
    EXPECT_EQ(fetch::failure_stands(*fetch::last_fetch()), c.stands);
}

INSTANTIATE_TEST_SUITE_P(FetchOutcome, Standing, testing::ValuesIn(STANDING_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FetchOutcomeAccount, keeps_each_accounts_part_until_it_is_forgotten)
{
    test_support::TempDataDir data;
    store::initialize_db();
    EXPECT_FALSE(fetch::last_account_fetch(1));
    // No account row is inserted here: the ids serve as bare keys, and recording a part does not
    // need the account to exist.
    fetch::record_account_outcome(1, 4, FetchEnd::Completed);
    fetch::record_account_outcome(2, 0, FetchEnd::Failed);
    fetch::record_account_outcome(3, 0, FetchEnd::Stopped);
    const std::optional<fetch::LastFetch> one = fetch::last_account_fetch(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->count, 4);
    EXPECT_EQ(one->end, FetchEnd::Completed);
    EXPECT_GE(one->at.size(), 19) << one->at.toStdString();
    EXPECT_EQ(fetch::last_account_fetch(2)->end, FetchEnd::Failed);
    EXPECT_EQ(fetch::last_account_fetch(3)->end, FetchEnd::Stopped);
    // A later part replaces the earlier one whole.
    fetch::record_account_outcome(2, 1, FetchEnd::Completed);
    EXPECT_EQ(fetch::last_account_fetch(2)->end, FetchEnd::Completed);
    EXPECT_EQ(fetch::last_account_fetch(2)->count, 1);
    fetch::forget_account_outcome(2);
    EXPECT_FALSE(fetch::last_account_fetch(2));
    EXPECT_TRUE(fetch::last_account_fetch(1)); // the others stay
    // The run as a whole is not an account's part.
    fetch::record_fetch_outcome(5, false, false);
    EXPECT_FALSE(fetch::last_account_fetch(4));
}

} // namespace
