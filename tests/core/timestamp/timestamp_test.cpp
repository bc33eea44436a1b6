/*
 * Checks that a Timestamp read from stored text gives that text back unchanged, whether or not it
 * could be understood. One table holds readable forms with the date, time and instant expected of
 * them, another holds text that must be refused yet preserved. Each table drives its own
 * parameterized suite, and the remaining tests cover equality by written form and the value made
 * from the current clock.
 */
#include "timestamp/local_timestamp.h"
#include "timestamp/timestamp.h"

#include <gtest/gtest.h>

namespace {

using timestamp::Timestamp;

struct ReadableCase
{
    const char* name;
    const char* stored;
    QDate date;
    // The expected time stops at milliseconds, the finest step a QTime holds: 15.123456 seconds is
    // expected as 15 s 123 ms, and 15.000012 as 15 s exactly.
    QTime time;
    // The instant in UTC; empty for a local time, whose instant depends on the machine's zone.
    QDateTime utc;
};

// Rows with an offset or Z carry the UTC instant as well: 23:59 at +09:00 is 14:59 UTC on the same
// day. Rows without one end in {}, an invalid QDateTime, which selects the local-time checks in
// the test.
const ReadableCase READABLE[] = {
    {"fetched_with_offset",
     "2024-05-10T09:30:00+09:00",
     {2024, 5, 10},
     {9, 30},
     {{2024, 5, 10}, {0, 30}, Qt::UTC}},
    {"negative_offset",
     "1995-09-20T00:19:00-04:00",
     {1995, 9, 20},
     {0, 19},
     {{1995, 9, 20}, {4, 19}, Qt::UTC}},
    // -0000 is not written by the date reader, but "-00:00" must not come back as "+00:00"
    {"negative_zero_offset",
     "2025-03-03T01:02:03-00:00",
     {2025, 3, 3},
     {1, 2, 3},
     {{2025, 3, 3}, {1, 2, 3}, Qt::UTC}},
    {"utc_letter", "2024-06-01T00:00:00Z", {2024, 6, 1}, {0, 0}, {{2024, 6, 1}, {0, 0}, Qt::UTC}},
    {"local_without_fraction", "2026-01-01T10:00:00", {2026, 1, 1}, {10, 0}, {}},
    {"local_microseconds", "2024-05-10T09:30:15.123456", {2024, 5, 10}, {9, 30, 15, 123}, {}},
    {"fraction_leading_zeros", "2024-05-10T09:30:15.000012", {2024, 5, 10}, {9, 30, 15}, {}},
    {"fraction_one_digit", "2024-05-10T09:30:15.5", {2024, 5, 10}, {9, 30, 15, 500}, {}},
    {"space_without_seconds", "2024-12-31 23:59", {2024, 12, 31}, {23, 59}, {}},
    {"space_with_seconds", "2024-12-31 23:59:59", {2024, 12, 31}, {23, 59, 59}, {}},
    {"t_without_seconds_offset",
     "2024-12-31T23:59+09:00",
     {2024, 12, 31},
     {23, 59},
     {{2024, 12, 31}, {14, 59}, Qt::UTC}},
    {"date_only", "2024-01-01", {2024, 1, 1}, {0, 0}, {}},
    {"leap_day",
     "2024-02-29T23:59:59+09:00",
     {2024, 2, 29},
     {23, 59, 59},
     {{2024, 2, 29}, {14, 59, 59}, Qt::UTC}},
};

class ReadableStamp : public testing::TestWithParam<ReadableCase>
{
};

TEST_P(ReadableStamp, reads_the_written_wall_clock_and_writes_the_same_text)
{
    const ReadableCase& c = GetParam();
    const Timestamp stamp = Timestamp::from_stored(QString::fromLatin1(c.stored));
    // An assertion rather than an expectation, since the comparisons below mean nothing for a
    // stamp that was not understood.
    ASSERT_TRUE(stamp.is_valid());
    // Compares with the original text and not with a normalised one, so "2024-12-31 23:59" must
    // keep its space and gain no seconds.
    EXPECT_EQ(stamp.to_stored(), QString::fromLatin1(c.stored));
    // Date and time are those written in the text, before any shift to UTC: the negative_offset
    // row stays at 00:19, though its instant is 04:19 UTC.
    EXPECT_EQ(stamp.date(), c.date);
    EXPECT_EQ(stamp.time(), c.time);
    if (c.utc.isValid()) {
        EXPECT_EQ(stamp.date_time().toUTC(), c.utc);
    } else {
        // No instant can be expected here, so only the kind of time and the calendar date are
        // checked; the time of day was compared above.
        EXPECT_EQ(stamp.date_time().timeSpec(), Qt::LocalTime);
        EXPECT_EQ(stamp.date_time().date(), c.date);
    }
    EXPECT_EQ(Timestamp::from_stored(stamp.to_stored()), stamp);
}

// The names given by the lambda end up in the test names, so two rows of one table must not share
// a name.
INSTANTIATE_TEST_SUITE_P(Timestamp, ReadableStamp, testing::ValuesIn(READABLE),
                         [](const auto& row) { return std::string(row.param.name); });

struct UnreadableCase
{
    const char* name;
    const char* stored;
};

// Text that names no time is kept as it stands, so a row read and written again still holds it.
const UnreadableCase UNREADABLE[] = {
    {"empty", ""},
    {"mail_date_header", "Mon, 1 Jan 2024"},
    {"letter_in_year", "20x4-01-01"},
    {"hour_only", "2025-03-03T10"},
    {"no_such_day", "2023-02-29T10:00:00"},
    {"no_such_month", "2024-13-01"},
    {"hour_past_day", "2024-01-01T24:00:00"},
    {"leap_second", "2016-12-31T23:59:60"},
    {"year_zero", "0000-01-01T00:00:00"},
    {"fraction_without_seconds", "2024-01-01T10:00.5"},
    {"too_many_fraction_digits", "2024-01-01T10:00:00.1234567890"},
    {"offset_without_colon", "2024-01-01T10:00:00+0900"},
    {"offset_minutes_past_hour", "2024-01-01T10:00:00+09:60"},
    {"trailing_space", "2024-01-01T10:00:00 "},
    {"full_width_digits", "２０２４-01-01"},
};

class UnreadableStamp : public testing::TestWithParam<UnreadableCase>
{
};

TEST_P(UnreadableStamp, is_invalid_and_gives_the_text_back)
{
    // Read as UTF-8, unlike the readable table, because the full_width_digits row is not ASCII and
    // would be garbled as Latin-1.
    const QString stored = QString::fromUtf8(GetParam().stored);
    const Timestamp stamp = Timestamp::from_stored(stored);
    EXPECT_FALSE(stamp.is_valid());
    EXPECT_FALSE(stamp.date_time().isValid());
    EXPECT_TRUE(stamp.date().isNull());
    // The refused text is still carried by the value: "2024-01-01T10:00:00 " must keep even its
    // trailing space.
    EXPECT_EQ(stamp.to_stored(), stored);
}

INSTANTIATE_TEST_SUITE_P(Timestamp, UnreadableStamp, testing::ValuesIn(UNREADABLE),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Timestamp, values_differing_only_in_form_are_not_equal)
{
    // The same instant written two ways stays two values: what is compared is what would be stored.
    EXPECT_NE(Timestamp::from_stored(QStringLiteral("2024-01-01T10:00:00")),
              Timestamp::from_stored(QStringLiteral("2024-01-01 10:00:00")));
    // Both name the same UTC instant, so a comparison by date_time() would wrongly call them
    // equal.
    EXPECT_NE(Timestamp::from_stored(QStringLiteral("2024-01-01T10:00:00+00:00")),
              Timestamp::from_stored(QStringLiteral("2024-01-01T10:00:00Z")));
    // A default-made stamp and one read from a null string must be interchangeable.
    EXPECT_EQ(Timestamp(), Timestamp::from_stored(QString()));
}

TEST(Timestamp, now_reads_back_as_the_local_timestamp_form)
{
    // One second of slack on either side lets now() drop part of its fraction: a stamp cut to
    // whole seconds may lie up to a second before the moment it was taken.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Timestamp now = Timestamp::now();
    ASSERT_TRUE(now.is_valid());
    EXPECT_EQ(now.date_time().timeSpec(), Qt::LocalTime);
    EXPECT_GE(now.date_time(), before);
    EXPECT_LE(now.date_time(), QDateTime::currentDateTime().addSecs(1));
    // Pins the separator, since the form with a space is readable too and would pass the checks
    // above.
    EXPECT_TRUE(now.to_stored().contains(QLatin1Char('T')));
}

} // namespace
