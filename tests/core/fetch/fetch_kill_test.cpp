// A fetch killed (SIGKILL) while it stores a batch of mail: the store stays consistent, holds the batches
// committed before the kill and nothing of the one being written, and the next fetch completes it with
// no mail lost or stored twice. The fetch runs in a child process, this test executable started again.
#include "fetch/fetch_thread.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/fake_imap_server.h"
#include "support/qt_print.h"
#include "support/scripted_fetch.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using fetch::FetchThread;

namespace {

const char* const CHILD_ENV = "TSUGUMI_FETCH_KILL_CHILD";
const char* const SCRIPTED_CHILD_ENV = "TSUGUMI_FETCH_KILL_SCRIPTED_CHILD";
constexpr int BATCH = 5;

// The child's part: one fetch with small batches, in the data directory of the parent (APPDATA is
// inherited). The parent kills it before it ends.
TEST(FetchKillChild, runs_one_fetch_for_the_kill_test)
{
    if (!qEnvironmentVariableIsSet(CHILD_ENV))
        GTEST_SKIP() << "runs only as the child of the kill test";
    const std::optional<test_support::TestImapServer> server = test_support::test_imap_server();
    ASSERT_TRUE(server);
    FetchThread worker;
    worker.set_store_batch(BATCH);
    worker.set_extra_ca_certificates(server->ca_certificates());
    worker.start();
    worker.wait();
}

// The child of the kill test against the scripted server: the account is in the parent's data
// directory, its port that of the parent's server.
TEST(FetchKillChild, runs_one_scripted_fetch_for_the_kill_test)
{
    if (!qEnvironmentVariableIsSet(SCRIPTED_CHILD_ENV))
        GTEST_SKIP() << "runs only as the child of the kill test";
    FetchThread worker;
    worker.set_store_batch(BATCH);
    worker.start();
    worker.wait();
}

void start_child(QProcess& child, const char* variable)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FetchKillChild.*")});
}

QStringList stored_subjects()
{
    QStringList subjects;
    for (const store::MailRow& row : store::get_mails())
        subjects << row.subject.value_or(QString());
    subjects.sort();
    return subjects;
}

QString integrity()
{
    store::Connection& db = store::get_connection();
    store::Statement check(db, "PRAGMA integrity_check");
    check.step();
    return check.text(0);
}

class FetchKill : public test_support::StoreTest
{
};

TEST_F(FetchKill, while_a_batch_is_stored_leaves_a_store_that_the_next_fetch_completes)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(run);
    const QString stranger = QStringLiteral("stranger-%1@else.example").arg(run);
    store::save_account(server.user3, server.password3, server.host, server.tls_port, true);
    store::add_whitelist(boss);
    QStringList expected;
    for (int i = 1; i <= 2 * BATCH + 2; ++i) {
        const QString subject = QStringLiteral("kill %1 %2").arg(run).arg(i, 2, 10, QLatin1Char('0'));
        expected << subject;
        server.deliver(server.user3,
                       QStringLiteral("From: %1\r\nSubject: %2\r\nDate: Mon, 3 Mar 2025 10:00:00"
                                      " +0900\r\n\r\nbody %2\r\n")
                           .arg(boss, subject)
                           .toUtf8());
    }
    server.deliver(
        server.user3,
        QStringLiteral("From: %1\r\nSubject: offer %2\r\n\r\nbuy\r\n").arg(stranger, run).toUtf8());

    // The second batch stalls on its second mail, inside its transaction, until the process is killed.
    // Which mail that is depends on the UIDs: the server numbers mail delivered at the same time as
    // other tests' in the order it finds the files, not always in the order of delivery.
    {
        store::Connection& db = store::get_connection();
        db.exec(
            "CREATE TABLE spin (x INTEGER);"
            "INSERT INTO spin WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)"
            " SELECT x FROM c");
        store::Statement(db, QStringLiteral("CREATE TRIGGER stall AFTER INSERT ON received_mails"
                                            " WHEN (SELECT COUNT(*) FROM received_mails) = %1"
                                            " BEGIN SELECT count(*) FROM spin a, spin b, spin c; END")
                                 .arg(BATCH + 2)
                                 .toUtf8()
                                 .constData())
            .run();
    }
    QProcess child;
    start_child(child, CHILD_ENV);
    ASSERT_TRUE(child.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    while (test_support::scalar("SELECT COUNT(*) FROM received_mails") < BATCH && clock.elapsed() < 60000 &&
           child.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it was killed";
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The first batch is there whole, the second not at all; the refused sender was recorded before.
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    const QStringList first_batch = stored_subjects();
    EXPECT_EQ(first_batch.size(), BATCH) << first_batch.join(QStringLiteral(", ")).toStdString();
    for (const QString& subject : first_batch)
        EXPECT_TRUE(expected.contains(subject)) << subject.toStdString();
    const auto pending_count = [&]() -> qint64 {
        for (const store::PendingSender& p : store::get_pending_senders()) {
            if (p.sender_address == stranger)
                return p.mail_count;
        }
        return 0;
    };
    EXPECT_EQ(pending_count(), 1);

    {
        store::Connection& db = store::get_connection();
        db.exec("DROP TRIGGER stall");
    }
    FetchThread next;
    next.set_extra_ca_certificates(server.ca_certificates());
    int stored = -1;
    QObject::connect(
        &next, &FetchThread::new_mails, &next, [&](int count) { stored = count; }, Qt::DirectConnection);
    next.start();
    ASSERT_TRUE(next.wait(120000));
    EXPECT_EQ(stored, expected.size() - BATCH);
    EXPECT_EQ(stored_subjects(), expected);
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) - COUNT(DISTINCT uid) FROM received_mails"), 0);
    EXPECT_EQ(pending_count(), 1);
}

// Killed while the permitted mail is still arriving: the first batch was stored while the server
// connection was open (the server never sends the seventh message), the refused sender was recorded
// as soon as every header was judged, and the next fetch reads only what is missing.
TEST_F(FetchKill, while_mail_still_arrives_keeps_the_batch_stored_meanwhile_and_the_next_fetch_completes)
{
    using test_support::ScriptedMessage;
    store::save_account(QStringLiteral("me@x.example"), QStringLiteral("pw"), QStringLiteral("127.0.0.1"), 1,
                        false);
    store::add_whitelist(QStringLiteral("boss@x.example"));
    std::vector<ScriptedMessage> read{{1, "stranger@else.example", "Buy", false}};
    const char* const subjects[] = {"s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    for (int i = 0; i < 7; ++i)
        read.push_back({i + 2, "boss@x.example", subjects[i], true});
    const auto use_port = [](quint16 port) {
        store::Statement update(store::get_connection(), "UPDATE mail_accounts SET imap_port = ?1");
        update.bind(1, static_cast<qint64>(port));
        update.run();
    };

    {
        test_support::FakeImapServer server(
            test_support::scripted_run(7, "1 2 3 4 5 6 7 8", read, BATCH + 1));
        use_port(server.port());
        QProcess child;
        start_child(child, SCRIPTED_CHILD_ENV);
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (test_support::scalar("SELECT COUNT(*) FROM received_mails") < BATCH &&
               clock.elapsed() < 30000 && child.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it was killed";
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(server.result(), QString());
    }
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    EXPECT_EQ(stored_subjects(), (QStringList{"s1", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(test_support::scalar("SELECT mail_count FROM pending_senders"
                                   " WHERE sender_address = 'stranger@else.example'"),
              1);

    const std::vector<ScriptedMessage> rest(read.end() - 2, read.end());
    test_support::FakeImapServer server(test_support::scripted_run(7, "1 2 3 4 5 6 7 8", rest));
    use_port(server.port());
    FetchThread next;
    int stored = -1;
    QObject::connect(
        &next, &FetchThread::new_mails, &next, [&](int count) { stored = count; }, Qt::DirectConnection);
    next.start();
    ASSERT_TRUE(next.wait(60000));
    EXPECT_EQ(server.result(), QString());
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(stored_subjects(), (QStringList{"s1", "s2", "s3", "s4", "s5", "s6", "s7"}));
    EXPECT_EQ(test_support::scalar("SELECT mail_count FROM pending_senders"
                                   " WHERE sender_address = 'stranger@else.example'"),
              1);
}

} // namespace
