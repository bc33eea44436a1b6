/*
 * Gathers the sidebar's counts with separate unread and total queries per folder, and narrows a
 * mail listing to one account in memory.
 */
#include "store/folder_counts_interim.h"

#include "store/folders.h"
#include "store/mails.h"

namespace store {

SidebarCounts get_folder_counts()
{
    SidebarCounts counts;
    counts.all = {get_unread_count(FOLDER_ALL, true), get_mail_count(FOLDER_ALL)};
    counts.unsorted = {get_unread_count(FOLDER_NONE), get_mail_count(FOLDER_NONE)};
    // Two levels are walked, roots and their direct subfolders; a folder nested deeper gets no
    // entry in the map.
    for (const Folder& root : get_root_folders()) {
        counts.folders[root.id] = {get_unread_count(root.id, true), get_mail_count(root.id)};
        for (const Folder& sub : get_subfolders(root.id))
            counts.folders[sub.id] = {get_unread_count(sub.id), get_mail_count(sub.id)};
    }
    return counts;
}

std::vector<MailRow> get_mails(FolderSelector folder_id, const QString& search, const QString& date_from,
                               const QString& date_to, std::optional<qint64> account_id)
{
    // Four arguments select the other overload; a default for account_id here would make this call
    // ambiguous.
    std::vector<MailRow> rows = get_mails(folder_id, search, date_from, date_to);
    if (account_id)
        std::erase_if(rows, [&](const MailRow& row) { return row.account_id != *account_id; });
    return rows;
}

} // namespace store
