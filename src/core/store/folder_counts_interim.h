/*
 * Declares the unread and total counts of the sidebar, with folders keyed by their id, and a
 * get_mails overload that can keep one account's rows.
 */
#pragma once

#include "store/mails.h"

#include <QtGlobal>
#include <map>

namespace store {

struct FolderCounts
{
    int unread = 0;
    int total = 0;
};

struct SidebarCounts
{
    FolderCounts all;
    FolderCounts unsorted;
    std::map<qint64, FolderCounts> folders;
};

SidebarCounts get_folder_counts();

std::vector<MailRow> get_mails(FolderSelector folder_id, const QString& search, const QString& date_from,
                               const QString& date_to, std::optional<qint64> account_id);

} // namespace store
