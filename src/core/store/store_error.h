#pragma once

#include <QString>
#include <stdexcept>

namespace store {

// Every store operation reports failure with this error. The message is the text a caller may show:
// for the faults a user can do something about (a full disk, a database held by another program, a
// data folder that cannot be written) a Japanese sentence that says so, else a sentence with SQLite's
// own detail in it. The detail is kept apart as well, for the log.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString& message, int sqlite_code = 0, const QString& detail = QString())
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_sqlite_code(sqlite_code)
        , m_detail(detail)
    {
    }
    QString message() const { return m_message; }
    // SQLite's primary result code when the failure came from SQLite (SQLITE_BUSY and so on), else 0.
    int sqlite_code() const { return m_sqlite_code; }
    // SQLite's own English text of the failure; empty when the failure did not come from SQLite.
    QString detail() const { return m_detail; }
    // The line for the log: the message, and SQLite's text after it when the message does not hold it.
    QString log_text() const
    {
        if (m_detail.isEmpty() || m_message.contains(m_detail))
            return m_message;
        return QStringLiteral("%1（SQLite: %2）").arg(m_message, m_detail);
    }

private:
    QString m_message;
    int m_sqlite_code;
    QString m_detail;
};

} // namespace store
