/*
 * Carries one blocking IMAP session over a QSslSocket, from the TCP connect through greeting, TLS
 * and login to tagged commands and their responses. Outgoing commands pass through send_all(),
 * which numbers them. Incoming bytes go from the socket into the framer, which cuts them into
 * whole responses, and read_response() parses each one and lets note() update the shared
 * capability list and BYE text. Network waits run through wait(), which reports a time-out in
 * m_timed_out and throws on a stop request or a missed pace deadline. open() must succeed before
 * any login or command, and abort() returns the object to a state from which open() can start
 * again.
 */
#include "mail/imap_connection.h"

#include "mail/imap_responses.h"
#include "mail/receive_error.h"
#include "mail/sasl.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace mail {

namespace {

constexpr qint64 READ_CHUNK_BYTES = 256 * 1024;

const QString OUTLOOK_SITE = QStringLiteral("https://outlook.live.com");

QString stopped_text()
{
    return QStringLiteral("受信を中止しました。");
}

QString too_slow_text()
{
    return QStringLiteral("サーバーの応答が遅すぎるため中断しました");
}

// An empty text counts as ASCII. Characters outside the basic plane are stored as surrogates,
// which lie above 0x7f, so they are detected too.
bool is_ascii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// A server may echo the command that it refuses, the password as it was sent (quoted, quotes and
// backslashes escaped) or as it is; neither form reaches an error text (which the worker also logs).
// Only called once the password is known to be ASCII.
QString without_secret(QString detail, const QString& secret)
{
    // Replacing an empty string would insert the mask between all the characters of the detail.
    if (secret.isEmpty())
        return detail;
    // toLatin1() below would lose characters beyond Latin-1, so a non-ASCII secret is searched for
    // only as it stands.
    if (!is_ascii(secret))
        return detail.replace(secret, QStringLiteral("****"));
    const QByteArray quoted = imap_quoted(secret.toLatin1());
    // Drops the outer quotes that imap_quoted() adds, so that the escaped form is found whether or
    // not the server repeats the quotes.
    const QString sent = QString::fromLatin1(quoted.mid(1, quoted.size() - 2));
    // The escaped form goes first: for the password " the sent form is \", and masking the bare
    // quote first would leave the backslash behind.
    if (sent != secret)
        detail.replace(sent, QStringLiteral("****"));
    detail.replace(secret, QStringLiteral("****"));
    return detail;
}

} // namespace

// Skips two space-separated words and keeps the rest: "A0001 NO [ALERT] Try later" gives "[ALERT]
// Try later". A response with fewer than three words gives an empty string.
QString response_detail(const ImapResponse& response)
{
    QByteArray raw = response.raw;
    while (raw.endsWith('\n') || raw.endsWith('\r'))
        raw.chop(1);
    qsizetype pos = 0;
    for (int word = 0; word < 2; ++word) {
        while (pos < raw.size() && raw[pos] == ' ')
            ++pos;
        while (pos < raw.size() && raw[pos] != ' ')
            ++pos;
    }
    return QString::fromUtf8(raw.mid(pos)).trimmed();
}

// Puts a backslash before each quote and backslash, so a"b becomes "a\"b" with its outer quotes.
// Line breaks and NUL pass through unchanged, which is why logins go through
// check_login_line_breaks() first.
QByteArray imap_quoted(const QByteArray& ascii)
{
    QByteArray out;
    // Room for the two outer quotes; escapes may still make the array grow.
    out.reserve(ascii.size() + 2);
    out.append('"');
    for (char c : ascii) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

void check_login_line_breaks(const QString& user, const QString& password)
{
    // CR LF ends an IMAP command line, so a line break inside a quoted string would split the
    // login in two. NUL is also the separator between the fields of a SASL PLAIN message.
    for (const QString& text : {user, password}) {
        for (QChar c : text) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
                throw ReceiveError(QStringLiteral("ユーザー名またはパスワードに改行文字またはNUL文字が含まれ"
                                                  "ているため、ログインできません。"));
        }
    }
}

// Matches lower-cased substrings of the detail. The words that point to credentials are tried
// first, so a text holding both "login" and "disabled" gets the credentials message; that message
// leaves out the server's own words, while the last fallback shows them.
QString login_failure_message(const QString& detail, const QString& email, const QString& host)
{
    const QString text = detail.toLower();
    static const char* const AUTH_WORDS[] = {"auth", "login", "credential", "invalid", "failed", "no"};
    for (const char* word : AUTH_WORDS) {
        // Which word matches makes no difference to the result; the first match builds the message
        // and returns.
        if (!text.contains(QLatin1String(word)))
            continue;
        // The hint is chosen from the configured host and not from the mail address; for other
        // hosts it stays empty and %2 disappears.
        const QString lower_host = host.toLower();
        QString hint;
        if (lower_host.contains(QLatin1String("gmail"))) {
            hint = QStringLiteral(
                "\n\n💡 Gmail の場合は通常のパスワードではなく「アプリパスワード」が必要です。\n"
                "   Googleアカウント → セキュリティ → 2段階認証 → アプリパスワード");
        } else if (lower_host.contains(QLatin1String("outlook")) ||
                   lower_host.contains(QLatin1String("office365"))) {
            hint = QStringLiteral("\n\n💡 Outlook の場合はアカウント設定でIMAPを有効にしてください。\n"
                                  "   %1 → 設定 → メール → 同期するメール → IMAP")
                       .arg(OUTLOOK_SITE);
        } else if (lower_host.contains(QLatin1String("yahoo"))) {
            hint = QStringLiteral("\n\n💡 Yahoo! Mail はアプリパスワードまたは\n"
                                  "   サードパーティアプリのアクセス許可が必要な場合があります。");
        }
        // The two-argument arg() fills both places in one pass, so a "%2" inside the address is
        // not taken for a placeholder.
        return QStringLiteral("認証に失敗しました。\nメールアドレス（%1）とパスワードを確認してください。%2")
            .arg(email, hint);
    }
    // Reached only when none of the words above occur, as in "Service unavailable".
    if (text.contains(QLatin1String("unavailable")) || text.contains(QLatin1String("disabled")))
        return QStringLiteral(
            "IMAPサービスが無効になっています。\nメールサービスの設定でIMAP接続を有効にしてください。");
    return QStringLiteral("ログインエラー: %1").arg(detail);
}

ImapConnection::ImapConnection(ImapConnectionOptions options)
    : m_options(std::move(options))
{
}

// The socket's handlers capture this and write to m_ssl_errors, which is destroyed before m_socket
// because it is declared after it. Closing here removes the handlers while all members still
// exist.
ImapConnection::~ImapConnection()
{
    abort();
}

// Tells only the socket's state: after the server has closed, this is false although responses
// received earlier may still be waiting to be read.
bool ImapConnection::is_open() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Looks at both places where input can wait, the framer and the socket. The bytes may be just the
// beginning of a response, so read_response() can still have to wait for the rest.
bool ImapConnection::has_pending_input() const
{
    return m_framer.buffered() > 0 || (m_socket && m_socket->bytesAvailable() > 0);
}

bool ImapConnection::is_encrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

// Can be called repeatedly and without a socket. Capabilities, the BYE text and the
// pre-authenticated flag are kept; open() resets those.
void ImapConnection::abort() noexcept
{
    if (m_socket) {
        // Removes the error handlers first, so that closing the socket cannot record a new error
        // in the members.
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
    }
    // A partial response left in the framer would otherwise be joined to the first bytes of the
    // next connection.
    m_framer = ImapFramer();
    // An invalid clock switches the pace deadline off, so it does not apply while the next
    // connection is being made.
    m_pace_clock.invalidate();
}

// The greeting is read before anything is sent. If it already carries a capability list, note()
// has stored it and the CAPABILITY round trip is saved; after STARTTLS the list is fetched again
// in any case.
void ImapConnection::open()
{
    abort();
    m_capabilities.clear();
    m_bye_text.clear();
    m_preauth = false;
    connect_socket();
    read_greeting();
    if (!m_options.use_ssl && !m_preauth) {
        if (m_capabilities.isEmpty())
            refresh_capabilities();
        if (has_capability("STARTTLS"))
            start_tls();
    } else if (m_capabilities.isEmpty()) {
        refresh_capabilities();
    }
}

void ImapConnection::connect_socket()
{
    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = m_socket->sslConfiguration();
    if (!m_options.extra_ca_certificates.isEmpty()) {
        // Reading the system's bundle takes about 0.1 s; do it once per process, not per connection.
        static const QList<QSslCertificate> system_roots = QSslConfiguration::systemCaCertificates();
        // setCaCertificates() replaces the whole list, so the system's roots have to be included
        // for ordinary servers to stay verifiable.
        QList<QSslCertificate> roots = system_roots;
        roots += m_options.extra_ca_certificates;
        tls.setCaCertificates(roots);
    }
    // No handler calls ignoreSslErrors(), so a certificate error ends the handshake and the
    // connection attempt fails.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::SecureProtocols);
    m_socket->setSslConfiguration(tls);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_failed = false;
    m_ssl_errors.clear();
    QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred,
                     [this](QAbstractSocket::SocketError error) {
                         // Keeps the first error since m_failed was last reset; errors that follow
                         // from it do not hide the cause.
                         if (!m_failed)
                             m_socket_error = error;
                         m_failed = true;
                     });
    QObject::connect(m_socket.get(), &QSslSocket::sslErrors,
                     [this](const QList<QSslError>& errors) { m_ssl_errors += errors; });
    if (m_options.use_ssl)
        m_socket->connectToHostEncrypted(m_options.host, m_options.port);
    else
        m_socket->connectToHost(m_options.host, m_options.port);
    // With implicit TLS the wait ends only once the handshake is complete, so a single connect
    // time-out covers TCP and TLS together.
    wait(
        [this] {
            return m_failed || (m_socket->state() == QAbstractSocket::ConnectedState &&
                                (!m_options.use_ssl || m_socket->isEncrypted()));
        },
        m_options.connect_timeout_ms);
    if (m_failed || m_timed_out)
        throw_connect_error();
    // Set again on the open socket: no-delay matters for pipelined command windows.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Counting starts after the connect, so a slow handshake does not use up the pace allowance.
    m_bytes_read = 0;
    m_pace_clock.start();
}

// Turns the recorded socket error into a user-facing text. Error, detail and connection state are
// copied first because abort() destroys the socket they come from.
void ImapConnection::throw_connect_error()
{
    // Without a recorded error the wait can only have ended by its time-out.
    const QAbstractSocket::SocketError error =
        m_failed ? m_socket_error : QAbstractSocket::SocketTimeoutError;
    const QString detail = m_socket->errorString();
    const bool reached = m_socket->state() == QAbstractSocket::ConnectedState || !m_ssl_errors.isEmpty();
    // Collected certificate errors decide for the TLS text whatever the socket error is. With
    // implicit TLS, a close by the server on a connection that was reached counts as a TLS failure
    // as well.
    const bool tls_failure =
        !m_ssl_errors.isEmpty() || error == QAbstractSocket::SslHandshakeFailedError ||
        error == QAbstractSocket::SslInternalError || error == QAbstractSocket::SslInvalidUserDataError ||
        (m_options.use_ssl && reached && error == QAbstractSocket::RemoteHostClosedError);
    if (error == QAbstractSocket::HostNotFoundError) {
        abort();
        throw ReceiveError(
            QStringLiteral("ホスト「%1」に接続できませんでした。\n・IMAPホスト名が正しいか確認してください\n"
                           "・インターネット接続を確認してください")
                .arg(m_options.host));
    }
    if (tls_failure)
        throw_tls_error(detail);
    abort();
    if (error == QAbstractSocket::ConnectionRefusedError) {
        throw ReceiveError(
            QStringLiteral("ポート %1 への接続が拒否されました。\n・ポート番号が正しいか確認してください\n"
                           "・ファイアウォールの設定を確認してください")
                .arg(m_options.port));
    }
    if (error == QAbstractSocket::SocketTimeoutError) {
        throw ReceiveError(QStringLiteral("接続がタイムアウトしました。\n「%1」との通信が確立できません。\n"
                                          "・ホスト名とネットワーク接続を確認してください")
                               .arg(m_options.host));
    }
    throw ReceiveError(QStringLiteral("ネットワークエラー: %1").arg(detail));
}

// Certificate errors, when present, replace the given detail because they name the cause; the same
// error reported several times is shown once.
void ImapConnection::throw_tls_error(const QString& detail)
{
    QString text = detail;
    if (!m_ssl_errors.isEmpty()) {
        QStringList parts;
        for (const QSslError& e : std::as_const(m_ssl_errors))
            parts << e.errorString();
        parts.removeDuplicates();
        text = parts.join(QStringLiteral("; "));
    }
    abort();
    throw ReceiveError(QStringLiteral("SSL接続に失敗しました。\n・ポート番号とSSL/TLS設定を確認してください\n"
                                      "（ポート %1 / SSL=%2）\n詳細: %3")
                           .arg(m_options.port)
                           .arg(m_options.use_ssl ? QStringLiteral("ON") : QStringLiteral("OFF"), text));
}

// Accepts an untagged OK or PREAUTH. PREAUTH means that the session is already authenticated, and
// the login methods then send nothing.
void ImapConnection::read_greeting()
{
    const ImapResponse greeting = read_response();
    std::optional<StatusResponse> status = parse_status(greeting);
    // A tagged status cannot be a greeting, so it is handled like any other unknown response
    // below.
    if (status && !status->is_untagged())
        status.reset();
    if (status && (status->status == ResponseStatus::Ok || status->status == ResponseStatus::Preauth)) {
        m_preauth = status->status == ResponseStatus::Preauth;
        return;
    }
    abort();
    if (status && status->status == ResponseStatus::Bye)
        throw ReceiveError(QStringLiteral("サーバーが接続を拒否しました: %1").arg(status->text));
    // The quoted answer is cut to 200 bytes, since a server of another protocol may send anything.
    throw ReceiveError(QStringLiteral("IMAPサーバーの挨拶ではない応答を受け取りました: %1")
                           .arg(QString::fromUtf8(greeting.raw.left(200)).trimmed()));
}

// The list itself arrives in an untagged response that note() stores during execute(); only the
// tagged result is checked here. Clearing first keeps old entries from surviving when the server
// sends no list.
void ImapConnection::refresh_capabilities()
{
    m_capabilities.clear();
    const ImapResponse done = execute("CAPABILITY");
    if (!is_ok(done)) {
        abort();
        throw ReceiveError(
            QStringLiteral("CAPABILITY コマンドが失敗しました: %1").arg(response_detail(done)));
    }
}

// STARTTLS on a plain connection. Any failure, a certificate problem included, fails closed with the
// TLS text: there is no fall-back to plain text. Capabilities seen before the upgrade are discarded.
void ImapConnection::start_tls()
{
    const ImapResponse done = execute("STARTTLS");
    if (!is_ok(done))
        throw_tls_error(QStringLiteral("STARTTLS: %1").arg(response_detail(done)));
    // Bytes after the OK were sent in plain text and could have been injected; never read them as
    // part of the protected session.
    if (m_framer.buffered() > 0 || m_socket->bytesAvailable() > 0)
        throw_tls_error(QStringLiteral("STARTTLS の応答の後に暗号化されていないデータが続いています。"));
    // Resets the connect phase's error state, so that the wait and the error text reflect this
    // handshake alone.
    m_failed = false;
    m_ssl_errors.clear();
    m_socket->startClientEncryption();
    wait(
        [this] {
            return m_failed || m_socket->isEncrypted() ||
                   m_socket->state() != QAbstractSocket::ConnectedState;
        },
        m_options.connect_timeout_ms);
    // The wait can also end by an error, a close or the time-out, so encryption itself is tested
    // and not the reason for ending.
    if (!m_socket->isEncrypted())
        throw_tls_error(m_timed_out ? QStringLiteral("TLS handshake timed out") : m_socket->errorString());
    refresh_capabilities();
}

// Takes one of two ways: one command followed by finish_login(), or, for non-ASCII credentials
// without SASL-IR, an AUTHENTICATE dialogue in which the message follows the server's
// continuation.
void ImapConnection::login(const QString& user, const QString& password)
{
    if (!can_pipeline_login(user, password)) {
        login_command(user, password); // the checks alone; refuses a server without AUTH=PLAIN
        authenticate("PLAIN", sasl_plain(user, password), password, [this, &user](const QString& detail) {
            return login_failure_message(detail, user, m_options.host);
        });
        return;
    }
    const QByteArray command = login_command(user, password);
    // Empty means that the server pre-authenticated the session, so there is no answer to wait
    // for.
    if (command.isEmpty())
        return;
    QByteArray tag;
    try {
        tag = send(command);
    } catch (const ReceiveError& e) {
        abort();
        throw_login_error(without_secret(e.message(), password), user);
    }
    finish_login(tag, user, password);
}

// ASCII credentials fit in a LOGIN command. Others need AUTHENTICATE PLAIN, which is a single
// command only if SASL-IR allows the message inline. Whether the server offers PLAIN at all is
// checked in login_command().
bool ImapConnection::can_pipeline_login(const QString& user, const QString& password) const
{
    return m_preauth || is_ascii(user + password) || has_capability("SASL-IR");
}

QByteArray ImapConnection::login_command(const QString& user, const QString& password)
{
    if (m_preauth)
        return {};
    try {
        check_login_line_breaks(user, password);
    } catch (const ReceiveError&) {
        // A login refused by these checks closes the connection too, so callers find the same
        // state as after a refusal by the server.
        abort();
        throw;
    }
    if (!is_ascii(user + password)) {
        if (!offers_mechanism("PLAIN")) {
            abort();
            throw ReceiveError(
                QStringLiteral("ユーザー名またはパスワードにASCII以外の文字が含まれていますが、"
                               "サーバーがAUTHENTICATE PLAINに対応していないため送信できません。"));
        }
        return "AUTHENTICATE PLAIN " + sasl_plain(user, password).toBase64();
    }
    // Tested after the non-ASCII branch because the announcement concerns the LOGIN command and
    // not AUTHENTICATE.
    if (has_capability("LOGINDISABLED")) {
        // Read before abort(), after which there is no socket left to ask.
        const bool encrypted = is_encrypted();
        abort();
        if (encrypted)
            throw ReceiveError(QStringLiteral(
                "ログインエラー: "
                "サーバーがLOGINコマンドによるログインを受け付けていません（LOGINDISABLED）。"));
        throw ReceiveError(
            QStringLiteral("ログインエラー: サーバーが暗号化されていない接続でのログインを許可していません"
                           "（LOGINDISABLED）。\n・SSL/TLS設定を確認してください"));
    }
    // Both strings are known to be ASCII here, so toLatin1() loses nothing. User u1 with password
    // a"b gives LOGIN "u1" "a\"b".
    return "LOGIN " + imap_quoted(user.toLatin1()) + ' ' + imap_quoted(password.toLatin1());
}

void ImapConnection::finish_login(const QByteArray& tag, const QString& user, const QString& password)
{
    ImapResponse done;
    try {
        done = await(tag);
    } catch (const ReceiveError& e) {
        abort();
        // A stop or a missed deadline says nothing about the credentials, so it passes on
        // unchanged and is not worded as a login failure.
        if (e.stopped() || e.too_slow())
            throw;
        throw_login_error(without_secret(e.message(), password), user);
    }
    if (!is_ok(done)) {
        abort();
        throw_login_error(without_secret(response_detail(done), password), user);
    }
}

void ImapConnection::throw_login_error(const QString& detail, const QString& user)
{
    throw ReceiveError(login_failure_message(detail, user, m_options.host), ReceiveError::Kind::AuthRefused);
}

void ImapConnection::authenticate(const QByteArray& mechanism, const QByteArray& client_message,
                                  const QString& secret,
                                  const std::function<QString(const QString& detail)>& refusal_text)
{
    if (m_preauth)
        return;
    // SASL-IR writes an empty initial message as "=", because a missing argument would mean that
    // no message was given. The reply to a continuation uses plain base64 instead, where empty is
    // just an empty line.
    const QByteArray encoded = client_message.isEmpty() ? QByteArray("=") : client_message.toBase64();
    const bool inline_message = has_capability("SASL-IR");
    ImapResponse done;
    try {
        const QByteArray tag =
            send("AUTHENTICATE " + mechanism + (inline_message ? ' ' + encoded : QByteArray()));
        // Without SASL-IR the first continuation gets the message and the next one the error
        // acknowledgement; with SASL-IR the message is already out, so even the first continuation
        // gets the acknowledgement.
        bool message_sent = inline_message;
        while (true) {
            done = read_response();
            if (done.tag() == tag)
                break;
            // Untagged responses in between need no answer; read_response() has already passed
            // them to note().
            if (!done.is_continuation())
                continue;
            // The first continuation asks for the message; a later one carries the server's error,
            // which the client acknowledges so that the tagged refusal follows.
            const QByteArray reply =
                message_sent ? sasl_error_ack(mechanism).toBase64() : client_message.toBase64();
            m_socket->write(reply + "\r\n");
            m_socket->flush();
            message_sent = true;
        }
    } catch (const ReceiveError& e) {
        abort();
        if (e.stopped() || e.too_slow())
            throw;
        throw ReceiveError(without_secret(e.message(), secret));
    }
    if (!is_ok(done)) {
        abort();
        throw ReceiveError(refusal_text(without_secret(response_detail(done), secret)),
                           ReceiveError::Kind::AuthRefused);
    }
}

// A socket that exists but is no longer connected is still released through abort().
void ImapConnection::logout() noexcept
{
    if (!is_open()) {
        abort();
        return;
    }
    try {
        send("LOGOUT");
        m_socket->flush(); // hands the bytes to the system, which sends them after the close too
    } catch (...) {
        // A connection that broke meanwhile has nothing left to end.
    }
    abort();
}

QByteArray ImapConnection::send(const QByteArray& command)
{
    return send_all({command}).front();
}

void ImapConnection::send_line(const QByteArray& line)
{
    if (!is_open())
        throw ReceiveError(QStringLiteral("サーバーとの接続が切断されました。"));
    m_socket->write(line + "\r\n");
    m_socket->flush();
}

// Tags are "A" plus a counter padded to four digits: A0001, A0002, and after A9999 comes A10000,
// since padding does not truncate. The counter is not reset by open(), so tags stay distinct
// across reconnects of this object.
std::vector<QByteArray> ImapConnection::send_all(const std::vector<QByteArray>& commands)
{
    if (!is_open())
        throw ReceiveError(QStringLiteral("サーバーとの接続が切断されました。"));
    std::vector<QByteArray> tags;
    QByteArray bytes;
    for (const QByteArray& command : commands) {
        QByteArray tag = 'A' + QByteArray::number(m_next_tag++).rightJustified(4, '0');
        bytes += tag + ' ' + command + "\r\n";
        tags.push_back(std::move(tag));
    }
    // The commands are joined into one buffer first, so that a window of them is handed to the
    // socket in one piece.
    m_socket->write(bytes);
    m_socket->flush();
    return tags;
}

// Each pass tries the framer, then the socket's buffer, then the connection state, and only then
// waits. This order delivers everything the server sent before closing, a final BYE included,
// before the close is reported as an error.
ImapResponse ImapConnection::read_response()
{
    while (true) {
        if (!m_socket)
            throw ReceiveError(QStringLiteral("サーバーとの接続が切断されました。"));
        std::optional<QByteArray> raw;
        try {
            raw = m_framer.next();
        } catch (const ReceiveError&) {
            abort();
            throw;
        }
        if (raw) {
            try {
                ImapResponse response = parse_response(*raw);
                // Done before returning, so the caller already sees the capabilities that this
                // response announced.
                note(response);
                return response;
            } catch (const ImapParseError& e) {
                abort();
                throw ReceiveError(QStringLiteral("サーバーの応答を解釈できません（%1）。").arg(e.message()));
            }
        }
        // In pieces: what the server sent ahead stays in the socket's buffer, not in a copy of it here.
        const QByteArray chunk = m_socket->read(READ_CHUNK_BYTES);
        if (!chunk.isEmpty()) {
            // Feeds the pace deadline: each byte read extends the time that the server is allowed.
            m_bytes_read += chunk.size();
            m_framer.feed(chunk);
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            // The server's BYE text explains a close better than the socket's error. A plain close
            // by the remote side adds no detail, as the message already says so.
            QString detail = m_bye_text;
            if (detail.isEmpty() && m_socket_error != QAbstractSocket::RemoteHostClosedError)
                detail = m_socket->errorString();
            abort();
            throw ReceiveError(
                detail.isEmpty()
                    ? QStringLiteral("サーバーとの接続が切断されました。")
                    : QStringLiteral("サーバーとの接続が切断されました。\n詳細: %1").arg(detail));
        }
        // The time-out restarts with each wait, so it limits one silence and not the length of a
        // response; past_pace_deadline() limits the total.
        wait(
            [this] {
                return m_socket->bytesAvailable() > 0 || m_socket->state() != QAbstractSocket::ConnectedState;
            },
            m_options.read_timeout_ms);
        if (m_timed_out) {
            abort();
            throw ReceiveError(QStringLiteral("サーバーから %1 秒間応答がないため、接続を切断しました。")
                                   .arg(m_options.read_timeout_ms / 1000));
        }
    }
}

// Skips the wait when input is pending or the connection has closed, and read_response() then
// delivers the input or reports the close. Once a response has begun, its remainder is subject to
// the normal read time-out and not to timeout_ms.
std::optional<ImapResponse> ImapConnection::poll_response(int timeout_ms)
{
    if (!m_socket)
        throw ReceiveError(QStringLiteral("サーバーとの接続が切断されました。"));
    if (!has_pending_input() && m_socket->state() == QAbstractSocket::ConnectedState) {
        wait(
            [this] {
                return m_socket->bytesAvailable() > 0 || m_socket->state() != QAbstractSocket::ConnectedState;
            },
            timeout_ms);
        if (m_timed_out)
            return std::nullopt;
    }
    return read_response();
}

ImapResponse ImapConnection::execute(const QByteArray& command,
                                     const std::function<void(const ImapResponse&)>& on_untagged)
{
    return await(send(command), on_untagged);
}

// A response under another tag is dropped without notice. Pipelined commands therefore have to be
// awaited in the order in which their answers arrive, or the caller must read them with
// read_response().
ImapResponse ImapConnection::await(const QByteArray& tag,
                                   const std::function<void(const ImapResponse&)>& on_untagged)
{
    while (true) {
        ImapResponse response = read_response();
        if (response.tag() == tag)
            return response;
        // Commands awaited here have no further data to send, so the server would wait for input
        // that never comes; the connection is closed instead.
        if (response.is_continuation()) {
            abort();
            throw ReceiveError(QStringLiteral("サーバーが予期しない継続要求を送りました。"));
        }
        if (response.is_untagged() && on_untagged)
            on_untagged(response);
    }
}

// Keeps the capability list current (untagged CAPABILITY or a [CAPABILITY ...] code) and remembers the
// text of a BYE for the error that the closed connection will cause.
void ImapConnection::note(const ImapResponse& response)
{
    // A new list replaces the old one completely; a response without capabilities leaves it as it
    // is.
    if (std::optional<Capabilities> capabilities = parse_capabilities(response))
        m_capabilities = std::move(*capabilities);
    const std::optional<StatusResponse> status = parse_status(response);
    if (status && status->status == ResponseStatus::Bye)
        m_bye_text = status->text;
}

// Runs the thread's events until done() holds, the time-out passes (m_timed_out), a stop is requested
// (throws) or the pace deadline passes (closes the connection and throws). The tick wakes the loop at
// least every STOP_POLL_MS so that a stop and the deadline are seen promptly.
void ImapConnection::wait(const std::function<bool()>& done, int timeout_ms)
{
    // Belongs to the latest wait only, so callers have to test it before they start another one.
    m_timed_out = false;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // The timer has no handler; its event alone makes processEvents() return so that the checks
    // run again.
    tick.start(STOP_POLL_MS);
    // The condition is tested first, so a result that is already there wins over a stop request or
    // an expired deadline. With a time-out of 0 the function returns without running any events.
    while (!done()) {
        if (m_options.stop_requested && m_options.stop_requested())
            throw ReceiveError(stopped_text(), ReceiveError::Kind::Stopped);
        if (past_pace_deadline()) {
            // The socket is gone after this, and the callers' conditions dereference it, so the
            // loop has to be left by throwing and not by another pass.
            abort();
            throw ReceiveError(too_slow_text(), ReceiveError::Kind::TooSlow);
        }
        if (clock.elapsed() >= timeout_ms) {
            m_timed_out = true;
            return;
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Bytes still in the socket's buffer count as read: the deadline is about the server, not about a
// client busy with what it already has.
bool ImapConnection::past_pace_deadline() const
{
    if (!m_pace_clock.isValid() || m_options.pace_floor_bytes_per_s <= 0 || !m_socket)
        return false;
    const qint64 bytes = m_bytes_read + m_socket->bytesAvailable();
    // With a grace of 30000 ms and a floor of 2048 bytes per second, 204800 bytes earn 100000 ms
    // more, so the deadline lies 130000 ms after the connect. Multiplying before dividing keeps
    // fractions of a second.
    const qint64 allowed_ms = m_options.pace_grace_ms + bytes * 1000 / m_options.pace_floor_bytes_per_s;
    return m_pace_clock.elapsed() > allowed_ms;
}

} // namespace mail
