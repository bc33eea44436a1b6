// tsugumipost-cli fetch as a user runs it: a child process on the test's own data directory (APPDATA)
// and the session's credential store, against the throwaway Dovecot over implicit TLS.
#include "fetch/fetch_outcome.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/fake_imap_server.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives the real command-line binary through run_cli and compares its exit code, stdout and
// stderr with what the run left in the store, the log and the server's mailbox. Tests write
// accounts, permissions and mails first, because run_cli blocks until the child has ended, and
// then read the same store back in their own process. A mailbox snapshot taken before a run and
// compared afterwards shows that fetching changes nothing on the server. The interrupt test
// handles QProcess itself, since it has to signal the child in the middle of a run.
struct CliRun
{
    // Stays -1 when the child times out, cannot start or crashes, so a test expecting 0, 1 or 2
    // fails in those cases.
    int exit_code = -1;
    QString out;
    QString err;
};

// `environment` empty: the test's own environment.
CliRun run_cli(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment())
{
    QProcess cli;
    if (!environment.isEmpty())
        cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(TSUGUMIPOST_CLI_EXE), arguments);
    CliRun run;
    // Also returns false when the binary could not be started, so that case takes the same failure
    // path as a timeout. Qt keeps buffering both output streams during the wait, so a talkative
    // child does not block on a full pipe.
    if (!cli.waitForFinished(120000)) {
        ADD_FAILURE() << "tsugumipost-cli did not end";
        cli.kill();
        // Collects the killed child before the QProcess is destroyed.
        cli.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit; a crash is mapped to -1.
    run.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

// ---- Bad arguments ---------------------------------------------------------------------------------

struct UsageCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // ASCII letters, digits and underscores.
    const char* name;
    QStringList arguments;
    // A UTF-8 fragment that stderr must contain, not the whole text.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageCase. Without it a failure would print the row as raw bytes.
void PrintTo(const UsageCase& row, std::ostream* out)
{
    *out << row.name;
}

// StoreTest is already a fixture, so only the parameter interface is added; TestWithParam would
// bring in a second testing::Test base.
class CliUsage : public test_support::StoreTest, public testing::WithParamInterface<UsageCase>
{
};

TEST_P(CliUsage, exits_with_2_and_says_why)
{
    store::add_whitelist(QStringLiteral("@example.test"));
    const CliRun run = run_cli(GetParam().arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().message))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("usage: tsugumipost-cli fetch"))) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
}

// Some messages are cut short on purpose: "--window には" serves both the zero and the non-numeric
// value, and "bogus" ties the test to the option's name alone.
const UsageCase USAGE_CASES[] = {
    {"no_command", {}, "コマンドを指定してください。"},
    {"unknown_command", {QStringLiteral("sync")}, "不明なコマンドです: sync"},
    {"window_zero",
     {QStringLiteral("fetch"), QStringLiteral("--window"), QStringLiteral("0")},
     "--window には"},
    {"window_text", {QStringLiteral("fetch"), QStringLiteral("--window=many")}, "--window には"},
    {"unknown_option", {QStringLiteral("fetch"), QStringLiteral("--bogus")}, "bogus"},
    {"missing_ca_file",
     {QStringLiteral("fetch"), QStringLiteral("--ca-file"), QStringLiteral("/nonexistent/ca.pem")},
     "--ca-file の証明書を読み込めません: /nonexistent/ca.pem"},
    {"unknown_account",
     {QStringLiteral("fetch"), QStringLiteral("--account"), QStringLiteral("ghost@example.test")},
     "アカウント「ghost@example.test」は登録されていません。"},
};
// Names each test after its row, for example Cli/CliUsage.exits_with_2_and_says_why/window_zero.
INSTANTIATE_TEST_SUITE_P(Cli, CliUsage, testing::ValuesIn(USAGE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// With nothing to fetch the run ends at once with exit 1 and says why; no server is contacted (the
// account's server does not exist).
class CliNothingToFetch : public test_support::StoreTest
{
};

TEST_F(CliNothingToFetch, says_why_and_exits_with_1)
{
    const CliRun empty = run_cli({QStringLiteral("fetch")});
    // 1 and not 2: the arguments are valid, there is just no account to work on.
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("アカウントが登録されていません。")))
        << empty.err.toStdString();
    EXPECT_EQ(empty.out, QString());
}

// ---- Fetching from Dovecot -------------------------------------------------------------------------

class CliFetch : public test_support::StoreTest
{
protected:
    void SetUp() override
    {
        // Must come first, because the result of test_imap_server() is dereferenced below.
        SKIP_WITHOUT_TEST_IMAP_SERVER();
        // This override replaces the base SetUp, so the base has to be called by hand before the
        // first write to the store.
        test_support::StoreTest::SetUp();
        m_server = *test_support::test_imap_server();
        ASSERT_FALSE(m_server.user4.isEmpty()) << "start-dovecot gives no command-line test user";
        // Permits one exact address, so the stranger in the first test stays outside it.
        store::add_whitelist(QStringLiteral("boss-%1@corp.example").arg(m_run));
    }
    void add_dave() const
    {
        store::save_account(m_server.user4, m_server.password4, m_server.host, m_server.tls_port, true);
    }
    // The run id in the subject is what state() searches for; a mail delivered without it would be
    // missing from the snapshot.
    void deliver(const QString& from) const
    {
        m_server.deliver(
            m_server.user4,
            QStringLiteral("From: %1\r\nSubject: note %2\r\n\r\nbody\r\n").arg(from, m_run).toUtf8());
    }
    // Limited to mails whose subject carries this test's run id, so mails left by other tests do
    // not disturb the comparison. It holds one "uid:" per mail.
    QByteArray state() const { return m_server.mailbox_state_of_subject(m_server.user4, m_run); }
    // Takes the list by value and returns it extended. Without this option the TLS connection to
    // the test server fails, as the last CliFetch test expects.
    QStringList with_ca(QStringList arguments) const
    {
        return arguments << QStringLiteral("--ca-file") << m_server.ca_file;
    }
    // Must stay the same text as the whitelist entry written in SetUp, or the mails would no
    // longer count as permitted.
    QString boss() const { return QStringLiteral("boss-%1@corp.example").arg(m_run); }

    test_support::TestImapServer m_server;
    // GoogleTest builds a new fixture object for each test, so every test gets its own id.
    const QString m_run = test_support::new_run_id();
};

// "アカウント N 件, 新着 M 件, S.SS 秒" and nothing else on stdout.
void expect_summary(const QString& out, int accounts, int new_mails)
{
    // With 1 and 2 the pattern becomes "^アカウント 1 件, 新着 2 件, \d+\.\d\d 秒\n$". The seconds are left
    // open because they vary from run to run.
    const QRegularExpression summary(
        QStringLiteral("^アカウント %1 件, 新着 %2 件, \\d+\\.\\d\\d 秒\n$").arg(accounts).arg(new_mails));
    EXPECT_TRUE(summary.match(out).hasMatch()) << out.toStdString();
}

TEST_F(CliFetch, fetches_with_the_extra_ca_and_prints_one_summary_line)
{
    add_dave();
    deliver(boss());
    deliver(boss());
    deliver(QStringLiteral("stranger-%1@else.example").arg(m_run));
    const QByteArray before = state();
    // Makes sure all three mails have arrived; otherwise a wrong count below could come from the
    // delivery and not from the fetch.
    ASSERT_EQ(before.count("uid:"), 3);

    // 1 is the value next to the refused 0, and mails delivered moments ago still fall inside that
    // window.
    const CliRun run =
        run_cli(with_ca({QStringLiteral("fetch"), QStringLiteral("--window"), QStringLiteral("1")}));
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Three mails lie on the server, but only the two from the permitted sender count as new.
    expect_summary(run.out, 1, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("[1/1] 受信中: %1").arg(m_server.user4)))
        << run.err.toStdString();
    EXPECT_EQ(store::get_mails().size(), 2u);
    EXPECT_EQ(state(), before);
    // Recorded as the window records its own fetch, so that the window's status shows this run.
    const std::optional<fetch::LastFetch> last = fetch::last_fetch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count, 2);
    EXPECT_EQ(last->end, fetch::FetchEnd::Completed);
    EXPECT_FALSE(last->at.isEmpty());
    QFile log(shell::log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("メール受信完了: 新着 2 件")));

    // The same mails are still on the server and inside the default window, so a count of 0 shows
    // that stored mails are not counted again.
    const CliRun again = run_cli(with_ca({QStringLiteral("fetch")}));
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    expect_summary(again.out, 1, 0);
}

// With nothing permitted the command fetches like the window: headers only, every sender pending.
TEST_F(CliFetch, with_nothing_permitted_fetches_headers_and_fills_the_pending_list)
{
    // Removes the entry made in SetUp, so boss() is no longer permitted either.
    for (const store::WhitelistEntry& entry : store::get_all_whitelist())
        store::delete_whitelist(entry.id);
    add_dave();
    deliver(boss());
    deliver(boss());
    const QByteArray before = state();

    const CliRun run = run_cli(with_ca({QStringLiteral("fetch")}));
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Exit code 0 with 0 new mails: pending senders are neither an error nor part of the count.
    expect_summary(run.out, 1, 0);
    EXPECT_EQ(store::get_mails().size(), 0u);
    // Stays empty if the sender is not listed, so the comparison with 2 fails for a missing row as
    // well as for a wrong count.
    std::optional<qint64> count;
    for (const store::PendingSender& p : store::get_pending_senders()) {
        if (p.sender_address == boss())
            count = p.mail_count;
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(state(), before);
}

// A minimal machine: no locale at all (the C locale), no XDG or desktop variables. Only HOME, the data
// directory and the session bus that the credential store talks over are set.
TEST_F(CliFetch, works_in_a_bare_environment_without_a_locale)
{
    add_dave();
    // The subject is a base64 encoded word and the body raw UTF-8, so both decoding paths are
    // exercised without help from a locale.
    m_server.deliver(
        m_server.user4,
        QStringLiteral("From: %1\r\nSubject: =?UTF-8?B?%2?=\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n\r\n本文です\r\n")
            .arg(boss(), QString::fromLatin1(QStringLiteral("お知らせ %1").arg(m_run).toUtf8().toBase64()))
            .toUtf8());
    // Holds three variables by the time it is passed on, which matters because run_cli takes an
    // empty environment to mean "inherit".
    QProcessEnvironment bare;
    for (const char* name : {"HOME", "APPDATA", "DBUS_SESSION_BUS_ADDRESS"}) {
        // Stops here if a variable is absent, since the child would then fail for a reason
        // unrelated to the locale.
        ASSERT_TRUE(qEnvironmentVariableIsSet(name)) << name;
        bare.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }

    const CliRun run = run_cli(with_ca({QStringLiteral("fetch")}), bare);
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    expect_summary(run.out, 1, 1);
    // run_cli decodes stderr as UTF-8, so this also shows that the child writes UTF-8 under the C
    // locale.
    EXPECT_TRUE(run.err.contains(QStringLiteral("[1/1] 受信中: %1").arg(m_server.user4)))
        << run.err.toStdString();
    const std::vector<store::MailRow> mails = store::get_mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails.front().subject, QStringLiteral("お知らせ %1").arg(m_run));
    const std::optional<store::MailRow> mail = store::get_mail(mails.front().id);
    ASSERT_TRUE(mail);
    // Trimmed because the delivered body ends with a line break. A missing body becomes an empty
    // string and fails the comparison.
    EXPECT_EQ(mail->body.value_or(QString()).trimmed(), QStringLiteral("本文です"));
}

TEST_F(CliFetch, a_failed_account_gives_exit_1_and_its_error_on_stderr)
{
    const QString nobody = QStringLiteral("nobody-%1@example.test").arg(m_run);
    // Saved before the working account, so the failure comes first and "[2/2]" below shows that
    // the run went on after it.
    store::save_account(nobody, QStringLiteral("wrong"), m_server.host, m_server.tls_port, true);
    add_dave();
    deliver(boss());
    const QByteArray before = state();

    const CliRun run = run_cli(with_ca({QStringLiteral("fetch")}));
    EXPECT_EQ(run.exit_code, 1);
    // The failed account is still counted: 2 accounts, and 1 new mail from the other one.
    expect_summary(run.out, 2, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("受信エラー [%1]: 認証に失敗しました。").arg(nobody)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("[2/2] 受信中: %1").arg(m_server.user4)))
        << run.err.toStdString();
    EXPECT_EQ(state(), before);
    ASSERT_TRUE(fetch::last_fetch());
    EXPECT_EQ(fetch::last_fetch()->end, fetch::FetchEnd::Failed);
}

// A database another program holds: stderr says so in Japanese, SQLite's text is in the log only, and
// the next run, once the lock is gone, stores the mail.
TEST_F(CliFetch, a_database_held_by_another_program_is_named_and_the_next_run_stores_the_mail)
{
    add_dave();
    deliver(boss());
    const QByteArray before = state();

    auto other = std::make_unique<store::Connection>(store::db_path());
    // Takes SQLite's write lock at once without changing data. Other connections can still read,
    // but the child's writes find the database busy.
    other->exec("BEGIN IMMEDIATE");
    const CliRun held = run_cli(with_ca({QStringLiteral("fetch")}));
    // The lock must be gone before the second run below, which is expected to succeed.
    other->exec("ROLLBACK");
    other.reset();
    EXPECT_EQ(held.exit_code, 1);
    EXPECT_TRUE(held.err.contains(
        QStringLiteral("別のプログラムがデータベースを使用中です。しばらくしてから再試行してください")))
        << held.err.toStdString();
    EXPECT_FALSE(held.err.contains(QStringLiteral("database is locked"))) << held.err.toStdString();
    QFile log(shell::log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QStringLiteral("（SQLite: database is locked）"))) << logged.toStdString();
    EXPECT_EQ(state(), before);

    const CliRun again = run_cli(with_ca({QStringLiteral("fetch")}));
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    expect_summary(again.out, 1, 1);
    EXPECT_EQ(state(), before);
}

TEST_F(CliFetch, the_named_account_alone_and_without_the_ca_its_tls_failure)
{
    // Nothing is expected to listen on this port. The account is there to prove that --account
    // leaves it out: its name must not appear on stderr.
    store::save_account(QStringLiteral("other-%1@example.test").arg(m_run), QStringLiteral("pw"),
                        QStringLiteral("127.0.0.1"), 1, false);
    add_dave();
    // Upper case on purpose: the account is found regardless of letter case, and the messages show
    // the stored spelling. The CA option is left out to provoke the TLS failure.
    const CliRun run =
        run_cli({QStringLiteral("fetch"), QStringLiteral("--account"), m_server.user4.toUpper()});
    EXPECT_EQ(run.exit_code, 1);
    expect_summary(run.out, 1, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("[1/1] 受信中: %1").arg(m_server.user4)))
        << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("受信エラー [%1]: SSL接続に失敗しました。").arg(m_server.user4)))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("other-"))) << run.err.toStdString();
}

// Ctrl-C while the server keeps the first account waiting: the fetch stops at once, stores nothing,
// begins no later account and still prints its summary; a stop is not a failure.
TEST(CliInterrupt, ctrl_c_stops_the_fetch_and_still_prints_the_summary)
{
    // Declared first so that the data directory is in place before the database is created and
    // outlives the server and the child.
    test_support::TempDataDir data;
    store::initialize_db();
    // IMAP wants English month names, hence the C locale: a run on 30 June 2024 gives
    // "01-Apr-2024". The child gets no --window, so its default has to be 90 days for the scripted
    // search line to match.
    const QByteArray since =
        QLocale::c()
            .toString(QDateTime::currentDateTime().addDays(-90).date(), QStringLiteral("dd-MMM-yyyy"))
            .toLatin1();
    // The script ends in a silence of 6000 ms in place of a search reply. That outlasts the 500 ms
    // pause plus the 3000 ms limit below, so a fetch that waited for the server would be noticed.
    test_support::FakeImapServer server({"S: * OK [CAPABILITY IMAP4rev1] Fake ready.",
                                         R"(C: A0001 LOGIN "stop@x.example" "pw")", "S: A0001 OK Logged in",
                                         R"(C: A0002 EXAMINE "INBOX")", "S: A0002 OK [READ-ONLY] Examined",
                                         "C: A0003 UID SEARCH SINCE " + since, "WAIT 6000"});
    store::save_account(QStringLiteral("stop@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                        server.port(), false);
    store::save_account(QStringLiteral("later@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"),
                        1, false);
    store::add_whitelist(QStringLiteral("@x.example"));

    QProcess cli;
    cli.start(QStringLiteral(TSUGUMIPOST_CLI_EXE), {QStringLiteral("fetch")});
    ASSERT_TRUE(cli.waitForStarted(10000));
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // waitForReadyRead watches stdout, the default read channel, so stderr does not cut the wait
    // short. The 100 ms slices let Qt buffer stderr between checks, and the clock ends the loop
    // after about 10 seconds.
    while (!err.contains("[1/2]") && clock.elapsed() < 10000) {
        cli.waitForReadyRead(100);
        err += cli.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("[1/2]")) << err.toStdString();
    QThread::msleep(500); // inside the search's wait
    // Restarted so that the limit below measures only the time from the signal to the exit.
    clock.restart();
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 3000) << "the stop waited for the server";
    // Adds the rest to what the loop has already taken out; the checks below need the whole of
    // stderr.
    err += cli.readAllStandardError();
    // SIGINT's default action would end the child as a crash, so a normal exit shows that it
    // handled the signal.
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0) << err.toStdString();
    // The summary counts both accounts although the second was never begun.
    expect_summary(QString::fromUtf8(cli.readAllStandardOutput()), 2, 0);
    EXPECT_FALSE(err.contains("[2/2]")) << err.toStdString();
    EXPECT_FALSE(err.contains("受信エラー")) << err.toStdString();
    const std::optional<fetch::LastFetch> last = fetch::last_fetch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->end, fetch::FetchEnd::Stopped);
    EXPECT_EQ(last->count, 0);
}

} // namespace
