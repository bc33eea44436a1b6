/*
 * Plays a fixed list of IMAP steps against one client, using blocking socket calls on the object's
 * own thread. The constructor starts that thread and waits until the port is known, so a client
 * can be pointed at port() straight away. run() then takes one connection and walks the script,
 * and result() joins the thread before it reads the outcome. The failure text is shared under the
 * mutex; the port is written once, before the semaphore is released.
 */
#include "support/fake_imap_server.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

namespace test_support {

FakeImapServer::FakeImapServer(QByteArrayList script, int step_timeout_ms)
    : m_script(std::move(script))
    , m_step_timeout_ms(step_timeout_ms)
{
    start();
    // run() releases this even when listening fails, so the constructor does not hang; port() is
    // then 0.
    m_listening.acquire();
}

FakeImapServer::~FakeImapServer()
{
    // The thread works on the members of this object, so it has to end before they are destroyed.
    wait();
}

QString FakeImapServer::result()
{
    wait();
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

void FakeImapServer::fail(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    // The first failure wins. After a failed listen, run() also reports that no client connected,
    // and that second text is dropped here.
    if (m_failure.isEmpty())
        m_failure = text;
}

namespace {

// One line from the client without its CRLF, or nothing when none came in time.
std::optional<QByteArray> read_client_line(QTcpSocket& socket, int timeout_ms)
{
    // The timeout covers each wait, not the whole line. The buffer is looked at again after a
    // failed wait, so a line the client sent just before closing is still returned.
    while (!socket.canReadLine()) {
        if (socket.state() != QAbstractSocket::ConnectedState || !socket.waitForReadyRead(timeout_ms)) {
            if (!socket.canReadLine())
                return std::nullopt;
        }
    }
    QByteArray line = socket.readLine();
    if (line.endsWith("\r\n"))
        line.chop(2);
    return line;
}

} // namespace

void FakeImapServer::run()
{
    // Server and socket are created here rather than as members so that they belong to the thread
    // that uses them.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("listen failed: %1").arg(server.errorString()));
    m_port = server.serverPort();
    m_listening.release();
    if (!server.isListening() || !server.waitForNewConnection(m_step_timeout_ms)) {
        fail(QStringLiteral("no client connected"));
        return;
    }
    std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    for (qsizetype i = 0; i < m_script.size(); ++i) {
        const QByteArray& step = m_script[i];
        const QString where =
            QStringLiteral("step %1 (%2): ").arg(i + 1).arg(QString::fromUtf8(step.left(80)));
        const bool client_gone = socket->state() != QAbstractSocket::ConnectedState;
        if (client_gone && (step.startsWith("S") || step.startsWith("WAIT "))) {
            continue; // nothing left to send to or wait for: the client's steps still fail the script
        } else if (step.startsWith("S: ") || step.startsWith("S| ")) {
            // Both prefixes are three bytes long. Only "S: " gets a CRLF added, so a response can
            // be cut anywhere across several "S| " steps.
            socket->write(step.mid(3) + (step.startsWith("S: ") ? QByteArray("\r\n") : QByteArray()));
            socket->waitForBytesWritten(m_step_timeout_ms);
        } else if (step.startsWith("C: ")) {
            const std::optional<QByteArray> line = read_client_line(*socket, m_step_timeout_ms);
            if (!line) {
                fail(where + QStringLiteral("the client sent nothing"));
                return;
            }
            if (*line != step.mid(3)) {
                fail(where + QStringLiteral("the client sent \"%1\"").arg(QString::fromUtf8(*line)));
                return;
            }
        } else if (step.startsWith("WAIT ")) {
            // Ends early when the client closes: a killed or stopped client need not wait out the pause.
            const qint64 pause_ms = step.mid(5).toLongLong();
            QElapsedTimer paused;
            paused.start();
            while (paused.elapsed() < pause_ms && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForDisconnected(
                    static_cast<int>(std::min<qint64>(100, pause_ms - paused.elapsed())));
        } else if (step == "DROP") {
            socket->abort();
            return;
        } else {
            fail(where + QStringLiteral("unknown step"));
            return;
        }
    }
    // The script is done: the client may only close now.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
        socket->waitForReadyRead(m_step_timeout_ms);
    if (socket->bytesAvailable() > 0)
        fail(QStringLiteral("after the script the client sent \"%1\"")
                 .arg(QString::fromUtf8(socket->readAll().left(200)).trimmed()));
}

} // namespace test_support
