#pragma once

#include <QByteArray>
#include <optional>

namespace mail {

// Gathers whole server responses from bytes that arrive in arbitrary pieces. A response is one line
// ending in CRLF, extended by every {n} literal that ends a line: the n bytes after that CRLF belong to
// the response whatever they hold, and the response goes on after them up to the next CRLF.
// Bounds against a hostile or broken server: literals of one response over MAX_LITERAL bytes together
// (one literal or many), or more than MAX_LINE bytes of a response outside its literals, throw
// ReceiveError before anything of that size is held.
class ImapFramer
{
public:
    static constexpr qint64 MAX_LITERAL = qint64(512) * 1024 * 1024;
    static constexpr qint64 MAX_LINE = qint64(64) * 1024 * 1024;

    // `max_literal` lowers the literal bound (tests).
    explicit ImapFramer(qint64 max_literal = MAX_LITERAL)
        : m_max_literal(max_literal)
    {
    }

    void feed(const QByteArray& bytes);
    // The next whole response, or nothing while it is incomplete. Throws ReceiveError past a bound.
    std::optional<QByteArray> next();
    // Bytes received but not yet returned as a response.
    qsizetype buffered() const { return m_buffer.size() - m_start; }

private:
    void check_line_bound(qsizetype segment_end) const;
    void compact();

    QByteArray m_buffer;
    qsizetype m_start = 0;        // where the current response begins in m_buffer
    qsizetype m_segment = 0;      // where its current line segment (after the last literal) begins
    qsizetype m_scan = 0;         // where the search for CRLF resumes
    qsizetype m_literal_end = -1; // end of the literal being awaited, or -1
    qint64 m_line_bytes = 0;      // bytes of the current response outside literals, finished segments
    qint64 m_literal_bytes = 0;   // bytes of the current response's literals announced so far
    qint64 m_max_literal;
};

} // namespace mail
