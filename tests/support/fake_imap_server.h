#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

namespace test_support {

// A scripted IMAP server on 127.0.0.1 (a free port) for one client connection, run on its own thread.
// Script steps, one per entry:
//   "S: text"   send text followed by CRLF
//   "S| bytes"  send the bytes as they stand (literal data, a response cut in pieces)
//   "C: text"   read one line from the client and require it to equal text (CRLF left off)
//   "WAIT ms"   pause
//   "DROP"      close the connection at once and end the script
// Once the client has closed the connection, "S" and "WAIT" steps are passed over.
// After the last step the server waits for the client to close; anything the client still sends is a
// failure. result() waits for the end and returns an empty text when the whole script ran as written,
// else what went wrong.
class FakeImapServer : public QThread
{
public:
    explicit FakeImapServer(QByteArrayList script, int step_timeout_ms = 5000);
    ~FakeImapServer() override;

    quint16 port() const { return m_port; }
    QString result();

protected:
    void run() override;

private:
    void fail(const QString& text);

    QByteArrayList m_script;
    int m_step_timeout_ms;
    quint16 m_port = 0;
    QSemaphore m_listening;
    QMutex m_mutex;
    QString m_failure;
};

} // namespace test_support
