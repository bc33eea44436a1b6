#include "mail/idle_connection.h"

#include "mail/imap_responses.h"
#include "mail/receive_error.h"

#include <QElapsedTimer>
#include <algorithm>

namespace mail {

IdleConnection::IdleConnection(IdleOptions options)
    : m_options(std::move(options))
{
    // An idling server is silent for minutes by design: the silence bound is the answer time of the
    // commands, and the wait for news has bounds of its own (renew_ms, silence_ms); no pace bound.
    m_options.connection.read_timeout_ms = m_options.answer_ms;
    m_options.connection.pace_floor_bytes_per_s = 0;
}

IdleConnection::~IdleConnection()
{
    close();
}

void IdleConnection::open()
{
    m_connection = std::make_unique<ImapConnection>(m_options.connection);
    m_known = 0;
    m_news = false;
    m_idling = false;
    m_refused = false;
    m_connection->open();
    m_connection->login(m_options.user, m_options.password);
    const ImapResponse done = m_connection->execute("EXAMINE " + imap_quoted(m_options.folder.toUtf8()),
                                                    [this](const ImapResponse& r) { note(r); });
    if (!is_ok(done)) {
        m_connection->abort();
        throw ReceiveError(QStringLiteral("フォルダ「%1」を開けませんでした: %2")
                               .arg(m_options.folder, response_detail(done)));
    }
    // The count EXAMINE gave is the mailbox as it stands, not news.
    m_news = false;
}

bool IdleConnection::supports_idle() const
{
    return m_connection && m_connection->has_capability("IDLE");
}

void IdleConnection::wait_for_new_mail()
{
    if (!m_connection || !m_connection->is_open())
        throw ReceiveError(QStringLiteral("サーバーとの接続が切断されました。"));
    while (true) {
        const IdleEnd end = idle_once();
        if (end == IdleEnd::Silent) {
            const ImapResponse done =
                m_connection->execute("NOOP", [this](const ImapResponse& r) { note(r); });
            if (!is_ok(done)) {
                m_connection->abort();
                throw ReceiveError(
                    QStringLiteral("NOOP コマンドが失敗しました: %1").arg(response_detail(done)));
            }
        }
        if (m_news) {
            m_news = false;
            return;
        }
    }
}

// One IDLE from the command to the answer of its DONE.
IdleConnection::IdleEnd IdleConnection::idle_once()
{
    const QByteArray tag = m_connection->send("IDLE");
    // From here on the server may be idling (its "+" can be on the way): a stop ends it with DONE.
    m_idling = true;
    while (true) {
        const ImapResponse response = m_connection->read_response();
        if (response.is_continuation())
            break;
        if (response.tag() == tag) {
            m_idling = false;
            m_refused = true;
            m_connection->abort();
            throw ReceiveError(
                QStringLiteral("サーバーが IDLE を受け付けませんでした: %1").arg(response_detail(response)));
        }
        note(response);
    }
    QElapsedTimer running;
    running.start();
    QElapsedTimer heard;
    heard.start();
    IdleEnd end = IdleEnd::NewMail;
    while (!m_news) {
        const qint64 to_renew = m_options.renew_ms - running.elapsed();
        const qint64 to_check = m_options.silence_ms - heard.elapsed();
        if (to_renew <= 0) {
            end = IdleEnd::Renew;
            break;
        }
        if (to_check <= 0) {
            end = IdleEnd::Silent;
            break;
        }
        const std::optional<ImapResponse> response =
            m_connection->poll_response(static_cast<int>(std::min(to_renew, to_check)));
        if (!response)
            continue;
        heard.restart();
        if (response->tag() == tag) {
            // The server ended the IDLE itself; an OK is a renewal it chose, anything else a failure.
            m_idling = false;
            if (!is_ok(*response)) {
                m_connection->abort();
                throw ReceiveError(QStringLiteral("IDLE が終了しました: %1").arg(response_detail(*response)));
            }
            return IdleEnd::Renew;
        }
        note(*response);
    }
    end_idle(tag);
    return end;
}

void IdleConnection::end_idle(const QByteArray& tag)
{
    m_connection->send_line("DONE");
    m_idling = false;
    const ImapResponse done = m_connection->await(tag, [this](const ImapResponse& r) { note(r); });
    if (!is_ok(done)) {
        m_connection->abort();
        throw ReceiveError(QStringLiteral("IDLE が失敗しました: %1").arg(response_detail(done)));
    }
}

// EXISTS above the known count is news; EXPUNGE lowers the count, so that the next EXISTS after a
// deletion elsewhere is measured against the mailbox as it is.
void IdleConnection::note(const ImapResponse& response)
{
    if (const std::optional<quint64> count = parse_exists(response)) {
        if (*count > m_known)
            m_news = true;
        m_known = *count;
    } else if (parse_expunge(response) && m_known > 0) {
        --m_known;
    }
}

void IdleConnection::close() noexcept
{
    if (!m_connection)
        return;
    if (m_idling && m_connection->is_open()) {
        try {
            m_connection->send_line("DONE");
        } catch (...) {
            // A connection that broke meanwhile has nothing left to end.
        }
    }
    m_idling = false;
    m_connection->logout();
    m_connection.reset();
}

} // namespace mail
