#include "shell/db_size.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

constexpr qint64 MIB = 1048576;

struct SizeCase
{
    const char* name;
    std::optional<qint64> bytes; // empty: no file at all
    std::optional<qint64> warning_mb;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& row, std::ostream* out)
{
    *out << row.name;
}

const SizeCase SIZES[] = {
    {"exactly_500_mib_warns", 500 * MIB, 500},
    {"one_byte_less_does_not", 500 * MIB - 1, std::nullopt},
    {"rounded_to_the_nearest_mib", 500 * MIB + MIB * 6 / 10, 501},
    {"just_above_a_whole_mib_rounds_down", 1024 * MIB + MIB * 4 / 10, 1024},
    {"small_database", 3 * MIB, std::nullopt},
    {"missing_file_is_skipped", std::nullopt, std::nullopt},
};

class DbSize : public testing::TestWithParam<SizeCase>
{
};

// Sparse files: the sizes are real, the disk space is not used.
TEST_P(DbSize, warns_from_500_mib)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tsugumipost.db"));
    if (GetParam().bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(*GetParam().bytes));
    }
    EXPECT_EQ(shell::db_size_warning_mb(path), GetParam().warning_mb);
}

INSTANTIATE_TEST_SUITE_P(Shell, DbSize, testing::ValuesIn(SIZES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
