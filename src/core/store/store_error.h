#pragma once

#include <QString>
#include <stdexcept>

namespace store {

// Every store operation reports failure with this error. The message is the text a caller may show;
// SQLite's own detail is kept in it as well.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString& message, int sqlite_code = 0)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_sqlite_code(sqlite_code)
    {
    }
    QString message() const { return m_message; }
    // SQLite's primary result code when the failure came from SQLite (SQLITE_BUSY and so on), else 0.
    int sqlite_code() const { return m_sqlite_code; }

private:
    QString m_message;
    int m_sqlite_code;
};

} // namespace store
