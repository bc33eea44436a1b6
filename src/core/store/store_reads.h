#pragma once

#include "store/folders.h"
#include "store/permissions.h"
#include "store/sqlite.h"

#include <QString>
#include <functional>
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

// Deletes the rows of `table` (pending_senders, screened_uids or screened_message_ids: a fixed name, never
// outside text) whose sender_address `matches`. The comparison runs here, not in SQL, where lower() folds
// ASCII only.
void delete_rows_of_senders(Connection& db, const char* table,
                            const std::function<bool(const QString& sender_address)>& matches);

// Deletes the pending records for which `matches` holds, given the address, the latest subject (empty
// when none) and whether the record is dismissed.
void delete_pending_where(Connection& db,
                          const std::function<bool(const QString& sender_address,
                                                   const QString& latest_subject, bool dismissed)>& matches);

// Records one refused message of a sender as pending under an account: ?1 account, ?2 address, ?3 name,
// ?4 subject, ?5 received_at. A new sender starts at one message; a known one counts one more and takes
// the latest name and subject; a dismissed one stays as it is.
extern const char* const UPSERT_PENDING;

} // namespace store::detail
