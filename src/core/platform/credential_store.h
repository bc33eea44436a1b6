#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

// The operating system's credential store (Secret Service on Linux, Credential Manager on Windows), by
// service "ツグミポスト" and user name. Every call blocks until the store has answered (at most a minute)
// and may be made from any thread, with or without a running event loop on it, also while the main
// thread is blocked; a QCoreApplication must exist. A missing or unusable store is an error, never a
// reason to keep the secret anywhere else.
namespace platform {

class CredentialError : public std::runtime_error
{
public:
    explicit CredentialError(const QString& message, bool locked = false)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_locked(locked)
    {
    }
    QString message() const { return m_message; }
    // The entry exists but the store is locked and was not unlocked (refused, cancelled, no prompt).
    bool locked() const { return m_locked; }

private:
    QString m_message;
    bool m_locked;
};

// The text of a CredentialError whose locked() holds.
inline const QString LOCKED_STORE_TEXT =
    QStringLiteral("資格情報ストアがロックされています。ロックを解除してから再試行してください");

QString credential_service();

// Stores the secret, replacing an existing one. Throws CredentialError when the store refuses.
void store_secret(const QString& user, const QString& secret);
// The secret, or empty when there is no entry. Throws CredentialError when the store cannot be read, and
// one with locked() and LOCKED_STORE_TEXT when the entry lies in a locked collection that stayed locked:
// a locked entry is never reported as a missing one.
std::optional<QString> read_secret(const QString& user);
// Removes the entry. Throws CredentialError on a store error; a missing entry is not an error.
void delete_secret(const QString& user);

} // namespace platform
