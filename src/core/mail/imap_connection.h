#pragma once

#include "mail/imap_framer.h"
#include "mail/imap_tokenizer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslSocket;

namespace mail {

struct ImapConnectionOptions
{
    QString host;
    quint16 port = 993;
    // true: TLS from the first byte (implicit TLS). false: plain IMAP, upgraded with STARTTLS whenever
    // the server offers it; only a server that offers no TLS at all is spoken to in plain text.
    bool use_ssl = true;
    // Trusted in addition to the system's root certificates, for this connection only.
    QList<QSslCertificate> extra_ca_certificates;
    // Polled while waiting on the network (at least every STOP_POLL_MS); true ends the wait with a
    // ReceiveError of kind Stopped. May be empty.
    std::function<bool()> stop_requested;
    int connect_timeout_ms = 30000; // connecting and each TLS handshake
    int read_timeout_ms = 60000;    // longest silence of the server while a response is awaited
    // The pace bound, besides the silence bound: a server trickling a few bytes every few seconds is
    // never silent for read_timeout_ms. Once connected, the server has pace_grace_ms plus one second for
    // every pace_floor_bytes_per_s bytes it has sent; a wait past that ends the connection with a
    // ReceiveError of kind TooSlow. A rate of 0 sets no bound.
    int pace_grace_ms = 30000;
    qint64 pace_floor_bytes_per_s = 2048;
};

// One IMAP4rev1 connection, used blocking on the thread that made it (a worker thread: the waits run
// a local event loop). Every failure throws ReceiveError whose message is the text to show.
// Commands can be pipelined: send_all() queues several tagged commands in one write and returns at
// once; read_response() hands back the responses in arrival order, and the caller matches them by tag.
// Writing never blocks: queued bytes go out while the connection waits for responses.
class ImapConnection
{
public:
    static constexpr int STOP_POLL_MS = 100;

    explicit ImapConnection(ImapConnectionOptions options);
    ~ImapConnection();
    ImapConnection(const ImapConnection&) = delete;
    ImapConnection& operator=(const ImapConnection&) = delete;

    // Connects, completes TLS (implicit, or STARTTLS when offered on a plain connection) and reads the
    // greeting and the capabilities. The texts of connection failures name host and port.
    void open();
    // LOGIN with both strings quoted. A refusal or a break drops the connection at once (no LOGOUT)
    // and throws the matching user-facing text (a refusal with kind AuthRefused). A name or password
    // beyond ASCII goes as AUTHENTICATE PLAIN in UTF-8 instead, where the server offers it. Names or
    // passwords that no command can carry (CR, LF, NUL), non-ASCII ones for a server without
    // AUTH=PLAIN and a LOGIN on a server announcing LOGINDISABLED are refused before anything is sent.
    void login(const QString& user, const QString& password);
    // Whether login_command() can carry this login in one command: false when it needs AUTHENTICATE
    // PLAIN with a continuation round trip (no SASL-IR); login() must be used then.
    bool can_pipeline_login(const QString& user, const QString& password) const;
    // AUTHENTICATE with a mechanism that has one client message (PLAIN, XOAUTH2, OAUTHBEARER), sent
    // inline when the server offers SASL-IR, else after its continuation; an error challenge is answered
    // with sasl_error_ack() so that the server ends with its refusal. A refusal drops the connection and
    // throws kind AuthRefused with refusal_text(server's words); a break throws its own text. `secret`
    // (password or token) never reaches a text.
    void authenticate(const QByteArray& mechanism, const QByteArray& client_message, const QString& secret,
                      const std::function<QString(const QString& detail)>& refusal_text);
    // The two halves of login(), for a LOGIN sent in one write with the commands that follow it:
    // login_command() makes the checks above and returns the command, empty when the server
    // pre-authenticated the connection; finish_login() reads up to the answer of the LOGIN sent under
    // `tag` and throws as login() does. Commands sent after the LOGIN are answered as failures when it
    // is refused; the connection is dropped then, so that nobody reads those answers.
    // For a name or password beyond ASCII the command is AUTHENTICATE PLAIN with the message inline
    // (see can_pipeline_login()).
    QByteArray login_command(const QString& user, const QString& password);
    void finish_login(const QByteArray& tag, const QString& user, const QString& password);
    // Sends LOGOUT when open and closes without waiting for the answer: nothing the server could
    // still say changes anything for a read-only client. Never throws.
    void logout() noexcept;
    // Closes at once without LOGOUT; never throws.
    void abort() noexcept;

    bool is_open() const;
    bool is_encrypted() const;
    bool has_capability(const QByteArray& name) const { return m_capabilities.contains(name.toUpper()); }
    // The SASL mechanisms announced as AUTH=..., upper case.
    bool offers_mechanism(const QByteArray& mechanism) const { return has_capability("AUTH=" + mechanism); }
    const ImapConnectionOptions& options() const { return m_options; }
    // True when bytes of a response are already here, so read_response() will not wait for the network
    // to begin one.
    bool has_pending_input() const;

    // Queues one command (without tag and CRLF) and returns its tag. Bytes go out at the next wait
    // or flush().
    QByteArray send(const QByteArray& command);
    // Queues one line without a tag (the DONE that ends IDLE).
    void send_line(const QByteArray& line);
    // Queues several commands in one write; returns their tags in order.
    std::vector<QByteArray> send_all(const std::vector<QByteArray>& commands);
    // The next whole response. Throws on a stop request, a read time-out, the pace deadline (kind
    // TooSlow), a closed connection, a response past the size bounds or one that cannot be tokenized.
    ImapResponse read_response();
    // The next whole response when one begins within timeout_ms, else nothing; the connection stays open
    // after a quiet wait. For a client that waits for the server to speak unasked (IDLE). Throws as
    // read_response() does.
    std::optional<ImapResponse> poll_response(int timeout_ms);
    // Sends one command and reads up to its tagged response, which it returns whatever its status;
    // untagged responses in between go to on_untagged when given.
    ImapResponse execute(const QByteArray& command,
                         const std::function<void(const ImapResponse&)>& on_untagged = {});
    // Reads up to the tagged response of a command sent before under `tag`, as execute() does.
    ImapResponse await(const QByteArray& tag,
                       const std::function<void(const ImapResponse&)>& on_untagged = {});

private:
    void connect_socket();
    void start_tls();
    void read_greeting();
    void refresh_capabilities();
    void note(const ImapResponse& response);
    void wait(const std::function<bool()>& done, int timeout_ms);
    bool past_pace_deadline() const;
    [[noreturn]] void throw_connect_error();
    [[noreturn]] void throw_tls_error(const QString& detail);
    [[noreturn]] void throw_login_error(const QString& detail, const QString& user);

    ImapConnectionOptions m_options;
    std::unique_ptr<QSslSocket> m_socket;
    ImapFramer m_framer;
    QSet<QByteArray> m_capabilities;
    QList<QSslError> m_ssl_errors;
    QAbstractSocket::SocketError m_socket_error = QAbstractSocket::UnknownSocketError;
    bool m_failed = false;
    bool m_timed_out = false;
    bool m_preauth = false;
    QString m_bye_text;
    int m_next_tag = 1;
    QElapsedTimer m_pace_clock; // runs from the end of the TCP (or implicit TLS) connect
    qint64 m_bytes_read = 0;    // since then
};

// The server's words after tag and status word ("[CODE] text"), as the detail of an error text.
QString response_detail(const ImapResponse& response);

// "\"...\"" with '"' and '\\' escaped, for a string known to hold only ASCII without CR, LF or NUL.
QByteArray imap_quoted(const QByteArray& ascii);

// Throws ReceiveError when the user name or password holds CR, LF or NUL, which no IMAP command can
// carry; the receiver checks this before it connects, so that nothing of such a login is sent.
void check_login_line_breaks(const QString& user, const QString& password);

// The user-facing text of a refused or broken login: detail is the server's answer (or the error of
// the break), classified by its wording; the hint depends on the host.
QString login_failure_message(const QString& detail, const QString& email, const QString& host);

} // namespace mail
