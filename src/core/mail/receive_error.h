#pragma once

#include <QString>
#include <stdexcept>

namespace mail {

// Every failure of mail retrieval reaches the caller as this error. message() is the Japanese text
// the user reads (connection, login and fetch failures) or a lower layer's own text passed on.
// A stop requested by the caller ends the work with kind() == Kind::Stopped; the caller treats that
// as an interruption, not as a failure of the account. A server too slow for the pace bound of the
// connection ends it with Kind::TooSlow; that text reaches the user unchanged, never wrapped into the
// text of the step that was waiting.
class ReceiveError : public std::runtime_error
{
public:
    enum class Kind { Failure, Stopped, TooSlow };

    explicit ReceiveError(const QString& message, Kind kind = Kind::Failure)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_kind(kind)
    {
    }
    QString message() const { return m_message; }
    Kind kind() const { return m_kind; }
    bool stopped() const { return m_kind == Kind::Stopped; }
    bool too_slow() const { return m_kind == Kind::TooSlow; }

private:
    QString m_message;
    Kind m_kind;
};

} // namespace mail
