#pragma once

#include "store/sqlite.h"

#include <QString>
#include <functional>

// The full-text index of stored mail: an FTS5 table over subject, sender name, sender address and body
// of received_mails, with the tokenizer of search_tokens.h, kept in step by triggers on every insert,
// delete and update of those columns (a batch of inserts indexes itself at once, see BatchIndexing). It
// stores only which mail holds which term (no copy of the texts, no positions), plus a one-character prefix
// index.
namespace store {

inline constexpr int SEARCH_INDEX_PROGRESS_STEP = 5000; // rows between two progress lines of a build

// While one is alive, an index build on this thread tells it how far it is: the rows indexed and the
// rows to index, once before the first row and after every SEARCH_INDEX_PROGRESS_STEP rows. Start-up
// shows it; the callback runs inside the build's write transaction and must not touch the store.
class SearchIndexProgress
{
public:
    using Callback = std::function<void(qint64 done, qint64 total)>;
    explicit SearchIndexProgress(Callback callback);
    ~SearchIndexProgress();
    SearchIndexProgress(const SearchIndexProgress&) = delete;
    SearchIndexProgress& operator=(const SearchIndexProgress&) = delete;

private:
    Callback m_previous;
};

// Creates the index and its triggers when the database lacks any of them, filling it from the stored
// mail in one transaction and logging a progress line every SEARCH_INDEX_PROGRESS_STEP rows (and telling
// a SearchIndexProgress). A
// database that has all of them is left alone. Throws StoreError.
void ensure_search_index(Connection& db);

// While one is alive, inserts into received_mails on this thread are left out of the index by its
// trigger: the writer indexes them itself with index_stored_batch, in the same transaction, one
// statement for the whole batch instead of one index write (and flush) per row.
class BatchIndexing
{
public:
    BatchIndexing();
    ~BatchIndexing();
    BatchIndexing(const BatchIndexing&) = delete;
    BatchIndexing& operator=(const BatchIndexing&) = delete;

private:
    bool m_previous;
};

// Whether the insert trigger indexes each row on this thread (no BatchIndexing alive).
bool indexes_each_row();

// Indexes the stored mail with ids from first_id to last_id, which the caller stored while a
// BatchIndexing was alive, inside its transaction. Throws StoreError.
void index_stored_batch(Connection& db, qint64 first_id, qint64 last_id);

// Indexes again, inside the caller's transaction, every mail whose texts hold characters that width
// folding changes (search_tokens::width_folds), from the terms an index made before width folding to
// today's; builds the whole index again when that is most of the mail. Only for such an index: its
// entries are removed with the terms cut the earlier way. Tells a SearchIndexProgress either way.
void refold_search_index(Connection& db);

// Whether the connection's database has the index (a read-only caller cannot build it).
bool has_search_index(Connection& db);

// Creates the triggers that keep the index in step with received_mails, inside the caller's
// transaction: for a table made again with the same rows and ids, whose index is still right.
void add_search_triggers(Connection& db);

// The condition on received_mails row `m` for "one of the four texts contains `search`", compared as
// search_tokens::fold() folds them (width forms and ASCII case); % and _ are themselves. With `use_index`, a
// candidate filter on the index goes in front of the exact substring condition (or replaces it where the
// index alone is exact); the scan remains for a text the index cannot see (white space only). Values are
// bound by bind_search_condition with the same arguments, at parameters `first` and `first + 1`.
QString search_condition(const QString& search, bool use_index, int first);
void bind_search_condition(Statement& statement, const QString& search, bool use_index, int first);

// `search` folded for the tsugumi_contains SQL function.
QString folded_search(const QString& search);

} // namespace store
