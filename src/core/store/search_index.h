#pragma once

#include "store/sqlite.h"

#include <QString>

// The full-text index of stored mail: an FTS5 table over subject, sender name, sender address and body
// of received_mails, with the tokenizer of search_tokens.h, kept in step by triggers on every insert,
// delete and update of those columns. It stores only which mail holds which term (no copy of the texts,
// no positions), plus a one-character prefix index.
namespace store {

inline constexpr int SEARCH_INDEX_PROGRESS_STEP = 5000; // rows between two progress lines of a build

// Creates the index and its triggers when the database lacks any of them, filling it from the stored
// mail in one transaction and logging a progress line every SEARCH_INDEX_PROGRESS_STEP rows. A
// database that has all of them is left alone. Throws StoreError.
void ensure_search_index(Connection& db);

// Whether the connection's database has the index (a read-only caller cannot build it).
bool has_search_index(Connection& db);

// Creates the triggers that keep the index in step with received_mails, inside the caller's
// transaction: for a table made again with the same rows and ids, whose index is still right.
void add_search_triggers(Connection& db);

// The condition on received_mails row `m` for "one of the four texts contains `search`": ASCII letters
// in either case, every other character as itself, % and _ as themselves. With `use_index`, a candidate
// filter on the index goes in front of the exact substring condition (or replaces it where the index
// alone is exact); the scan remains for a text the index cannot see (white space only). Values are
// bound by bind_search_condition with the same arguments, at parameters `first` and `first + 1`.
QString search_condition(const QString& search, bool use_index, int first);
void bind_search_condition(Statement& statement, const QString& search, bool use_index, int first);

} // namespace store
