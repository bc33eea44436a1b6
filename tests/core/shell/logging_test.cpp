/*
 * Checks what the program's log handler writes to disk: line layout, lowest level, escaped line
 * breaks, rotation by size and whole lines from several threads. The fixture provides a temporary
 * data directory and switches logging on before each test and off after it. Messages go in through
 * Qt's logging calls, and the tests read the files back while logging is still on, so a record
 * must have reached the file when the logging call returns. The rotation tests calculate line
 * sizes in UTF-8 bytes, so they depend on the exact line layout and category name.
 */
#include "shell/logging.h"
#include "shell/paths.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

// The name appears in each line. Its 8 bytes are counted in INFO_OVERHEAD, and sequence_of() and
// the line patterns search for it, so a new name means changing all of them.
Q_LOGGING_CATEGORY(lc_log_test, "log_test")

namespace {

// Bytes that every line of lc_log_test adds to its message: "YYYY-MM-DD HH:MM:SS,mmm [INFO] log_test: " and
// LF.
constexpr qint64 INFO_OVERHEAD = 23 + 8 + 8 + 2 + 1;

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drops only the one empty piece after the final line feed, so a stray blank line would still be
// noticed. A missing or empty file gives an empty list.
QStringList read_lines(const QString& path)
{
    QStringList lines = QString::fromUtf8(read_file(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Number 1 is the newest backup and 3 the oldest.
QString backup(int n)
{
    return shell::log_path() + QStringLiteral(".%1").arg(n);
}

void log_info(const QString& message)
{
    // Passed as an argument to "%s", so that a percent sign in the message is not read as a
    // format.
    qCInfo(lc_log_test, "%s", qUtf8Printable(message));
}

class LoggingTest : public testing::Test
{
protected:
    void SetUp() override { shell::setup_logging(); }
    void TearDown() override { shell::stop_logging(); }

    // Constructed before SetUp() and destroyed after TearDown(), so the directory exists for as
    // long as logging runs.
    test_support::TempDataDir m_data;
};

struct LevelCase
{
    const char* name;
    QtMsgType type;
    std::optional<QString> level; // empty: the record is not written
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LevelCase& row, std::ostream* out)
{
    *out << row.name;
}

// A row for QtFatalMsg cannot be added, because Qt ends the process after a fatal message.
const LevelCase LEVELS[] = {
    {"debug_is_dropped", QtDebugMsg, std::nullopt},
    {"info", QtInfoMsg, QStringLiteral("INFO")},
    {"warning", QtWarningMsg, QStringLiteral("WARNING")},
    {"critical_is_error", QtCriticalMsg, QStringLiteral("ERROR")},
};

class LogLevel : public LoggingTest, public testing::WithParamInterface<LevelCase>
{
};

// The record goes straight to the handler, so a debug record is dropped there even when a
// logging rule would let it through.
TEST_P(LogLevel, writes_the_line_layout_from_info_up)
{
    const QMessageLogContext context(__FILE__, __LINE__, Q_FUNC_INFO, "fetch");
    qt_message_output(GetParam().type, context, QStringLiteral("3 件受信"));

    const QStringList lines = read_lines(shell::log_path());
    if (!GetParam().level) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        return;
    }
    ASSERT_EQ(lines.size(), 1);
    // Anchored at both ends, so anything extra in the line, such as the source file from the
    // context, fails the match.
    const QRegularExpression layout(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[%1\\] fetch: 3 件受信$")
            .arg(*GetParam().level));
    EXPECT_TRUE(layout.match(lines.first()).hasMatch()) << lines.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shell, LogLevel, testing::ValuesIn(LEVELS),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LoggingTest, category_macros_reach_the_log_and_debug_does_not)
{
    qCDebug(lc_log_test, "hidden");
    qCInfo(lc_log_test, "shown");
    const QStringList lines = read_lines(shell::log_path());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" [INFO] log_test: shown")))
        << lines.first().toStdString();
}

TEST_F(LoggingTest, line_breaks_inside_a_message_stay_on_one_line)
{
    // The text after the first break looks like a record of its own. CR and LF must be written as
    // a backslash and a letter, at the end of the message too, or one message could pass for
    // several records.
    log_info(QStringLiteral("NO [AUTH] bad\r\n2026-01-01 00:00:00,000 [ERROR] main: forged\nend\r"));
    const QStringList lines = read_lines(shell::log_path());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(
        QStringLiteral("log_test: NO [AUTH] bad\\r\\n2026-01-01 00:00:00,000 [ERROR] main: forged\\nend\\r")))
        << lines.first().toStdString();
}

TEST_F(LoggingTest, a_new_run_appends_to_the_log)
{
    log_info(QStringLiteral("first run"));
    shell::stop_logging();
    shell::setup_logging();
    log_info(QStringLiteral("second run"));
    const QStringList lines = read_lines(shell::log_path());
    // Two lines show that the second setup neither emptied the file nor rotated it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("first run")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("second run")));
}

struct BoundaryCase
{
    const char* name;
    qint64 size_before; // bytes in the log before the second line
    QString second;     // the second message
    bool rotates;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BoundaryCase& row, std::ostream* out)
{
    *out << row.name;
}

// "あ" is one UTF-16 unit but three UTF-8 bytes: a limit counted in characters would let the
// Japanese line through.
const QString JAPANESE = QString(1000, QChar(0x3042));
// 42 bytes of overhead plus 1000 characters of 3 bytes each make 3042 bytes. Counted in characters
// it would be 1042, and the row that reaches the limit exactly would not rotate.
const qint64 JAPANESE_LINE = INFO_OVERHEAD + 3000;

// The limit itself is already too much: a log that would end at LOG_MAX_BYTES - 1 stays, and one
// that would end at LOG_MAX_BYTES rotates first. A line larger than the limit still goes into an
// empty log, where a rotation would only produce an empty backup.
const BoundaryCase BOUNDARIES[] = {
    {"one_byte_below_the_limit_stays", shell::LOG_MAX_BYTES - JAPANESE_LINE - 1, JAPANESE, false},
    {"reaching_the_limit_exactly_rotates", shell::LOG_MAX_BYTES - JAPANESE_LINE, JAPANESE, true},
    {"an_oversized_first_line_does_not_rotate_an_empty_log", 0,
     QString(shell::LOG_MAX_BYTES, QLatin1Char('x')), false},
};

class LogBoundary : public LoggingTest, public testing::WithParamInterface<BoundaryCase>
{
};

TEST_P(LogBoundary, rotates_when_the_next_line_would_reach_the_limit)
{
    const BoundaryCase& row = GetParam();
    // The overhead is taken off the filler so that the first line fills the file to exactly
    // size_before. The row with 0 writes no first line.
    if (row.size_before > 0)
        log_info(QString(row.size_before - INFO_OVERHEAD, QLatin1Char('a')));
    // Confirms the calculated overhead first; if the layout changed, the boundary checks below
    // would mean nothing.
    ASSERT_EQ(QFile(shell::log_path()).size(), row.size_before);

    log_info(row.second);

    const qint64 second_line = INFO_OVERHEAD + row.second.toUtf8().size();
    EXPECT_EQ(QFile::exists(backup(1)), row.rotates);
    EXPECT_EQ(QFile(shell::log_path()).size(), row.rotates ? second_line : row.size_before + second_line);
    if (row.rotates) {
        EXPECT_EQ(QFile(backup(1)).size(), row.size_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, LogBoundary, testing::ValuesIn(BOUNDARIES),
                         [](const auto& row) { return std::string(row.param.name); });

// The sequence number at the start of a line's message ("000123 ...").
int sequence_of(const QString& line)
{
    // 10 is the length of the searched text, and the 6 below is the width of the zero-padded
    // number.
    const qsizetype start = line.indexOf(QStringLiteral("log_test: ")) + 10;
    return line.mid(start, 6).toInt();
}

TEST_F(LoggingTest, many_rotations_keep_exactly_four_files_newest_first)
{
    const QString filler(4000, QLatin1Char('z'));
    // Each line takes 42 + 7 + 4000 = 4049 bytes, the 7 being the number and its space. Writing
    // 4.5 times the limit needs more than four files, so the oldest lines must be dropped.
    const int count = static_cast<int>(4.5 * shell::LOG_MAX_BYTES / (INFO_OVERHEAD + 4007));
    for (int i = 0; i < count; ++i)
        log_info(QStringLiteral("%1 ").arg(i, 6, 10, QLatin1Char('0')) + filler);

    const QStringList names = QDir(shell::data_dir()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, QStringList({QStringLiteral("tsugumipost.log"), QStringLiteral("tsugumipost.log.1"),
                                  QStringLiteral("tsugumipost.log.2"), QStringLiteral("tsugumipost.log.3")}));

    // Oldest to newest: .3, .2, .1, the log; each continues where the older one ended.
    const QStringList order = {backup(3), backup(2), backup(1), shell::log_path()};
    // -1 means that no file has been read yet. The first number found is accepted as it is,
    // because the lines from 0 on are gone by then.
    int expected = -1;
    for (const QString& path : order) {
        EXPECT_LT(QFile(path).size(), shell::LOG_MAX_BYTES) << path.toStdString();
        const QStringList lines = read_lines(path);
        ASSERT_FALSE(lines.isEmpty()) << path.toStdString();
        if (expected >= 0) {
            EXPECT_EQ(sequence_of(lines.first()), expected) << path.toStdString();
        }
        expected = sequence_of(lines.last()) + 1;
    }
    // The newest file must end with the last message written.
    EXPECT_EQ(expected, count);
}

TEST_F(LoggingTest, threads_logging_at_once_write_whole_lines)
{
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                // Lengths run from 200 to 1099 and each thread has its own letter, a to h. Thread
                // 1 at i = 2 writes 200 + 165 = 365 times b. Thread, index and length stand in
                // front, so a torn or mixed line gives itself away.
                const QString payload(200 + (t * 131 + i * 17) % 900, QChar(u'a' + t));
                log_info(QStringLiteral("%1:%2:%3:").arg(t).arg(i).arg(payload.size()) + payload);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const QRegularExpression line_form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} "
                                                      "\\[INFO\\] log_test: (\\d):(\\d+):(\\d+):([a-h]+)$"));
    // The next index expected from each thread. Order is checked only within a thread, since the
    // threads may interleave freely.
    std::vector<int> next(THREADS, 0);
    int total = 0;
    // Backups that were never made read as no lines. The 8000 lines come to more than 5 MB and
    // must all fit into these four files; if the limit were lowered too far, the oldest would be
    // dropped and the counts would fail.
    for (const QString& path : {backup(3), backup(2), backup(1), shell::log_path()}) {
        for (const QString& line : read_lines(path)) {
            const QRegularExpressionMatch match = line_form.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.left(120).toStdString();
            const int t = match.captured(1).toInt();
            EXPECT_EQ(match.captured(2).toInt(), next[t]) << "thread " << t;
            // Continues from the index found, so one lost line is reported once and not again for
            // each line after it.
            next[t] = match.captured(2).toInt() + 1;
            EXPECT_EQ(match.captured(4).size(), match.captured(3).toInt());
            EXPECT_EQ(match.captured(4), QString(match.captured(4).size(), QChar(u'a' + t)));
            ++total;
        }
    }
    EXPECT_EQ(total, THREADS * PER_THREAD);
}

} // namespace
