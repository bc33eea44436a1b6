// tsugumipost-cli watch as a user runs it: a child process on the test's own data directory, idling on
// the throwaway Dovecot over implicit TLS; one line per fetch, Ctrl-C ends it, and a kill -9 while it
// idles or while a fetch that push started stores leaves a store that the next fetch completes.
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/qt_print.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// One watch process and what it has printed so far.
class Watch
{
public:
    // Returns without waiting for the process to start. The subcommand goes first: {"--account",
    // "a"} runs `watch --account a`.
    explicit Watch(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(TSUGUMIPOST_CLI_EXE),
                        QStringList{QStringLiteral("watch")} + arguments);
    }
    // A failed ASSERT leaves the test early; the kill here keeps the endless watch from outliving
    // it.
    ~Watch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until stdout (or stderr) holds `text`; false after the time-out or when the process ended.
    bool wait_for_out(const QString& text, int timeout_ms = 60000)
    {
        return wait_for(m_out, text, timeout_ms);
    }
    bool wait_for_err(const QString& text, int timeout_ms = 60000)
    {
        return wait_for(m_err, text, timeout_ms);
    }
    // Holds only what read() has collected. After the process has ended, call read() once more
    // before checking the text.
    QString out() const { return m_out; }
    QString err() const { return m_err; }
    QProcess& process() { return m_process; }
    // Drains both channels whichever one is being waited for, so text that arrives on the other is
    // kept for a later wait.
    void read()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
    }

private:
    // `stream` refers to m_out or m_err, which read() extends, so each pass searches everything
    // printed since the start. Text that came before the call is found at once.
    bool wait_for(const QString& stream, const QString& text, int timeout_ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout_ms) {
            read();
            if (stream.contains(text))
                return true;
            // Checked only after reading and searching, so that the last words of a process that
            // has just ended still count.
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // No event loop runs here, so this call is what moves data and updates the process
            // state. It wakes for stdout only; new text on stderr is seen after 100 ms at the
            // latest.
            m_process.waitForReadyRead(100);
        }
        return false;
    }

    QProcess m_process;
    QString m_out;
    QString m_err;
};

// SQLite answers with the single row "ok" for a sound database, otherwise with the problems found,
// the first of which then shows in the failed comparison.
QString integrity()
{
    store::Statement check(store::get_connection(), "PRAGMA integrity_check");
    check.step();
    return check.text(0);
}

// One command line that must end by itself. `with_account` saves an account first, so that
// unknown_account is refused for its name and not because the store is empty.
struct UsageCase
{
    const char* name;
    QStringList arguments;
    bool with_account;
    int exit_code;
    const char* says;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// raw bytes.
void PrintTo(const UsageCase& row, std::ostream* os)
{
    *os << row.name;
}

class CliWatchUsage : public test_support::StoreTest, public testing::WithParamInterface<UsageCase>
{
};

TEST_P(CliWatchUsage, ends_at_once_and_says_why)
{
    const UsageCase& row = GetParam();
    if (row.with_account)
        store::save_account(QStringLiteral("me@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                            1, false);
    Watch watch(row.arguments);
    // The limit matters: a watch that accepted the arguments would run on without end.
    ASSERT_TRUE(watch.process().waitForFinished(10000));
    // waitForFinished() leaves the output inside QProcess; out() and err() would lack it without
    // this read.
    watch.read();
    EXPECT_EQ(watch.process().exitCode(), row.exit_code) << watch.err().toStdString();
    EXPECT_TRUE(watch.err().contains(QString::fromUtf8(row.says))) << watch.err().toStdString();
    EXPECT_EQ(watch.out(), QString());
}

const UsageCase USAGE_CASES[] = {
    {"no_account", {}, false, 1, "アカウントが登録されていません。"},
    {"unknown_account",
     {"--account", "nobody@x.example"},
     true,
     2,
     "アカウント「nobody@x.example」は登録されていません。"},
    {"unknown_option", {"--window", "3"}, true, 2, "usage: tsugumipost-cli watch"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliWatchUsage, testing::ValuesIn(USAGE_CASES),
                         [](const testing::TestParamInfo<UsageCase>& row) {
                             return std::string(row.param.name);
                         });

class CliWatch : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_IMAP_SERVER();
        test_support::StoreTest::SetUp();
        m_server = *test_support::test_imap_server();
        store::save_account(m_server.user4, m_server.password4, m_server.host, m_server.tls_port, true);
        store::add_whitelist(boss());
    }
    QString boss() const { return QStringLiteral("boss-%1@corp.example").arg(m_run); }
    // The run id ends the subject because stored_of_run() recognises this run's mail by that
    // ending.
    void deliver(const QString& subject) const
    {
        m_server.deliver(m_server.user4, QStringLiteral("From: %1\r\nSubject: %2 %3\r\n\r\nbody\r\n")
                                             .arg(boss(), subject, m_run)
                                             .toUtf8());
    }
    QStringList with_ca(QStringList arguments = {}) const
    {
        return arguments << QStringLiteral("--ca-file") << m_server.ca_file;
    }
    // Starts a watch and waits until it idles, after the start's fetch.
    void start_idling(Watch& watch) const
    {
        // The two texts come on different streams and may arrive in either order, as Watch keeps
        // both.
        ASSERT_TRUE(watch.wait_for_err(QStringLiteral("%1: プッシュ受信中").arg(m_server.user4)))
            << watch.err().toStdString();
        ASSERT_TRUE(watch.wait_for_out(QStringLiteral("新着"))) << watch.err().toStdString();
    }
    // Counts only mail whose subject ends with this run's id; a mail without a subject counts as
    // an empty one and does not match.
    qint64 stored_of_run() const
    {
        qint64 count = 0;
        for (const store::MailRow& row : store::get_mails())
            if (row.subject.value_or(QString()).endsWith(m_run))
                ++count;
        return count;
    }
    // A fetch of the account as the next run of any client would make it.
    void fetch_again() const
    {
        QProcess cli;
        cli.start(QStringLiteral(TSUGUMIPOST_CLI_EXE), with_ca({QStringLiteral("fetch")}));
        ASSERT_TRUE(cli.waitForFinished(120000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    }

    test_support::TestImapServer m_server;
    const QString m_run = test_support::new_run_id();
};

TEST_F(CliWatch, prints_one_line_per_fetch_and_ends_with_ctrl_c)
{
    Watch watch(with_ca({QStringLiteral("--account"), m_server.user4}));
    start_idling(watch);
    deliver(QStringLiteral("push"));
    // Taken right after the delivery, to be compared at the end of the test with the state the
    // watch leaves.
    const QByteArray delivered = m_server.mailbox_state_of_subject(m_server.user4, m_run);
    // Matches a whole line: date, time, account and a count of exactly 1. The address is escaped
    // so that a dot in it matches only a dot.
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d %1: 新着 1 件$")
                                      .arg(QRegularExpression::escape(m_server.user4)),
                                  QRegularExpression::MultilineOption);
    QElapsedTimer clock;
    clock.start();
    // wait_for_out() serves here to collect output for up to 200 ms a pass. Its result is ignored,
    // as the expression decides.
    while (!line.match(watch.out()).hasMatch() && clock.elapsed() < 30000)
        watch.wait_for_out(QStringLiteral("\n新着"), 200);
    EXPECT_TRUE(line.match(watch.out()).hasMatch()) << watch.out().toStdString();
    EXPECT_EQ(stored_of_run(), 1);

    ::kill(static_cast<pid_t>(watch.process().processId()), SIGINT);
    ASSERT_TRUE(watch.process().waitForFinished(10000));
    watch.read();
    // A process that SIGINT itself had ended would be reported as CrashExit; NormalExit shows that
    // the watch caught the signal and left on its own.
    EXPECT_EQ(watch.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.process().exitCode(), 0) << watch.err().toStdString();
    // Every line break must close a fetch line: two fetch lines give 2 and 2, while one other line
    // among them gives 3 and 2.
    EXPECT_EQ(watch.out().count(QLatin1Char('\n')), watch.out().count(QStringLiteral(" 件\n")))
        << "only fetch lines on stdout: " << watch.out().toStdString();
    // Read-only: flags and \Recent as delivered.
    EXPECT_EQ(m_server.mailbox_state_of_subject(m_server.user4, m_run), delivered);
}

TEST_F(CliWatch, killed_while_idling_leaves_a_store_that_the_next_fetch_completes)
{
    {
        Watch watch(with_ca());
        start_idling(watch);
        ::kill(static_cast<pid_t>(watch.process().processId()), SIGKILL);
        ASSERT_TRUE(watch.process().waitForFinished(10000));
        // Confirms that the signal ended the process, not an exit of its own just before.
        EXPECT_EQ(watch.process().exitStatus(), QProcess::CrashExit);
    }
    // Delivered when no watch is running, so only fetch_again() can store it.
    deliver(QStringLiteral("after the kill"));
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    fetch_again();
    EXPECT_EQ(stored_of_run(), 1);
}

TEST_F(CliWatch, killed_while_a_push_fetch_stores_leaves_a_store_that_the_next_fetch_completes)
{
    // The second mail stored stalls inside its transaction until the process is killed.
    {
        store::Connection& db = store::get_connection();
        db.exec(
            "CREATE TABLE spin (x INTEGER);"
            "INSERT INTO spin WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)"
            " SELECT x FROM c");
        // An AFTER trigger counts the new row too, so it fires while the second mail is being
        // inserted. The triple join has 3000 x 3000 x 3000 = 27 billion rows to count, which keeps
        // that insert's transaction open far beyond the test's wait.
        db.exec("CREATE TRIGGER stall AFTER INSERT ON received_mails"
                " WHEN (SELECT COUNT(*) FROM received_mails) = 2"
                " BEGIN SELECT count(*) FROM spin a, spin b, spin c; END");
    }
    // Started once the trigger is in place. The whitelisted sender is new to this run, so the
    // first fetch finds none of its mail and reaches idling without a stall.
    Watch watch(with_ca());
    start_idling(watch);
    for (int i = 1; i <= 3; ++i)
        deliver(QStringLiteral("stored %1").arg(i));
    // Each announcement is a fetch; the one that reaches the second mail never ends.
    QThread::msleep(3000);
    ASSERT_EQ(watch.process().state(), QProcess::Running);
    ::kill(static_cast<pid_t>(watch.process().processId()), SIGKILL);
    ASSERT_TRUE(watch.process().waitForFinished(10000));

    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    // The exact number depends on how the pushes divide the mails among fetches: the first mail
    // may have been committed on its own or lost with the transaction of the second.
    EXPECT_LT(stored_of_run(), 3);
    // Has to go before the next fetch, which would otherwise stall on the second mail as well.
    store::get_connection().exec("DROP TRIGGER stall");
    fetch_again();
    EXPECT_EQ(stored_of_run(), 3);
    // Rows minus distinct UIDs: three mails stored once give 3 - 3 = 0, one of them stored twice
    // gives 4 - 3 = 1.
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) - COUNT(DISTINCT uid) FROM received_mails"), 0);
}

} // namespace
