#pragma once

#include <QString>
#include <vector>

// The server folders an account reads besides INBOX (a provider's junk folder, say). Each is read like
// INBOX, and what the store remembers of it by UID (stored, screened and deleted mail, its UIDVALIDITY)
// is kept under its name, apart from INBOX's.
namespace store {

// The name of the folder every account reads first; the mailbox of mail stored before folders were read.
inline const QString INBOX_MAILBOX = QStringLiteral("INBOX");

struct AccountFolder
{
    QString mailbox;     // the server's name as LIST gives it (modified UTF-7), used to select it
    QString special_use; // "\\Junk" and the like (RFC 6154), empty when the server named none

    friend bool operator==(const AccountFolder&, const AccountFolder&) = default;
};

// The account's further folders in the order they are read: the junk folder first, then by name.
// Throws StoreError.
std::vector<AccountFolder> get_account_folders(qint64 account_id);

// Replaces the account's further folders by these (INBOX among them is passed over: it is always read).
// What is remembered of a folder no longer read is left: reading it again later goes on from there.
// Nothing is written for an account that does not exist. Throws StoreError.
void set_account_folders(qint64 account_id, const std::vector<AccountFolder>& folders);

} // namespace store
