/*
 * Tests the local TCP port by which a second start of the program finds the first and asks it to
 * show its window. The fixture starts a server whose callback counts requests and notes when each
 * came; tests then connect through the client function or a raw socket. Server signals arrive only
 * while the event loop runs, so tests wait through QTest. The last two tests use no fixture,
 * because they need the port free or held by another server.
 */
#include "shell/single_instance.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// These tests use the real single-instance port; CTest runs them under a resource lock.
namespace {

class SingleInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        m_server.reset(shell::start_local_server([this] {
            ++m_shown;
            m_shown_after_ms = m_clock.elapsed();
        }));
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a foreign
        // program on this port.
        ASSERT_TRUE(m_server->isListening()) << "port " << shell::SINGLE_INSTANCE_PORT << " is taken";
    }

    // Runs the event loop until the first call or for three seconds at most, so the callback can
    // be delivered while the test waits.
    bool wait_for_show()
    {
        return QTest::qWaitFor([this] { return m_shown > 0; }, 3000);
    }

    std::unique_ptr<QTcpServer> m_server;
    // Each test must start this before it connects, because the callback reads it.
    QElapsedTimer m_clock;
    int m_shown = 0;
    qint64 m_shown_after_ms = -1;
};

TEST_F(SingleInstance, a_second_start_finds_the_running_instance_and_asks_it_to_show)
{
    m_clock.start();
    EXPECT_TRUE(shell::try_activate_existing());
    ASSERT_TRUE(wait_for_show());
    // Keeps the loop running a little longer, so that a second, unwanted call would be counted.
    QTest::qWait(100);
    EXPECT_EQ(m_shown, 1);
}

struct ClientCase
{
    const char* name;
    QByteArray sent;
    bool stays_connected; // holds the connection open after sending
    qint64 min_wait_ms;   // the server waits this long for data before showing the window
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ClientCase& row, std::ostream* out)
{
    *out << row.name;
}

// A lower bound of 0 asks nothing about timing; only the silent client that stays connected must
// be kept waiting.
const ClientCase CLIENTS[] = {
    {"show_request", "show", false, 0},
    {"other_text_counts_as_show", "hello\r\n", true, 0},
    {"silent_client_is_shown_after_the_wait", "", true, 280},
    {"client_closing_at_once", "", false, 0},
};

class SingleInstanceClient : public SingleInstance, public testing::WithParamInterface<ClientCase>
{
};

TEST_P(SingleInstanceClient, any_connection_shows_the_window_and_is_closed)
{
    QTcpSocket client;
    m_clock.start();
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), shell::SINGLE_INSTANCE_PORT);
    ASSERT_TRUE(client.waitForConnected(1000));
    if (!GetParam().sent.isEmpty()) {
        client.write(GetParam().sent);
        // Pushes the bytes out now, as no event loop is running yet to do it.
        ASSERT_TRUE(client.waitForBytesWritten(1000));
    }
    if (!GetParam().stays_connected)
        client.disconnectFromHost();

    ASSERT_TRUE(wait_for_show());
    EXPECT_EQ(m_shown, 1);
    EXPECT_GE(m_shown_after_ms, GetParam().min_wait_ms);
    if (GetParam().stays_connected) {
        // The server may already have closed the connection during wait_for_show.
        // waitForDisconnected returns false on an unconnected socket, so the state is looked at
        // first.
        EXPECT_TRUE(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(1000))
            << "the server keeps the client connected";
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, SingleInstanceClient, testing::ValuesIn(CLIENTS),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SingleInstanceAlone, no_running_instance_is_reported_quickly)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(shell::try_activate_existing());
    EXPECT_LT(clock.elapsed(), 1000);
}

// Another program on the port: this instance runs without a server and says nothing.
TEST(SingleInstanceAlone, a_taken_port_gives_a_server_that_does_not_listen)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress(QHostAddress::LocalHost), shell::SINGLE_INSTANCE_PORT));
    int shown = 0;
    const std::unique_ptr<QTcpServer> server(shell::start_local_server([&shown] { ++shown; }));
    // Even without the port the caller gets an object, so isListening() and not a null check tells
    // the two outcomes apart.
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(server->isListening());
    EXPECT_EQ(shown, 0);
}

} // namespace
