#pragma once

#include "mail/imap_connection.h"

#include <QString>
#include <memory>

namespace mail {

struct ImapResponse;

struct IdleOptions
{
    // Host, port, TLS, extra authorities and the stop check. The silence and pace bounds of the
    // connection are set by IdleConnection: an idling server may say nothing for minutes.
    ImapConnectionOptions connection;
    QString user;
    QString password;
    QString folder = QStringLiteral("INBOX");
    // IDLE is ended and begun again after this long: a server may drop an IDLE of 30 minutes or more
    // (RFC 2177), so a client renews it well before 29.
    int renew_ms = 25 * 60 * 1000;
    // A server that says nothing this long while IDLE runs is asked with NOOP whether it is still there.
    int silence_ms = 5 * 60 * 1000;
    // How long the answer to a command (the login, EXAMINE, DONE, NOOP) may take.
    int answer_ms = 30000;
};

// One connection that waits for new mail: logged in, the folder selected read-only (EXAMINE, so that
// nothing the server holds changes: no flag is set, \Recent is left alone), IDLE running. It never
// fetches; whoever waits starts the fetch through the normal worker. Belongs to the thread that made
// it; every failure throws ReceiveError with the text to show, a stop request kind Stopped.
class IdleConnection
{
public:
    explicit IdleConnection(IdleOptions options);
    ~IdleConnection();
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;

    // Connects, logs in and selects the folder with EXAMINE.
    void open();
    // Whether the server announced IDLE; known after open().
    bool supports_idle() const;
    // Idles until the server announces more messages than the folder held (a storm of EXISTS lines is
    // one announcement), then ends the IDLE with DONE and returns. Renews the IDLE every renew_ms and
    // checks a silent server with NOOP. Throws on a stop, a closed, broken or silent connection, and when
    // the server refuses IDLE (refused() is true then).
    void wait_for_new_mail();
    bool refused() const { return m_refused; }
    // Ends the IDLE if one runs and logs out; never throws.
    void close() noexcept;

private:
    enum class IdleEnd { NewMail, Renew, Silent };

    IdleEnd idle_once();
    void note(const ImapResponse& response);
    void end_idle(const QByteArray& tag);

    IdleOptions m_options;
    std::unique_ptr<ImapConnection> m_connection;
    quint64 m_known = 0; // messages in the folder as far as the server has told
    bool m_news = false; // the count grew since the last return of wait_for_new_mail
    bool m_idling = false;
    bool m_refused = false;
};

} // namespace mail
