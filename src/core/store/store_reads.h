#pragma once

#include "store/folders.h"
#include "store/permissions.h"
#include "store/sqlite.h"

#include <vector>

// Reads over a connection that the caller already holds, shared by the permission, folder and routing
// operations so that one routing decision needs one connection. Each read steps its statement to the end.
namespace store::detail {

// The whitelist with each entry's assigned folder, by address in byte order.
std::vector<WhitelistEntry> read_whitelist(Connection& db);
// Every folder: roots first, then subfolders grouped by parent; each group by sort order, then name.
std::vector<Folder> read_all_folders(Connection& db);
std::vector<Folder> read_subfolders(Connection& db, qint64 parent_id);
std::vector<KeywordRule> read_keyword_rules(Connection& db, qint64 subfolder_id);

} // namespace store::detail
