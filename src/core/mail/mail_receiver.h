#pragma once

#include "mail/mail_message.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mail {

class ImapConnection;
struct ImapResponse;

// A message whose header was read and not admitted, with its UID; the address may be empty (no readable
// From).
struct RefusedHeader
{
    quint64 uid = 0;
    QString sender_address;
    QString sender_name;
    QString subject;
    QString received_at;
    QString message_id; // empty when the header has none
    // Why a message the predicate admits was held back (what hold_back returned); empty for a sender
    // that is simply not permitted.
    QString suspicion;
};

// A server folder that a fetch can read besides INBOX, as LIST names it.
struct ServerFolder
{
    QByteArray name;        // as the server sent it: what EXAMINE takes
    QString shown_name;     // as a person reads it (mailbox_display_name)
    QByteArray special_use; // "\\Junk", "\\Sent", ... (RFC 6154, in the server's letter case); empty: none

    bool is_junk() const { return special_use.compare("\\Junk", Qt::CaseInsensitive) == 0; }
    friend bool operator==(const ServerFolder&, const ServerFolder&) = default;
};

// The two phases of a fetch: the header of every new message, then the whole permitted messages.
enum class FetchPhase { Headers, Messages };

// What a fetch reads and whom it tells, besides the predicate.
struct FetchOptions
{
    QString folder = QStringLiteral("INBOX");
    int days = 90;
    // Called once, after EXAMINE, with the folder's UIDVALIDITY (0 when the server gave none); returns
    // the UIDs to skip. Empty: nothing is skipped.
    std::function<QSet<QString>(quint64 uid_validity)> skip_uids;
    // Called for each header read, before the predicate, with the size the server gave; true: the
    // message is stored already (under an earlier UIDVALIDITY) and is neither fetched nor refused. Its
    // errors end the fetch.
    std::function<bool(quint64 uid, const HeaderSummary& header, std::optional<qint64> size)> is_stored;
    // Called for each header the predicate admits; a non-empty text holds the message back: it is
    // refused (on_refused, with the text as its suspicion) instead of fetched. Its errors end the fetch.
    std::function<QString(quint64 uid, const HeaderSummary& header)> hold_back;
    // Called for each refused message, in UID order; its errors end the fetch.
    std::function<void(const RefusedHeader&)> on_refused;
    // Called as the messages of each phase are handled: done of total, from 0 (at the start of a phase
    // with messages) up to the end of the phase, which is always reported once (done = total, or fewer
    // in the message phase when the body budget ends it). Called for every message: throttle there.
    std::function<void(FetchPhase phase, int done, int total)> on_progress;
    // Called once every header is judged (every on_refused and is_stored call made), before the first
    // whole message is asked for; not called when the folder has no message to read. Its errors end
    // the fetch.
    std::function<void()> on_headers_judged;
    // When set, each permitted message goes here as soon as it is decoded, in UID order, instead of
    // into the returned list: the caller can store while the rest arrives. Its errors end the fetch.
    std::function<void(MailMessage&&)> on_mail;
};

// How a receiver signs in with OAuth 2.0 instead of a password: the SASL mechanism the provider speaks
// (XOAUTH2 or OAUTHBEARER; the other one is used when the server announces only that) and the source of
// the access token. access_token(false) may hand back the token in hand; access_token(true) must get a
// new one (refresh). It may throw ReceiveError (kind SignInNeeded when the user must sign in again).
struct OAuthLogin
{
    QByteArray mechanism = "XOAUTH2";
    std::function<QString(bool refresh)> access_token;
};

// Decides for each message, from its header alone, whether the whole message is fetched: (address,
// subject) as decoded, address in the case the sender wrote it.
using SenderPredicate = std::function<bool(const QString& sender_address, const QString& subject)>;

// Reads one IMAP account strictly read-only (EXAMINE; BODY.PEEK fetches that never set \Seen) and returns
// only the mail of permitted senders; the header of every other message is read, never its body.
// Belongs to the thread that made it (a worker thread); a receiver serves one fetch or one test.
// Every failure throws ReceiveError with the text to show; a stop request throws kind Stopped.
class MailReceiver
{
public:
    // UID FETCH commands kept in flight per phase; 1 gives the strictly sequential client. Chosen with
    // bench/imap_fetch_bench (docs/benchmarks.md): at a 20 ms round trip a first fetch of 5,000 headers
    // is within 2 % of the best window here, where a smaller window still waits on the network.
    static constexpr int DEFAULT_WINDOW = 1024;
    // Bytes of whole messages fetched in one run, counted by the sizes the server reports with the
    // headers: no body is asked for once those kept and those in flight reach it, and the rest wait for
    // the next fetch. A message alone larger than the budget is fetched when nothing else is in flight.
    static constexpr qint64 BODY_BUDGET = qint64(256) * 1024 * 1024;
    // Bytes of answers that may wait for an earlier UID's answer; past it the fetch ends with an error.
    // A server answering in order never has more than the message being read waiting.
    static constexpr qint64 HELD_LIMIT = qint64(512) * 1024 * 1024;
    // Bytes of whole messages asked for and not handled yet (by the sizes read with the headers): what
    // the server may have sent ahead of the client, in the socket or waiting for earlier messages. Enough
    // to keep a long round trip busy; more would only let a fetch's memory grow with the mailbox. One
    // message larger than this is still asked for alone.
    static constexpr qint64 IN_FLIGHT_LIMIT = qint64(4) * 1024 * 1024;

    MailReceiver(QString imap_host, int imap_port, bool use_ssl, QString email_address, QString password);
    ~MailReceiver();
    MailReceiver(const MailReceiver&) = delete;
    MailReceiver& operator=(const MailReceiver&) = delete;

    // Settings for the next connect(): a stop check polled while waiting, CAs trusted in addition to the
    // system's (this receiver only), the pipelining window (at least 1).
    void set_stop_check(std::function<bool()> stop_requested) { m_stop = std::move(stop_requested); }
    void set_extra_ca_certificates(QList<QSslCertificate> certificates)
    {
        m_extra_ca = std::move(certificates);
    }
    void set_window(int window) { m_window = std::max(1, window); }
    // Signs in with OAuth 2.0 instead of the password (which is then ignored). A token the server
    // refuses is refreshed once and tried on a new connection; a second refusal throws kind AuthRefused.
    void set_oauth_login(OAuthLogin login) { m_oauth = std::move(login); }
    // Bytes of whole messages one fetch keeps (default BODY_BUDGET); smaller values serve tests.
    void set_body_budget(qint64 bytes) { m_body_budget = bytes; }
    // Bytes of answers that may wait for earlier ones (default HELD_LIMIT); smaller values serve tests.
    void set_held_limit(qint64 bytes) { m_held_limit = bytes; }
    // The pace bound of the connection (see ImapConnectionOptions): the server has grace_ms plus one
    // second per floor_bytes_per_s bytes it sends (defaults PACE_GRACE_MS, PACE_FLOOR_BYTES_PER_S; a
    // rate of 0 sets no bound). Smaller values serve tests.
    static constexpr int PACE_GRACE_MS = 30000;
    static constexpr qint64 PACE_FLOOR_BYTES_PER_S = 2048;
    void set_pace(qint64 floor_bytes_per_s, int grace_ms)
    {
        m_pace_floor = floor_bytes_per_s;
        m_pace_grace_ms = grace_ms;
    }

    // Opens the connection and logs in; a refused login leaves the receiver not connected. With
    // LoginTiming::WithFirstCommands the LOGIN goes out in one write with the EXAMINE and UID SEARCH of
    // the next fetch_new_mails(), which then throws a refused login as connect() would: one round trip
    // instead of three. Checks that need no server answer (names LOGIN cannot carry, LOGINDISABLED)
    // are made here in either case. An OAuth 2.0 login and an AUTHENTICATE PLAIN that needs a
    // continuation are always made now.
    enum class LoginTiming { Now, WithFirstCommands };
    void connect(LoginTiming timing = LoginTiming::Now);
    // Logs out when connected; never throws.
    void disconnect() noexcept;
    bool is_connected() const;

    // The mail that `permits` admits among the messages of the folder from the last `days` days that
    // skip_uids does not name, in the server's UID order; an empty predicate admits nothing. Every
    // refused header goes to on_refused. A tagged NO for one UID skips that UID with a warning; BAD, a
    // break or a time-out end the call. A server too slow for the pace bound while the whole messages are
    // read ends the call early but not with an error: it returns the messages read completely before,
    // and cut_short() holds the error's text. Too slow before that phase throws (kind TooSlow).
    std::vector<MailMessage> fetch_new_mails(const SenderPredicate& permits,
                                             const FetchOptions& options = {});
    // The folders of the account that can be selected, INBOX left out (every fetch reads it): the
    // junk folder (special-use \\Junk) first, then the others in the server's order. The special-use
    // attributes are asked for (LIST ... RETURN (SPECIAL-USE)) when the server announces SPECIAL-USE, and
    // read from a plain LIST otherwise, where some servers give them too. Sends the LOGIN connect() held
    // back. Throws ReceiveError.
    std::vector<ServerFolder> list_folders();
    // The text of the pace error that ended the last fetch_new_mails() early; empty when it did not.
    const std::optional<QString>& cut_short() const { return m_cut_short; }

private:
    // The data of one UID and the RFC822.SIZE that came with it, if any.
    using Handler = std::function<bool(quint64 uid, const QByteArray& data, std::optional<qint64> size)>;
    void check_stop() const;
    std::unique_ptr<ImapConnection> open_connection() const;
    void sign_in_with_oauth(std::unique_ptr<ImapConnection>& connection);
    // Sends the LOGIN that connect() held back (if any), the EXAMINE and the UID SEARCH in one write and
    // reads their answers: the folder's UIDVALIDITY (0 when the server gave none) and the UIDs found.
    std::pair<quint64, std::vector<quint64>> examine_and_search(const QString& folder, int days);
    void fetch_each(const std::vector<quint64>& uids, bool whole, const QString& failure_text,
                    const Handler& handle, const QHash<quint64, qint64>& costs = {},
                    const std::function<qint64()>& room = {});

    QString m_imap_host;
    int m_imap_port;
    bool m_use_ssl;
    QString m_email_address;
    QString m_password;
    std::function<bool()> m_stop;
    std::optional<OAuthLogin> m_oauth;
    QList<QSslCertificate> m_extra_ca;
    int m_window = DEFAULT_WINDOW;
    qint64 m_body_budget = BODY_BUDGET;
    qint64 m_held_limit = HELD_LIMIT;
    qint64 m_pace_floor = PACE_FLOOR_BYTES_PER_S;
    int m_pace_grace_ms = PACE_GRACE_MS;
    std::optional<QString> m_cut_short;
    std::unique_ptr<ImapConnection> m_connection;
    QByteArray m_held_login; // the LOGIN command connect() held back, empty when none
};

// Scoped use: connects on construction (a failure throws and nothing is left to undo) and disconnects
// when the scope is left, normally or by an error.
class ReceiverSession
{
public:
    explicit ReceiverSession(MailReceiver& receiver,
                             MailReceiver::LoginTiming timing = MailReceiver::LoginTiming::Now)
        : m_receiver(receiver)
    {
        m_receiver.connect(timing);
    }
    ~ReceiverSession() { m_receiver.disconnect(); }
    ReceiverSession(const ReceiverSession&) = delete;
    ReceiverSession& operator=(const ReceiverSession&) = delete;

private:
    MailReceiver& m_receiver;
};

} // namespace mail
