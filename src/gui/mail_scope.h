#pragma once

#include "store/mails.h"

#include <QString>
#include <optional>

namespace gui {

// What the mail page lists: all mail, the unsorted mail, one folder (a root with its subfolders), or the
// mail received by one account. A value; the sidebar sets it on the application state.
class MailScope
{
public:
    enum class Kind { All, Unsorted, Folder, Account };

    static MailScope all() { return MailScope(Kind::All, 0); }
    static MailScope unsorted() { return MailScope(Kind::Unsorted, 0); }
    static MailScope folder(qint64 folder_id) { return MailScope(Kind::Folder, folder_id); }
    static MailScope account(qint64 account_id) { return MailScope(Kind::Account, account_id); }

    Kind kind() const { return m_kind; }
    // The folder or account id; 0 for all mail and unsorted mail.
    qint64 id() const { return m_id; }

    // The store's selector for the listing: FOLDER_NONE for unsorted mail, the folder id for a folder,
    // FOLDER_ALL otherwise (an account scope lists all folders of that account).
    store::FolderSelector selector() const;
    // The account whose mail alone is listed, or empty for every account.
    std::optional<qint64> account_filter() const;

    bool operator==(const MailScope& other) const = default;

private:
    MailScope(Kind kind, qint64 id)
        : m_kind(kind)
        , m_id(id)
    {
    }

    Kind m_kind;
    qint64 m_id;
};

} // namespace gui
