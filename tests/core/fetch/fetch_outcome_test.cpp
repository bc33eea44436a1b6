/*
 * Checks that the outcome of a fetch survives the trip through the store. record_fetch_outcome
 * takes a count and two flags, and last_fetch must give back the count, a time and the single
 * FetchEnd the flags amount to.
 */
#include "fetch/fetch_outcome.h"
#include "store/schema.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>

namespace {

using fetch::FetchEnd;

// One combination of flags and the end it must read back as. The last_fetch_ok setting follows
// had_error alone, so the stopped row still expects "1" there.
struct OutcomeCase
{
    const char* name;
    bool had_error;
    bool stopped;
    FetchEnd expected;
};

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
    // A new store has no last fetch, so what is read below was written by this test.
    EXPECT_FALSE(fetch::last_fetch());
    fetch::record_fetch_outcome(7, c.had_error, c.stopped);
    const std::optional<fetch::LastFetch> last = fetch::last_fetch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count, 7);
    EXPECT_EQ(last->end, c.expected);
    EXPECT_GE(last->at.size(), 19) << last->at.toStdString();
    // The keys the accounts page reads stay as they were.
    EXPECT_EQ(store::get_setting(QStringLiteral("last_fetch_ok")),
              std::optional<QString>(c.had_error ? QStringLiteral("0") : QStringLiteral("1")));
}

INSTANTIATE_TEST_SUITE_P(FetchOutcome, Outcome, testing::ValuesIn(OUTCOME_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// A stop recorded once does not stick to the next run.
TEST(FetchOutcomeSequence, a_later_completed_run_clears_the_stop)
{
    test_support::TempDataDir data;
    store::initialize_db();
    // The order matters: the stopped run goes first, so a leftover stop mark would show in the
    // second result.
    fetch::record_fetch_outcome(0, false, true);
    fetch::record_fetch_outcome(3, false, false);
    EXPECT_EQ(fetch::last_fetch()->end, FetchEnd::Completed);
}

} // namespace
