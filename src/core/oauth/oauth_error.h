#pragma once

#include <QString>
#include <stdexcept>

namespace oauth {

// A failure of the sign-in or of a token request. message() is the Japanese text the user reads;
// refused() holds when the provider answered and refused (invalid_grant and its kin), as opposed to a
// network failure or a time-out: a refused refresh token needs a new sign-in.
class OAuthError : public std::runtime_error
{
public:
    explicit OAuthError(const QString& message, bool refused = false)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_refused(refused)
    {
    }
    QString message() const { return m_message; }
    bool refused() const { return m_refused; }

private:
    QString m_message;
    bool m_refused;
};

// The text that sends the user back to the browser, shown when a refresh token is refused.
inline const QString SIGN_IN_AGAIN_TEXT = QStringLiteral("もう一度サインインしてください");

} // namespace oauth
