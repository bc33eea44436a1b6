/*
 * Checks the CSV encoder and decoder on in-memory bytes, then the two file helpers on a temporary
 * directory. A table of byte strings gives one decoding test per row. Encoding is compared byte
 * for byte where the layout matters, and read back through csv_decode where only the field values
 * do. Bad input and failed file access must both surface as StoreError.
 */
#include "store/csv.h"
#include "store/store_error.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>

using store::csv_decode;
using store::csv_encode;

namespace {

struct DecodeCase
{
    // Becomes the suffix of the generated test name, so it has to be unique and limited to
    // letters, digits and underscores.
    const char* name;
    QByteArray bytes;
    std::vector<QStringList> rows;
};

const DecodeCase DECODE_CASES[] = {
    {"bom_skipped",
     QByteArray("\xEF\xBB\xBF"
                "a,b\r\n"),
     {{"a", "b"}}},
    {"no_bom", QByteArray("a,b\r\n"), {{"a", "b"}}},
    {"lf_only", QByteArray("a,b\nc\n"), {{"a", "b"}, {"c"}}},
    {"no_final_line_end", QByteArray("a,b"), {{"a", "b"}}},
    {"blank_line_is_an_empty_row", QByteArray("a\r\n\r\nb\r\n"), {{"a"}, {}, {"b"}}},
    {"quoted_comma_quote_and_line_break",
     QByteArray("\"x,y\",\"say \"\"hi\"\"\",\"l1\r\nl2\"\r\n"),
     {{"x,y", "say \"hi\"", "l1\r\nl2"}}},
    {"empty_fields_kept", QByteArray(",name\r\n"), {{"", "name"}}},
    {"japanese", QByteArray("アドレス/ドメイン,表示名\r\n"), {{u"アドレス/ドメイン"_qs, u"表示名"_qs}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the object's bytes.
void PrintTo(const DecodeCase& row, std::ostream* os)
{
    *os << row.name;
}

class CsvDecode : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(CsvDecode, reads_rows)
{
    EXPECT_EQ(csv_decode(GetParam().bytes), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvDecode, testing::ValuesIn(DECODE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Csv, writes_bom_crlf_and_quotes_only_where_needed)
{
    // The last field is empty and stays unquoted, so the line ends in a comma directly before
    // CRLF. The quote in q" is doubled inside a quoted field.
    const QByteArray bytes = csv_encode({{"plain", "a,b", "q\"", "line\nbreak", ""}});
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"
                                "plain,\"a,b\",\"q\"\"\",\"line\nbreak\",\r\n"));
}

TEST(Csv, round_trip_keeps_every_field)
{
    const std::vector<QStringList> rows = {{"a", "b,c"}, {"\"quoted\"", "multi\r\nline"}, {u"日本語"_qs, ""}};
    EXPECT_EQ(csv_decode(csv_encode(rows)), rows);
}

TEST(Csv, formula_guard_prefixes_only_dangerous_fields)
{
    const QByteArray bytes =
        csv_encode({{"=cmd()", "+1", "-2", "@x", "\tx", "safe", "a=b"}}, store::CsvGuard::Formula);
    EXPECT_EQ(csv_decode(bytes),
              (std::vector<QStringList>{{"'=cmd()", "'+1", "'-2", "'@x", "'\tx", "safe", "a=b"}}));
}

// Files that are refused whole: nothing of them is read.
TEST(Csv, unreadable_files_are_errors)
{
    // The two cases with a NUL pass their length, 14 and 11 bytes, because QByteArray would
    // otherwise stop at the NUL and test a shorter, different input.
    const QByteArray cases[] = {
        QByteArray("a,\xff\xfe\r\n"),
        QByteArray("a@x.jp,name\r\n\"b@x.jp,unclosed\r\nc@x.jp\r\n"),
        QByteArray("a@x.jp,\""),
        QByteArray("a@x.jp,na\0me\r\n", 14),
        QByteArray("\"a\0@x.jp\"\r\n", 11),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(csv_decode(bytes), store::StoreError) << bytes.toStdString();
}

TEST(Csv, atomic_write_replaces_the_file_and_reports_bad_paths)
{
    test_support::TempDataDir dir;
    const QString path = dir.file("out.csv");
    store::write_file_atomically(path, "first");
    store::write_file_atomically(path, "second");
    EXPECT_EQ(store::read_file(path), QByteArray("second"));
    EXPECT_THROW(store::write_file_atomically(dir.file("missing/dir/out.csv"), "x"), store::StoreError);
    EXPECT_THROW(store::read_file(dir.file("absent.csv")), store::StoreError);
}

} // namespace
