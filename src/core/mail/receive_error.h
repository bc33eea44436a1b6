#pragma once

#include <QString>
#include <stdexcept>

namespace mail {

// Every failure of mail retrieval reaches the caller as this error. message() is the Japanese text
// the user reads (connection, login and fetch failures) or a lower layer's own text passed on.
// A stop requested by the caller ends the work with kind() == Kind::Stopped; the caller treats that
// as an interruption, not as a failure of the account. A server too slow for the pace bound of the
// connection ends it with Kind::TooSlow; that text reaches the user unchanged, never wrapped into the
// text of the step that was waiting. A server that refused the credentials (a tagged NO to LOGIN or
// AUTHENTICATE) gives Kind::AuthRefused, so that a caller holding an OAuth 2.0 token may refresh it and try
// once more; a provider that refused to refresh the token gives Kind::SignInNeeded: the user must sign
// in again, and no retry can help.
class ReceiveError : public std::runtime_error
{
public:
    enum class Kind { Failure, Stopped, TooSlow, AuthRefused, SignInNeeded };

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
    bool auth_refused() const { return m_kind == Kind::AuthRefused; }
    bool sign_in_needed() const { return m_kind == Kind::SignInNeeded; }

private:
    QString m_message;
    Kind m_kind;
};

} // namespace mail
