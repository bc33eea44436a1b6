#include "mail/mail_receiver.h"

#include "log/log_categories.h"
#include "mail/imap_connection.h"
#include "mail/imap_responses.h"
#include "mail/mail_date.h"
#include "mail/mailbox_name.h"
#include "mail/mime_decode.h"
#include "mail/receive_error.h"
#include "mail/sasl.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <deque>
#include <limits>
#include <utility>

namespace mail {

namespace {

const QString HEADER_FAILED = QStringLiteral(
    "メールヘッダの取得中にサーバーエラーが発生しました。\n次回の自動受信で自動的に再試行します。\n詳細: %1");
const QString BODY_FAILED = QStringLiteral(
    "メール本文の取得中にサーバーエラーが発生しました。\n次回の自動受信で自動的に再試行します。\n詳細: %1");

// "05-Dec-2024": English month names whatever the system's language.
QByteArray imap_date(const QDate& date)
{
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QByteArray::number(date.day()).rightJustified(2, '0') + '-' + MONTHS[date.month() - 1] + '-' +
           QByteArray::number(date.year()).rightJustified(4, '0');
}

} // namespace

MailReceiver::MailReceiver(QString imap_host, int imap_port, bool use_ssl, QString email_address,
                           QString password)
    : m_imap_host(std::move(imap_host))
    , m_imap_port(imap_port)
    , m_use_ssl(use_ssl)
    , m_email_address(std::move(email_address))
    , m_password(std::move(password))
{
}

MailReceiver::~MailReceiver()
{
    disconnect();
}

bool MailReceiver::is_connected() const
{
    return m_connection && m_connection->is_open();
}

std::unique_ptr<ImapConnection> MailReceiver::open_connection() const
{
    ImapConnectionOptions options;
    options.host = m_imap_host;
    options.port = static_cast<quint16>(m_imap_port);
    options.use_ssl = m_use_ssl;
    options.extra_ca_certificates = m_extra_ca;
    options.stop_requested = m_stop;
    options.pace_floor_bytes_per_s = m_pace_floor;
    options.pace_grace_ms = m_pace_grace_ms;
    auto connection = std::make_unique<ImapConnection>(options);
    connection->open();
    return connection;
}

void MailReceiver::connect(LoginTiming timing)
{
    disconnect();
    if (m_oauth) {
        auto connection = open_connection();
        sign_in_with_oauth(connection);
        m_connection = std::move(connection);
        return;
    }
    check_login_line_breaks(m_email_address, m_password);
    auto connection = open_connection();
    if (timing == LoginTiming::Now || !connection->can_pipeline_login(m_email_address, m_password))
        connection->login(m_email_address, m_password);
    else
        m_held_login = connection->login_command(m_email_address, m_password);
    m_connection = std::move(connection);
}

// A token can be refused although it has not expired by its own account (revoked, or the clocks
// disagree): one refresh and one more try on a new connection, never more.
void MailReceiver::sign_in_with_oauth(std::unique_ptr<ImapConnection>& connection)
{
    const auto refused = [](const QString& detail) {
        return QStringLiteral("サーバーがアクセストークンを受け付けませんでした。"
                              "もう一度サインインしてください。\n詳細: %1")
            .arg(detail);
    };
    for (int attempt = 0;; ++attempt) {
        QByteArray mechanism = m_oauth->mechanism.toUpper();
        const QByteArray other = mechanism == "XOAUTH2" ? "OAUTHBEARER" : "XOAUTH2";
        if (!connection->offers_mechanism(mechanism) && connection->offers_mechanism(other))
            mechanism = other;
        if (!connection->offers_mechanism(mechanism)) {
            connection->abort();
            throw ReceiveError(QStringLiteral("サーバーがOAuth 2.0による認証（%1）に対応していません。")
                                   .arg(QString::fromLatin1(m_oauth->mechanism)));
        }
        const QString token = m_oauth->access_token(attempt > 0);
        const QByteArray message =
            mechanism == "XOAUTH2"
                ? sasl_xoauth2(m_email_address, token)
                : sasl_oauthbearer(m_email_address, m_imap_host, static_cast<quint16>(m_imap_port), token);
        try {
            connection->authenticate(mechanism, message, token, refused);
            return;
        } catch (const ReceiveError& e) {
            if (!e.auth_refused() || attempt > 0)
                throw;
            qCInfo(lc_receiver).noquote()
                << QStringLiteral("%1: アクセストークンが拒否されたため更新して再試行します")
                       .arg(m_email_address);
        }
        connection = open_connection();
    }
}

void MailReceiver::disconnect() noexcept
{
    m_held_login.clear();
    if (m_connection) {
        m_connection->logout();
        m_connection.reset();
    }
}

void MailReceiver::check_stop() const
{
    if (m_stop && m_stop())
        throw ReceiveError(QStringLiteral("受信を中止しました。"), ReceiveError::Kind::Stopped);
}

std::pair<quint64, std::vector<quint64>> MailReceiver::examine_and_search(const QString& folder, int days)
{
    // A further folder that cannot be selected was most likely deleted or renamed on the server since
    // the user chose it; retrying will not help there.
    const QString examine_failed =
        folder.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("フォルダの選択に失敗しました。接続を再試行してください。\n詳細: %1")
            : QStringLiteral("フォルダが削除されたか名前が変わった可能性があります。アカウントの設定で読む"
                             "フォルダを選び直してください。\n詳細: %1");
    const QString search_failed =
        QStringLiteral("メール一覧の取得中にサーバーエラーが発生しました。\n次回の自動受信"
                       "で自動的に再試行します。\n詳細: %1");
    const QDate since = QDateTime::currentDateTime().addDays(-days).date();
    std::vector<QByteArray> commands;
    const QByteArray login = std::exchange(m_held_login, QByteArray());
    if (!login.isEmpty())
        commands.push_back(login);
    commands.push_back("EXAMINE " + imap_quoted(folder.toUtf8()));
    commands.push_back("UID SEARCH SINCE " + imap_date(since));
    std::vector<QByteArray> tags;
    try {
        tags = m_connection->send_all(commands);
    } catch (const ReceiveError& e) {
        if (e.stopped() || e.too_slow())
            throw;
        throw ReceiveError(examine_failed.arg(e.message()));
    }
    if (!login.isEmpty())
        m_connection->finish_login(tags.front(), m_email_address, m_password);

    quint64 uid_validity = 0;
    const auto note_validity = [&](const ImapResponse& r) {
        const std::optional<StatusResponse> status = parse_status(r);
        if (status && status->status == ResponseStatus::Ok && status->code &&
            status->code->kind == ResponseCode::Kind::UidValidity)
            uid_validity = status->code->number;
    };
    std::vector<quint64> uids;
    QSet<quint64> listed;
    const auto collect = [&](const ImapResponse& r) {
        const std::optional<std::vector<quint64>> found = parse_search(r);
        if (!found) {
            if (r.tokens.size() >= 2 && r.tokens[1].is_atom("SEARCH"))
                qCWarning(lc_receiver).noquote()
                    << QStringLiteral("解釈できない SEARCH 応答を読み飛ばしました: %1")
                           .arg(QString::fromUtf8(r.raw.left(200)).trimmed());
            return;
        }
        for (quint64 uid : *found) {
            if (!listed.contains(uid)) {
                listed.insert(uid);
                uids.push_back(uid);
            }
        }
    };
    const auto await_or_fail = [&](const QByteArray& tag, const QString& failed,
                                   const std::function<void(const ImapResponse&)>& on_untagged) {
        ImapResponse done;
        try {
            done = m_connection->await(tag, on_untagged);
        } catch (const ReceiveError& e) {
            if (e.stopped() || e.too_slow())
                throw;
            throw ReceiveError(failed.arg(e.message()));
        }
        if (!is_ok(done))
            throw ReceiveError(failed.arg(response_detail(done)));
    };
    try {
        await_or_fail(tags[tags.size() - 2], examine_failed, note_validity);
    } catch (const ReceiveError& e) {
        // The SEARCH went out with the EXAMINE; its answer (a failure without a selected folder) is read
        // so that the connection can still be logged out in order.
        if (!e.stopped() && !e.too_slow() && m_connection->is_open()) {
            try {
                m_connection->await(tags.back());
            } catch (const ReceiveError&) {
            }
        }
        throw;
    }
    await_or_fail(tags.back(), search_failed, collect);
    return {uid_validity, std::move(uids)};
}

namespace {

// The special-use attributes of RFC 6154 a folder can carry; the first one found names the folder's use.
const char* const SPECIAL_USES[] = {"\\JUNK",    "\\ALL",  "\\ARCHIVE", "\\DRAFTS",
                                    "\\FLAGGED", "\\SENT", "\\TRASH"};

QByteArray special_use_of(const ListEntry& entry)
{
    for (const char* use : SPECIAL_USES) {
        if (entry.attributes.contains(use))
            return QByteArray(use).left(2) + QByteArray(use).mid(2).toLower();
    }
    return {};
}

} // namespace

std::vector<ServerFolder> MailReceiver::list_folders()
{
    if (!is_connected())
        throw ReceiveError(QStringLiteral("未接続です。connect() を先に呼んでください。"));
    const QString failed = QStringLiteral("サーバーのフォルダ一覧を取得できませんでした。\n詳細: %1");
    std::vector<QByteArray> commands;
    const QByteArray login = std::exchange(m_held_login, QByteArray());
    if (!login.isEmpty())
        commands.push_back(login);
    // The capabilities after the login are known only once it is answered; a held LOGIN asks plainly.
    commands.push_back(login.isEmpty() && m_connection->has_capability("SPECIAL-USE")
                           ? QByteArray("LIST \"\" \"*\" RETURN (SPECIAL-USE)")
                           : QByteArray("LIST \"\" \"*\""));
    const std::vector<QByteArray> tags = m_connection->send_all(commands);
    if (!login.isEmpty())
        m_connection->finish_login(tags.front(), m_email_address, m_password);
    std::vector<ServerFolder> junk;
    std::vector<ServerFolder> others;
    const auto collect = [&](const ImapResponse& r) {
        const std::optional<ListEntry> entry = parse_list(r);
        if (!entry || entry->attributes.contains("\\NOSELECT") ||
            entry->attributes.contains("\\NONEXISTENT") ||
            entry->name.compare("INBOX", Qt::CaseInsensitive) == 0)
            return;
        ServerFolder folder{entry->name, mailbox_display_name(entry->name), special_use_of(*entry)};
        (folder.is_junk() ? junk : others).push_back(std::move(folder));
    };
    ImapResponse done;
    try {
        done = m_connection->await(tags.back(), collect);
    } catch (const ReceiveError& e) {
        if (e.stopped() || e.too_slow())
            throw;
        throw ReceiveError(failed.arg(e.message()));
    }
    if (!is_ok(done))
        throw ReceiveError(failed.arg(response_detail(done)));
    junk.insert(junk.end(), others.begin(), others.end());
    return junk;
}

namespace {

// The UID FETCH commands in flight, in the order they were sent, with what has arrived for each.
class FetchWindow
{
public:
    struct Slot
    {
        quint64 uid = 0;
        bool done = false;
        qint64 cost = 0; // bytes counted in flight until the slot is handled
        std::optional<QByteArray> data;
        std::optional<qint64> size;           // as the server reported it
        std::optional<ResponseStatus> status; // empty: a tagged answer that is no status response
        QString detail;
    };

    FetchWindow(bool whole, qint64 max_held)
        : m_whole(whole)
        , m_item(whole ? "BODY.PEEK[]" : "RFC822.SIZE BODY.PEEK[HEADER]")
        , m_max_held(max_held)
    {
    }

    std::size_t size() const { return m_slots.size(); }
    bool front_done() const { return !m_slots.empty() && m_slots.front().done; }
    qint64 in_flight() const { return m_in_flight; }

    // Sends the given UIDs' commands in one write; costs[k] is counted in flight for uids[k].
    void issue(ImapConnection& connection, const std::vector<quint64>& uids, const std::vector<qint64>& costs)
    {
        std::vector<QByteArray> commands;
        for (quint64 uid : uids)
            commands.push_back("UID FETCH " + QByteArray::number(uid) + " (UID " + m_item + ')');
        const std::vector<QByteArray> tags = connection.send_all(commands);
        for (std::size_t k = 0; k < tags.size(); ++k) {
            m_slots.push_back(Slot{uids[k], false, costs[k], std::nullopt, std::nullopt, {}, {}});
            m_in_flight += costs[k];
            m_by_tag.insert(tags[k], &m_slots.back());
            m_by_uid.insert(uids[k], &m_slots.back());
        }
    }

    // Files a response under its command: data by the UID item of a FETCH (never by order or sequence
    // number), completion by tag. Anything else (EXISTS, FLAGS updates, unknown tags) is passed over.
    // Data waits here until every earlier UID is handled; a server that answers far out of order could
    // pile up messages without end, so past m_max_held bytes waiting the fetch ends with an error.
    void record(const ImapResponse& response)
    {
        if (response.is_untagged()) {
            const std::optional<FetchItems> fetched = parse_fetch(response);
            if (!fetched && response.tokens.size() >= 3 && response.tokens[2].is_atom("FETCH")) {
                qCWarning(lc_receiver).noquote()
                    << QStringLiteral("解釈できない FETCH 応答を読み飛ばしました: %1")
                           .arg(QString::fromUtf8(response.raw.left(120)).simplified());
            }
            if (!fetched || !fetched->uid)
                return;
            const std::optional<QByteArray>& data = m_whole ? fetched->whole : fetched->header;
            Slot* slot = m_by_uid.value(*fetched->uid);
            if (slot && !slot->done && fetched->size)
                slot->size = fetched->size;
            if (slot && !slot->done && data) {
                m_held -= slot->data ? slot->data->size() : 0;
                slot->data = data;
                m_held += data->size();
                if (m_held > m_max_held) {
                    throw ReceiveError(
                        QStringLiteral("サーバーの応答が大きすぎるため受信を中止しました（順番待ちの応答 %1 "
                                       "バイト、上限 %2 バイト）。")
                            .arg(m_held)
                            .arg(m_max_held));
                }
            }
        } else if (Slot* slot = m_by_tag.take(response.tag())) {
            slot->done = true;
            const std::optional<StatusResponse> status = parse_status(response);
            slot->status = status ? std::optional(status->status) : std::nullopt;
            slot->detail = response_detail(response);
        }
    }

    Slot pop_front()
    {
        Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        m_by_uid.remove(slot.uid);
        m_held -= slot.data ? slot.data->size() : 0;
        m_in_flight -= slot.cost;
        return slot;
    }

private:
    bool m_whole;
    QByteArray m_item;
    std::deque<Slot> m_slots; // a deque keeps the addresses in the indexes valid
    QHash<QByteArray, Slot*> m_by_tag;
    QHash<quint64, Slot*> m_by_uid;
    qint64 m_max_held;
    qint64 m_held = 0;      // bytes of data in the slots
    qint64 m_in_flight = 0; // costs of the slots
};

} // namespace

// Fetches the header block (whole = false) or the whole message of each UID with up to m_window
// commands in flight, and hands the data to `handle` strictly in the order of `uids`, as a sequential
// client would: a failure is raised only after every earlier UID was handled. A UID answered without
// data (expunged meanwhile) or with a tagged NO is passed over. `handle` returning false ends the
// issuing of new commands; those in flight are still handled. New commands go out in one write once
// the responses already received are handled, or when the window has half emptied.
// With `room` given, each UID counts its entry in `costs` (0 when it has none) while in flight, and no
// command goes out while the costs in flight reach room(); the first one always goes out when nothing
// is in flight and room() is positive, so a UID costing more than the room alone is still fetched.
void MailReceiver::fetch_each(const std::vector<quint64>& uids, bool whole, const QString& failure_text,
                              const Handler& handle, const QHash<quint64, qint64>& costs,
                              const std::function<qint64()>& room)
{
    FetchWindow window(whole, m_held_limit);
    const std::size_t limit = static_cast<std::size_t>(m_window);
    std::size_t next = 0;
    bool issuing = true;
    const auto deliver_front = [&] {
        while (window.front_done()) {
            const FetchWindow::Slot slot = window.pop_front();
            check_stop();
            if (slot.status == ResponseStatus::No) {
                qCWarning(lc_receiver).noquote()
                    << QStringLiteral("UID %1 のメッセージを取得できないため飛ばしました: %2")
                           .arg(slot.uid)
                           .arg(slot.detail);
            } else if (slot.status != ResponseStatus::Ok) {
                throw ReceiveError(failure_text.arg(slot.detail));
            } else if (!slot.data) {
                // Expunged meanwhile, or an answer this client could not read: the next fetch asks again.
                qCWarning(lc_receiver).noquote()
                    << QStringLiteral("UID %1 のメッセージはサーバーから届かなかったため飛ばしました")
                           .arg(slot.uid);
            } else if (!handle(slot.uid, *slot.data, slot.size)) {
                issuing = false;
            }
        }
    };
    while ((issuing && next < uids.size()) || window.size() > 0) {
        if (issuing && next < uids.size() && window.size() < limit &&
            (!m_connection->has_pending_input() || window.size() <= limit / 2)) {
            check_stop();
            const qint64 allowed = room ? room() : std::numeric_limits<qint64>::max();
            qint64 in_flight = window.in_flight();
            std::vector<quint64> batch;
            std::vector<qint64> batch_costs;
            while (next < uids.size() && window.size() + batch.size() < limit && in_flight < allowed) {
                const qint64 cost = costs.value(uids[next], 0);
                batch.push_back(uids[next++]);
                batch_costs.push_back(cost);
                in_flight += cost;
            }
            if (!batch.empty())
                window.issue(*m_connection, batch, batch_costs);
        }
        if (window.size() == 0)
            break; // nothing in flight, and the room allows no further command
        try {
            window.record(m_connection->read_response());
        } catch (const ReceiveError& e) {
            if (e.stopped())
                throw;
            deliver_front();
            if (e.too_slow())
                throw;
            throw ReceiveError(failure_text.arg(e.message()));
        }
        deliver_front();
    }
}

std::vector<MailMessage> MailReceiver::fetch_new_mails(const SenderPredicate& permits,
                                                       const FetchOptions& options)
{
    if (!is_connected())
        throw ReceiveError(QStringLiteral("未接続です。connect() を先に呼んでください。"));
    m_cut_short.reset();
    const auto [uid_validity, found] = examine_and_search(options.folder, options.days);
    const QSet<QString> skipped = options.skip_uids ? options.skip_uids(uid_validity) : QSet<QString>();
    std::vector<quint64> work;
    for (quint64 uid : found) {
        if (!skipped.contains(QString::number(uid)))
            work.push_back(uid);
    }
    if (work.empty())
        return {};
    const auto progress = [&options](FetchPhase phase, std::size_t done, std::size_t total) {
        if (options.on_progress)
            options.on_progress(phase, static_cast<int>(done), static_cast<int>(total));
    };

    std::vector<quint64> matched;
    QHash<quint64, qint64> sizes;
    std::size_t headers_read = 0;
    progress(FetchPhase::Headers, 0, work.size());
    fetch_each(
        work, false, HEADER_FAILED, [&](quint64 uid, const QByteArray& header, std::optional<qint64> size) {
            progress(FetchPhase::Headers, ++headers_read, work.size());
            const HeaderSummary summary = decode_header_block(header);
            if (summary.sender_address.isEmpty() && !header.trimmed().isEmpty()) {
                qCWarning(lc_receiver).noquote()
                    << QStringLiteral("UID %1 のヘッダから差出人（From）を読み取れませんでした").arg(uid);
            }
            if (options.is_stored && options.is_stored(uid, summary, size))
                return true;
            const bool permitted = permits && permits(summary.sender_address, summary.subject);
            const QString suspicion =
                permitted && options.hold_back ? options.hold_back(uid, summary) : QString();
            if (permitted && suspicion.isEmpty()) {
                matched.push_back(uid);
                if (size)
                    sizes.insert(uid, *size);
            } else if (options.on_refused) {
                options.on_refused(RefusedHeader{uid, summary.sender_address, summary.sender_name,
                                                 summary.subject, summary.received_at, summary.message_id,
                                                 suspicion});
            }
            return true;
        });
    // UIDs answered without data (expunged meanwhile) or with NO were handled too.
    if (headers_read < work.size())
        progress(FetchPhase::Headers, work.size(), work.size());
    if (options.on_headers_judged)
        options.on_headers_judged();
    if (matched.empty())
        return {};

    // The budget bounds what is asked for, by the sizes read with the headers: no body command goes out
    // once the bytes kept and those in flight reach it. A message larger than the whole budget is still
    // fetched first in a later run, so none waits for ever. A server that reported no size, or too small
    // a one, may still send more; what arrives past the budget is read off the wire but not kept and
    // waits for the next fetch like the messages never asked for.
    std::vector<MailMessage> mails;
    qint64 fetched_bytes = 0;
    std::size_t bodies_read = 0;
    progress(FetchPhase::Messages, 0, matched.size());
    try {
        fetch_each(
            matched, true, BODY_FAILED,
            [&](quint64 uid, const QByteArray& raw, std::optional<qint64>) {
                if (fetched_bytes >= m_body_budget)
                    return false;
                if (options.on_mail)
                    options.on_mail(decode_message(QString::number(uid), raw));
                else
                    mails.push_back(decode_message(QString::number(uid), raw));
                fetched_bytes += raw.size();
                progress(FetchPhase::Messages, ++bodies_read, matched.size());
                return fetched_bytes < m_body_budget;
            },
            sizes, [&] { return std::min(m_body_budget - fetched_bytes, IN_FLIGHT_LIMIT); });
    } catch (const ReceiveError& e) {
        // What was read completely is kept; the rest waits for the next fetch like mail past the budget.
        if (!e.too_slow())
            throw;
        m_cut_short = e.message();
    }
    if (bodies_read < matched.size())
        progress(FetchPhase::Messages,
                 fetched_bytes >= m_body_budget || m_cut_short ? bodies_read : matched.size(),
                 matched.size());
    return mails;
}

} // namespace mail
