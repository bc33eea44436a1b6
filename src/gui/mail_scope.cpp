/*
 * Translates a scope into the two filters of a listing, folder selector and account, of which at
 * most one narrows it.
 */
#include "gui/mail_scope.h"

namespace gui {

store::FolderSelector MailScope::selector() const
{
    switch (m_kind) {
    case Kind::Unsorted:
        return store::FOLDER_NONE;
    case Kind::Folder:
        return m_id;
    case Kind::All:
    case Kind::Account:
        break;
    }
    return store::FOLDER_ALL;
}

std::optional<qint64> MailScope::account_filter() const
{
    if (m_kind == Kind::Account)
        return m_id;
    return std::nullopt;
}

} // namespace gui
