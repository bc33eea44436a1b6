/*
 * Runs an IMAP IDLE client against a scripted fake server and checks when its wait for new mail
 * returns, renews, probes or fails. A script is an ordered list of server lines, expected client
 * commands and pauses, made of a shared opening and the test's own steps. The tests open the
 * connection, in all but one case wait on it, then close it. The server's result is compared only
 * after close(), so that a final LOGOUT is part of what is checked.
 */
#include "mail/idle_connection.h"
#include "mail/receive_error.h"
#include "support/fake_imap_server.h"
#include "support/qt_print.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using mail::IdleConnection;
using mail::IdleOptions;
using mail::ReceiveError;
using test_support::FakeImapServer;

namespace {

// The part of every script before the first IDLE: greeting, login, EXAMINE of a mailbox of 3 messages.
QByteArrayList opening(const QByteArray& capabilities = "IMAP4rev1 IDLE")
{
    // LOGIN and EXAMINE use up the first two tags, so the steps a test adds start at A0003. The 3
    // EXISTS sets the count against which later EXISTS lines are news.
    return {
        "S: * OK [CAPABILITY " + capabilities + "] ready",
        "C: A0001 LOGIN \"me@x.example\" \"pw\"",
        "S: A0001 OK Logged in",
        "C: A0002 EXAMINE \"INBOX\"",
        "S: * 3 EXISTS",
        "S: * 0 RECENT",
        "S: * OK [UIDVALIDITY 7] UIDs valid",
        "S: A0002 OK [READ-ONLY] Examine completed",
    };
}

// The server must exist first, since its port goes into the options. The renewal and silence times
// keep their defaults unless a test shortens them.
IdleOptions options_for(const FakeImapServer& server)
{
    IdleOptions options;
    options.connection.host = QStringLiteral("127.0.0.1");
    options.connection.port = server.port();
    options.connection.use_ssl = false;
    options.user = QStringLiteral("me@x.example");
    options.password = QStringLiteral("pw");
    options.answer_ms = 2000;
    return options;
}

// Takes the steps by value, so the caller's list stays as it was and calls can be nested to chain
// several parts.
QByteArrayList script(QByteArrayList steps, const QByteArrayList& more)
{
    steps.append(more);
    return steps;
}

TEST(IdleConnection, returns_once_for_a_storm_of_exists_and_idles_again)
{
    QByteArrayList storm;
    // A hundred lines, counts 4 to 103, each above the 3 of the opening, yet they may cause only
    // one return and one DONE.
    for (int count = 4; count < 104; ++count)
        storm << "S: * " + QByteArray::number(count) + " EXISTS";
    // The second IDLE starts from 103, so its first EXISTS is no news. The EXPUNGE lowers the
    // count to 102, the next EXISTS repeats that, and only the last one, 103, ends the wait.
    FakeImapServer server(
        script(script(script(opening(), {"C: A0003 IDLE", "S: + idling", "S: * OK Still here"}), storm),
               QByteArrayList{"C: DONE", "S: A0003 OK Idle completed", "C: A0004 IDLE", "S: + idling",
                              "S: * 103 EXISTS", "S: * 2 EXPUNGE", "S: * 102 EXISTS", "S: * 103 EXISTS",
                              "C: DONE", "S: A0004 OK Idle completed", "C: A0005 LOGOUT"}));
    IdleConnection connection(options_for(server));
    connection.open();
    EXPECT_TRUE(connection.supports_idle());
    connection.wait_for_new_mail();
    // An EXISTS that only repeats the count is no news; one after an EXPUNGE that restores it is.
    connection.wait_for_new_mail();
    connection.close();
    EXPECT_EQ(server.result(), QString());
}

TEST(IdleConnection, knows_a_server_without_idle)
{
    // The LOGOUT carries the third tag, so the client must learn that IDLE is lacking from the
    // greeting, without a command of its own.
    FakeImapServer server(script(opening("IMAP4rev1"), {"C: A0003 LOGOUT"}));
    IdleConnection connection(options_for(server));
    connection.open();
    EXPECT_FALSE(connection.supports_idle());
    connection.close();
    EXPECT_EQ(server.result(), QString());
}

TEST(IdleConnection, renews_the_idle_and_checks_a_silent_server_with_noop)
{
    FakeImapServer server(script(
        opening(), QByteArrayList{"C: A0003 IDLE", "S: + idling", "S: * OK Still here", "WAIT 250",
                                  "S: * OK Still here", "WAIT 250", "S: * OK Still here",
                                  // renewal: the server kept talking
                                  "C: DONE", "S: A0003 OK Idle completed", "C: A0004 IDLE", "S: + idling",
                                  // silence: DONE, then NOOP, which brings the news
                                  "C: DONE", "S: A0004 OK Idle completed", "C: A0005 NOOP", "S: * 4 EXISTS",
                                  "S: A0005 OK NOOP completed", "C: A0006 LOGOUT"}));
    IdleOptions options = options_for(server);
    // Keep-alive lines every 250 ms carry the first IDLE to its renewal; the second hears nothing.
    options.renew_ms = 600;
    // Must be longer than the 250 ms between keep-alive lines and short enough to act before the
    // second IDLE is renewed. The last line comes at about 500 ms, so the renewal at 600 ms
    // precedes the silence limit at about 900 ms.
    options.silence_ms = 400;
    IdleConnection connection(options);
    connection.open();
    QElapsedTimer clock;
    clock.start();
    connection.wait_for_new_mail();
    // The first IDLE lasts its full 600 ms and the second its 400 ms of silence. Only a lower
    // bound is checked, as a slow machine may take longer.
    EXPECT_GE(clock.elapsed(), 600 + 400);
    connection.close();
    EXPECT_EQ(server.result(), QString());
}

struct FailureCase
{
    const char* name;
    QByteArrayList after_opening;
    const char* message_part;
    // True only where the server answers the IDLE command itself with NO; a BYE or a missing
    // answer does not count as a refusal.
    bool refused;
};

void PrintTo(const FailureCase& row, std::ostream* os)
{
    *os << row.name;
}

class IdleFailure : public testing::TestWithParam<FailureCase>
{
};

TEST_P(IdleFailure, ends_the_wait_with_an_error)
{
    const FailureCase& row = GetParam();
    FakeImapServer server(script(opening(), row.after_opening));
    IdleOptions options = options_for(server);
    // Both limits together make 800 ms, well within the 3000 ms pauses of the scripts, so the
    // error comes from the client's own timers and not from the end of the script.
    options.silence_ms = 300;
    options.answer_ms = 500;
    IdleConnection connection(options);
    connection.open();
    try {
        connection.wait_for_new_mail();
        // Without this a wait that returns normally would skip the checks in the handler.
        ADD_FAILURE() << "no error";
    } catch (const ReceiveError& e) {
        EXPECT_FALSE(e.stopped());
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(row.message_part))) << e.message().toStdString();
    }
    EXPECT_EQ(connection.refused(), row.refused);
    connection.close();
    EXPECT_EQ(server.result(), QString());
}

const FailureCase FAILURES[] = {
    {"idle_refused_with_no",
     {"C: A0003 IDLE", "S: A0003 NO IDLE not allowed now"},
     "IDLE not allowed now",
     true},
    {"bye_during_idle",
     {"C: A0003 IDLE", "S: + idling", "S: * BYE Server shutting down", "DROP"},
     "Server shutting down",
     false},
    // Silent past silence_ms: DONE is sent, and nothing answers it within answer_ms.
    {"silent_server", {"C: A0003 IDLE", "S: + idling", "C: DONE", "WAIT 3000"}, "応答がない", false},
    {"noop_unanswered",
     {"C: A0003 IDLE", "S: + idling", "C: DONE", "S: A0003 OK done", "C: A0004 NOOP", "WAIT 3000"},
     "応答がない",
     false},
};

INSTANTIATE_TEST_SUITE_P(Imap, IdleFailure, testing::ValuesIn(FAILURES),
                         [](const testing::TestParamInfo<FailureCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(IdleConnection, a_stop_ends_the_idle_with_done_and_logout)
{
    FakeImapServer server(script(opening(), {"C: A0003 IDLE", "S: + idling", "C: DONE", "C: A0004 LOGOUT"}));
    // Written by the stopper thread while the waiting thread reads it through the callback, hence
    // atomic. It is declared before the connection so that it outlives the callback's reference.
    std::atomic<bool> stop{false};
    IdleOptions options = options_for(server);
    options.connection.stop_requested = [&stop] { return stop.load(); };
    IdleConnection connection(options);
    connection.open();
    QElapsedTimer clock;
    clock.start();
    // The delay lets the wait reach its IDLE first, so the stop interrupts a running IDLE and the
    // script sees the DONE.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    try {
        connection.wait_for_new_mail();
        ADD_FAILURE() << "no stop";
    } catch (const ReceiveError& e) {
        // Tells a requested stop from the failures above, where stopped() is false.
        EXPECT_TRUE(e.stopped());
    }
    stopper.join();
    // The 300 ms delay is included, which leaves about 1.7 s to notice the flag and leave the
    // wait.
    EXPECT_LT(clock.elapsed(), 2000);
    connection.close();
    EXPECT_EQ(server.result(), QString());
}

} // namespace
