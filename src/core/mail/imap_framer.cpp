#include "mail/imap_framer.h"

#include "mail/receive_error.h"

namespace mail {

namespace {

// The size of a literal announced at the end of the line segment [begin, end), or -1 when the segment
// does not end in {digits}. Sizes too long to be real are returned as MAX_LITERAL + 1.
qint64 trailing_literal_size(const QByteArray& buffer, qsizetype begin, qsizetype end)
{
    if (end - begin < 3 || buffer[end - 1] != '}')
        return -1;
    qsizetype open = end - 2;
    while (open > begin && buffer[open] >= '0' && buffer[open] <= '9')
        --open;
    if (buffer[open] != '{' || open == end - 2)
        return -1;
    if (end - 2 - open > 12)
        return ImapFramer::MAX_LITERAL + 1;
    qint64 size = 0;
    for (qsizetype i = open + 1; i < end - 1; ++i)
        size = size * 10 + (buffer[i] - '0');
    return size;
}

} // namespace

void ImapFramer::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
}

std::optional<QByteArray> ImapFramer::next()
{
    while (true) {
        if (m_literal_end >= 0) {
            if (m_buffer.size() < m_literal_end)
                return std::nullopt;
            m_segment = m_scan = m_literal_end;
            m_literal_end = -1;
        }
        const qsizetype crlf = m_buffer.indexOf("\r\n", m_scan);
        if (crlf < 0) {
            check_line_bound(m_buffer.size());
            m_scan = std::max(m_segment, m_buffer.size() - 1);
            return std::nullopt;
        }
        check_line_bound(crlf + 2);
        m_line_bytes += crlf + 2 - m_segment;
        const qint64 literal = trailing_literal_size(m_buffer, m_segment, crlf);
        if (literal >= 0 && m_literal_bytes + literal > m_max_literal) {
            // Sizes past MAX_LITERAL were not read to the end; they are shown as "> bound".
            const qint64 total = m_literal_bytes + literal;
            throw ReceiveError(QStringLiteral("サーバーの応答が大きすぎるため受信を中止しました（リテラル %1 "
                                              "バイト、上限 %2 バイト）。")
                                   .arg(literal > MAX_LITERAL ? QStringLiteral("> %1").arg(MAX_LITERAL)
                                                              : QString::number(total))
                                   .arg(m_max_literal));
        }
        if (literal >= 0) {
            m_literal_bytes += literal;
            m_literal_end = crlf + 2 + static_cast<qsizetype>(literal);
            continue;
        }
        QByteArray response = m_buffer.mid(m_start, crlf + 2 - m_start);
        m_start = m_segment = m_scan = crlf + 2;
        m_line_bytes = 0;
        m_literal_bytes = 0;
        compact();
        return response;
    }
}

void ImapFramer::check_line_bound(qsizetype segment_end) const
{
    if (m_line_bytes + (segment_end - m_segment) > MAX_LINE) {
        throw ReceiveError(
            QStringLiteral("サーバーの応答行が長すぎるため受信を中止しました（上限 %1 バイト）。")
                .arg(MAX_LINE));
    }
}

// Drops returned responses from the buffer once they make up most of it, so that many small responses
// cost linear time.
void ImapFramer::compact()
{
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = m_segment = m_scan = 0;
    } else if (m_start > 64 * 1024 && m_start > m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_segment -= m_start;
        m_scan -= m_start;
        m_start = 0;
    }
}

} // namespace mail
