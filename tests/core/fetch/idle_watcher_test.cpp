// The push watcher of one account against the scripted server: the states it reports, when it asks for
// a fetch, how it falls back to the timer, and how it reconnects after a dropped connection (logged once
// per outage). The account's port is changed in the store between connections, the way an edited
// account would be: every connection reads the row anew.
#include "fetch/idle_watcher.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/fake_imap_server.h"
#include "support/log_capture.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <gtest/gtest.h>

using fetch::IdleWatcher;
using fetch::PushState;
using test_support::FakeImapServer;

namespace {

// The client's tags count up from A0001 on each connection, so the steps a test appends begin at
// A0003. The capability list is a parameter because it decides whether the watcher tries IDLE at
// all: with plain IMAP4rev1 it logs out instead.
QByteArrayList opening(const QByteArray& capabilities = "IMAP4rev1 IDLE")
{
    return {
        "S: * OK [CAPABILITY " + capabilities + "] ready",
        "C: A0001 LOGIN \"me@x.example\" \"pw\"",
        "S: A0001 OK Logged in",
        "C: A0002 EXAMINE \"INBOX\"",
        "S: * 3 EXISTS",
        "S: A0002 OK [READ-ONLY] Examine completed",
    };
}

// Takes the steps by value and appends to that copy, so calls can be nested to join several
// pieces.
QByteArrayList script(QByteArrayList steps, const QByteArrayList& more)
{
    steps.append(more);
    return steps;
}

// What the watcher said, in order; its signals arrive on its own thread.
class Events
{
public:
    explicit Events(IdleWatcher& watcher)
    {
        // The connection must be direct. The watcher object belongs to the test's thread, which
        // runs no event loop, so a queued call from the watcher's thread would never be delivered.
        // The lambda therefore runs on the emitting thread, which is why the list needs a lock.
        QObject::connect(
            &watcher, &IdleWatcher::state_changed, &watcher,
            [this](qint64, PushState state, const QString&) { add(name(state)); }, Qt::DirectConnection);
        QObject::connect(
            &watcher, &IdleWatcher::mail_arrived, &watcher, [this](qint64) { add(QStringLiteral("mail")); },
            Qt::DirectConnection);
    }

    // Returns a copy taken under the lock, so the caller can search it while the watcher's thread
    // goes on adding.
    QStringList list() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }

    // Waits until `event` has come `times` times.
    bool wait_for(const QString& event, int times = 1, int timeout_ms = 10000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout_ms) {
            // Counts over the whole history, not from the moment of the call: waiting for a second
            // "active" includes the one from the first connection. More than asked for also
            // passes, so tests that care about surplus events compare the full list afterwards.
            if (list().count(event) >= times)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    static QString name(PushState state)
    {
        switch (state) {
        case PushState::Off:
            return QStringLiteral("off");
        case PushState::Starting:
            return QStringLiteral("starting");
        case PushState::Active:
            return QStringLiteral("active");
        case PushState::NoIdle:
            return QStringLiteral("no-idle");
        case PushState::Refused:
            return QStringLiteral("refused");
        case PushState::Lost:
            return QStringLiteral("lost");
        }
        return QString();
    }

    void add(const QString& event)
    {
        QMutexLocker lock(&m_mutex);
        m_events << event;
    }

    mutable QMutex m_mutex;
    QStringList m_events;
};

class IdleWatcherTest : public test_support::StoreTest
{
protected:
    store::Account account_on(quint16 port)
    {
        const qint64 id = store::save_account(QStringLiteral("me@x.example"), QStringLiteral("pw"),
                                              QStringLiteral("127.0.0.1"), port, false);
        return *store::get_account(id);
    }

    // Updates every row, which is enough because each test saves just one account. It has to run
    // before the connection that should use the new port.
    static void use_port(quint16 port)
    {
        store::Statement update(store::get_connection(), "UPDATE mail_accounts SET imap_port = ?1");
        update.bind(1, static_cast<qint64>(port));
        update.run();
    }

    // Short limits keep an outage within a test's patience. All three back-off steps are equal, so
    // the pause before an attempt does not depend on how many have failed. That pause is also the
    // time a test has, after seeing "lost", to change the port before the next attempt.
    static fetch::IdleTimings quick(int backoff_ms)
    {
        fetch::IdleTimings timings;
        timings.silence_ms = 300;
        timings.answer_ms = 500;
        timings.backoff_ms = {backoff_ms, backoff_ms, backoff_ms};
        return timings;
    }
};

// A server that cannot idle, or refuses to, leaves the account to the timer: the watcher ends.
struct FallbackCase
{
    const char* name;
    QByteArrayList script;
    QStringList events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct.
void PrintTo(const FallbackCase& row, std::ostream* os)
{
    *os << row.name;
}

class IdleWatcherFallback : public IdleWatcherTest, public testing::WithParamInterface<FallbackCase>
{
};

// Nobody calls request_stop() here: the wait succeeds only if the watcher's thread ends by itself.
// The events are connected before start(), or "starting" could be missed, and are read after the
// thread has ended, so the list is complete.
TEST_P(IdleWatcherFallback, ends_and_leaves_the_account_to_the_timer)
{
    FakeImapServer server(GetParam().script);
    IdleWatcher watcher(account_on(server.port()));
    Events events(watcher);
    watcher.start();
    ASSERT_TRUE(watcher.wait(10000));
    EXPECT_EQ(events.list(), GetParam().events);
    EXPECT_EQ(server.result(), QString());
}

// The second row shows that "active" and the first "mail" come before the server has accepted
// IDLE, since this server answers it with NO. Without the capability neither event is reported.
const FallbackCase FALLBACKS[] = {
    {"server_without_idle", script(opening("IMAP4rev1"), {"C: A0003 LOGOUT"}), {"starting", "no-idle"}},
    // The connection made asks for one fetch before the refusal.
    {"idle_refused_with_no",
     script(opening(), {"C: A0003 IDLE", "S: A0003 NO [SERVERBUG] not now"}),
     {"starting", "active", "mail", "refused"}},
};

INSTANTIATE_TEST_SUITE_P(Push, IdleWatcherFallback, testing::ValuesIn(FALLBACKS),
                         [](const testing::TestParamInfo<FallbackCase>& row) {
                             return std::string(row.param.name);
                         });

// The server sends fifty EXISTS lines, counts 4 to 53, in one IDLE. The script then expects a
// single DONE and a new IDLE under the next tag, so the whole burst must lead to one round trip
// and one "mail".
TEST_F(IdleWatcherTest, asks_for_one_fetch_per_announcement)
{
    QByteArrayList storm;
    for (int count = 4; count < 54; ++count)
        storm << "S: * " + QByteArray::number(count) + " EXISTS";
    FakeImapServer server(script(script(opening(), {"C: A0003 IDLE", "S: + idling"}),
                                 script(storm, {"C: DONE", "S: A0003 OK done", "C: A0004 IDLE", "S: + idling",
                                                "C: DONE", "C: A0005 LOGOUT"})));
    IdleWatcher watcher(account_on(server.port()));
    Events events(watcher);
    watcher.start();
    ASSERT_TRUE(events.wait_for(QStringLiteral("mail"), 2));
    // Leaves time for surplus "mail" events to show up; without the pause a watcher that asks once
    // per line could be stopped before the exact comparison sees them.
    QThread::msleep(300);
    watcher.request_stop();
    ASSERT_TRUE(watcher.wait(5000));
    // One for the connection, one for the storm.
    EXPECT_EQ(events.list(), (QStringList{"starting", "active", "mail", "mail"}));
    EXPECT_EQ(server.result(), QString());
}

// A dropped connection: the timer takes over while the watcher tries again with back-off; one warning
// for the whole outage, however many attempts fail; the connection made again asks for a fetch.
struct OutageCase
{
    const char* name;
    QByteArrayList first;
    int refused_attempts; // attempts at a closed port before the server is back
};

void PrintTo(const OutageCase& row, std::ostream* os)
{
    *os << row.name;
}

class IdleWatcherOutage : public IdleWatcherTest, public testing::WithParamInterface<OutageCase>
{
};

// The port in the store steers each new attempt: first to a closed port, if the row asks for it,
// then to the second server. With a back-off of 700 ms, each switch has to be made within that
// time after the last "lost".
TEST_P(IdleWatcherOutage, reconnects_with_backoff_and_logs_once)
{
    const OutageCase& row = GetParam();
    test_support::LogCapture log("fetch");
    FakeImapServer first(script(opening(), row.first));
    IdleWatcher watcher(account_on(first.port()));
    watcher.set_timings(quick(700));
    Events events(watcher);
    watcher.start();
    ASSERT_TRUE(events.wait_for(QStringLiteral("lost")));
    EXPECT_EQ(first.result(), QString());

    quint16 closed_port = 0;
    {
        // Listening without a port number lets the system choose a free one. The probe closes at
        // the end of this block, so connections to that port are refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed_port = probe.serverPort();
    }
    if (row.refused_attempts > 0) {
        use_port(closed_port);
        ASSERT_TRUE(events.wait_for(QStringLiteral("lost"), 1 + row.refused_attempts));
    }
    FakeImapServer second(script(opening(), {"C: A0003 IDLE", "S: + idling", "C: DONE", "C: A0004 LOGOUT"}));
    use_port(second.port());
    ASSERT_TRUE(events.wait_for(QStringLiteral("active"), 2));
    ASSERT_TRUE(events.wait_for(QStringLiteral("mail"), 2));
    watcher.request_stop();
    ASSERT_TRUE(watcher.wait(5000));
    EXPECT_EQ(second.result(), QString());

    // "starting" is not repeated on a reconnect, and each failed attempt adds its own "lost". With
    // two refused attempts the list is starting, active, mail, lost, lost, lost, active, mail;
    // with none, a single "lost" stands in the middle.
    QStringList expected{"starting", "active", "mail"};
    for (int i = 0; i <= row.refused_attempts; ++i)
        expected << "lost";
    expected << "active"
             << "mail";
    EXPECT_EQ(events.list(), expected);
    const QStringList warnings = log.warnings();
    EXPECT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
}

const OutageCase OUTAGES[] = {
    {"bye_during_idle", {"C: A0003 IDLE", "S: + idling", "S: * BYE going down", "DROP"}, 0},
    // Silent past the check: DONE goes unanswered.
    {"silent_server", {"C: A0003 IDLE", "S: + idling", "C: DONE", "WAIT 5000"}, 0},
    {"server_away_for_two_attempts", {"C: A0003 IDLE", "S: + idling", "DROP"}, 2},
};

INSTANTIATE_TEST_SUITE_P(Push, IdleWatcherOutage, testing::ValuesIn(OUTAGES),
                         [](const testing::TestParamInfo<OutageCase>& row) {
                             return std::string(row.param.name);
                         });

// The first script ends with DONE and LOGOUT, so a restart must leave the old connection in order
// rather than drop it. The port is changed before restart(), because the new connection reads it
// from the store. The second "active" has to come within three seconds, and "lost" must not
// appear, as a restart is no outage.
TEST_F(IdleWatcherTest, a_restart_makes_a_new_connection_at_once)
{
    FakeImapServer first(script(opening(), {"C: A0003 IDLE", "S: + idling", "C: DONE", "C: A0004 LOGOUT"}));
    IdleWatcher watcher(account_on(first.port()));
    Events events(watcher);
    watcher.start();
    ASSERT_TRUE(events.wait_for(QStringLiteral("active")));
    FakeImapServer second(script(opening(), {"C: A0003 IDLE", "S: + idling", "C: DONE", "C: A0004 LOGOUT"}));
    use_port(second.port());
    watcher.restart();
    EXPECT_EQ(first.result(), QString());
    ASSERT_TRUE(events.wait_for(QStringLiteral("active"), 2, 3000));
    watcher.request_stop();
    ASSERT_TRUE(watcher.wait(5000));
    EXPECT_EQ(second.result(), QString());
    EXPECT_FALSE(events.list().contains(QStringLiteral("lost")));
}

} // namespace
