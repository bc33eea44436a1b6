// tsugumipost-cli search as a script runs it: a child process on the test's own data directory
// (APPDATA), reading the store the window writes.
#include "shell/paths.h"
#include "store/mails.h"
#include "store/routing.h"
#include "store/schema.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Runs the search command against a small store and checks both its tab-separated and its JSON
// output. The fixture writes three mails in two accounts before each test; the child then reads
// them, and lines_of splits its stdout for comparison. The exit code tells the outcomes apart: 0
// for a match, 1 for none, 2 for bad arguments or an absent database. Digests of the data
// directory taken around the runs show that searching leaves the files as they were.
struct CliRun
{
    int exit_code = -1;
    QString out;
    QString err;
};

CliRun run_cli(const QStringList& arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(TSUGUMIPOST_CLI_EXE), arguments);
    CliRun run;
    // A child that never started lands here too, and the result keeps its exit code of -1.
    if (!cli.waitForFinished(60000)) {
        ADD_FAILURE() << "tsugumipost-cli did not end";
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    run.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

// Skipping empty parts drops the piece after the final newline: "a\nb\n" gives two entries, not
// three.
QStringList lines_of(const QString& out)
{
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every file of the data directory with a digest of its content.
QStringList directory_state()
{
    QStringList state;
    const QDir dir(shell::data_dir());
    // Sorted by name so that two snapshots can be compared as lists. Hidden files are included,
    // and a journal file left beside the database would show up as an extra entry.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable ") + name};
        state << name + QLatin1Char(' ') +
                     QString::fromLatin1(
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return state;
}

class CliSearch : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_first = test_support::insert_account(QStringLiteral("first@example.jp"));
        // Stored in mixed case so that tests can tell a search ignoring letter case from the
        // stored spelling, which the JSON output must keep.
        m_second = test_support::insert_account(QStringLiteral("Second@Example.jp"));
        const qint64 folder = test_support::insert_folder(QStringLiteral("仕事"));
        // The tab in the subject is deliberate: the text output has to replace it, the JSON output
        // has to keep it.
        m_old = save(m_first, "1", QStringLiteral("山田 太郎"), QStringLiteral("会議の\t議事録"),
                     QStringLiteral("2024-05-01T09:00:00+09:00"), QStringLiteral("本文"));
        store::update_mail_folder(m_old, folder);
        // Has neither a sender name nor a folder, which covers the fallbacks for both.
        m_new = save(m_second, "2", QString(), QStringLiteral("次回の会議"),
                     QStringLiteral("2024-06-01T09:00:00+09:00"), QStringLiteral("よろしく"));
        // Does not contain 会議 yet is the newest mail, so a listing that ignored the search text
        // would put it first. Its body serves the tests on % and _.
        save(m_first, "3", QString(), QStringLiteral("請求書"), QStringLiteral("2024-07-01T09:00:00+09:00"),
             QStringLiteral("50% off"));
    }

    // The date is passed in its stored form, which is the text the tests expect to read back from
    // the output.
    static qint64 save(qint64 account, const char* uid, const QString& name, const QString& subject,
                       const QString& date, const QString& body)
    {
        return *store::save_mail(account, test_support::uid_for(QString::fromLatin1(uid)),
                                 QStringLiteral("sender@example.com"), name, subject,
                                 timestamp::Timestamp::from_stored(date), body, false, QByteArray("raw"));
    }

    qint64 m_first = 0;
    qint64 m_second = 0;
    // m_old and m_new are the two mails that 会議 matches; the third mail's id is not needed.
    qint64 m_old = 0;
    qint64 m_new = 0;
};

TEST_F(CliSearch, prints_one_tab_separated_line_per_mail_newest_first)
{
    const CliRun run = run_cli({QStringLiteral("search"), QStringLiteral("会議")});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Without a name the sender is the bare address, with one it is "name <address>"; a mail in no
    // folder shows 未分類.
    EXPECT_EQ(
        lines_of(run.out),
        (QStringList{QStringLiteral("2024-06-01T09:00:00+09:00\tsender@example.com\t次回の会議\t未分類"),
                     // A tab inside a text would cut the line into extra fields.
                     QStringLiteral(
                         "2024-05-01T09:00:00+09:00\t山田 太郎 <sender@example.com>\t会議の 議事録\t仕事")}));
    EXPECT_EQ(run.err, QString());
}

TEST_F(CliSearch, json_lines_name_every_field_in_order)
{
    const CliRun run = run_cli({QStringLiteral("search"), QStringLiteral("会議"), QStringLiteral("--json")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QStringList lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2);
    const nlohmann::ordered_json newest = nlohmann::ordered_json::parse(lines[0].toStdString());
    // Comparing the dumps of ordered_json checks the order of the keys as well as their values. A
    // missing sender name is an empty string, while a missing folder is null.
    EXPECT_EQ(newest.dump(), nlohmann::ordered_json({{"id", m_new},
                                                     {"date", "2024-06-01T09:00:00+09:00"},
                                                     {"sender_name", ""},
                                                     {"sender_address", "sender@example.com"},
                                                     {"subject", "次回の会議"},
                                                     {"folder", nullptr},
                                                     {"account", "Second@Example.jp"}})
                                 .dump());
    const nlohmann::ordered_json oldest = nlohmann::ordered_json::parse(lines[1].toStdString());
    EXPECT_EQ(oldest["id"], m_old);
    EXPECT_EQ(oldest["subject"], "会議の\t議事録"); // JSON keeps the text as it is
    EXPECT_EQ(oldest["folder"], "仕事");
}

TEST_F(CliSearch, account_and_limit_narrow_the_listing)
{
    // Each row adds its arguments to the same search for 会議, which matches two mails without them.
    // With --limit 1 only the June mail remains; with --limit=5 both do.
    const struct
    {
        const char* name;
        QStringList arguments;
        std::vector<qint64> ids;
    } cases[] = {
        {"account, letter case ignored",
         {QStringLiteral("--account"), QStringLiteral("second@example.JP")},
         {m_new}},
        {"account typed in full width",
         {QStringLiteral("--account"), QStringLiteral("ｓｅｃｏｎｄ＠ｅｘａｍｐｌｅ．ｊｐ")},
         {m_new}},
        {"limit keeps the newest", {QStringLiteral("--limit"), QStringLiteral("1")}, {m_new}},
        {"limit above the matches", {QStringLiteral("--limit=5")}, {m_new, m_old}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const CliRun run =
            run_cli(QStringList{QStringLiteral("search"), QStringLiteral("会議"), QStringLiteral("--json")} +
                    row.arguments);
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        std::vector<qint64> ids;
        // Keeps the order of the output lines, so the comparison below also checks that the newest
        // comes first.
        for (const QString& line : lines_of(run.out))
            ids.push_back(nlohmann::json::parse(line.toStdString())["id"].get<qint64>());
        EXPECT_EQ(ids, row.ids);
    }
}

TEST_F(CliSearch, no_match_exits_with_1_and_prints_nothing)
{
    // As an SQL LIKE pattern "5_%" would match "50% off", with _ standing for the 0. Finding
    // nothing shows that both characters are taken literally.
    for (const QString& text : {QStringLiteral("存在しない"), QStringLiteral("5_%")}) {
        SCOPED_TRACE(text.toStdString());
        const CliRun run = run_cli({QStringLiteral("search"), text});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, QString());
    }
    EXPECT_EQ(run_cli({QStringLiteral("search"), QStringLiteral("50%")}).exit_code, 0); // % is itself
}

TEST_F(CliSearch, reads_without_writing_anything)
{
    const QStringList before = directory_state();
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(run_cli({QStringLiteral("search"), QStringLiteral("会議")}).exit_code, 0);
    // Repeats the check for a search without a match and for JSON output.
    EXPECT_EQ(run_cli({QStringLiteral("search"), QStringLiteral("none"), QStringLiteral("--json")}).exit_code,
              1);
    EXPECT_EQ(directory_state(), before);
}

struct SearchUsageCase
{
    const char* name;
    // Without the leading "search", which the test puts in front.
    QStringList arguments;
    const char* message;
};

// Gives failures the row's name in place of a byte dump.
void PrintTo(const SearchUsageCase& row, std::ostream* out)
{
    *out << row.name;
}

class CliSearchUsage : public test_support::StoreTest, public testing::WithParamInterface<SearchUsageCase>
{
};

TEST_P(CliSearchUsage, exits_with_2_and_says_why)
{
    const CliRun run = run_cli(QStringList{QStringLiteral("search")} + GetParam().arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().message))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("usage: tsugumipost-cli search TEXT")))
        << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
}

// Two spaces count as no text at all. For a missing --limit value only the option's name is
// checked, not the wording around it.
const SearchUsageCase SEARCH_USAGE_CASES[] = {
    {"missing_text", {}, "検索する文字列を指定してください。"},
    {"blank_text", {QStringLiteral("  ")}, "検索する文字列を指定してください。"},
    {"two_texts", {QStringLiteral("a"), QStringLiteral("b")}, "検索する文字列は一つだけ"},
    {"unknown_option", {QStringLiteral("a"), QStringLiteral("--bogus")}, "bogus"},
    {"limit_zero", {QStringLiteral("a"), QStringLiteral("--limit"), QStringLiteral("0")}, "--limit には"},
    {"limit_negative", {QStringLiteral("a"), QStringLiteral("--limit=-3")}, "--limit には"},
    {"limit_text", {QStringLiteral("a"), QStringLiteral("--limit=ten")}, "--limit には"},
    {"limit_missing_value", {QStringLiteral("a"), QStringLiteral("--limit")}, "limit"},
    {"unknown_account",
     {QStringLiteral("a"), QStringLiteral("--account"), QStringLiteral("ghost@example.test")},
     "アカウント「ghost@example.test」は登録されていません。"},
};
// The row's name ends the test name, as in
// Cli/CliSearchUsage.exits_with_2_and_says_why/limit_zero.
INSTANTIATE_TEST_SUITE_P(Cli, CliSearchUsage, testing::ValuesIn(SEARCH_USAGE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Without a database there is nothing to search, which is an error, not "no mail"; nothing is created.
TEST(CliSearchWithoutStore, exits_with_2_and_creates_nothing)
{
    // Only the directory setting is prepared and initialize_db is not called, so the child finds
    // no database.
    test_support::TempDataDir data;
    const CliRun run = run_cli({QStringLiteral("search"), QStringLiteral("会議")});
    // 2 keeps this apart from the 1 of a search without a match, so a script can tell them apart.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("データベースがありません"))) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    // Checks the directory itself, so even an empty one created by the child would fail the test.
    EXPECT_FALSE(QFileInfo::exists(shell::data_dir()));
}

} // namespace
