#pragma once

struct sqlite3;

namespace store {

// The name under which the search index's tokenizer is registered on every connection.
inline constexpr const char* SEARCH_TOKENIZER = "tsugumi_bigram";

// SQL functions registered beside it: tsugumi_contains(text, folded) is 1 where the text folded as
// search_tokens::fold() folds it holds `folded` (already folded), 0 otherwise and for NULL;
// tsugumi_width_folds(text) is 1 where search_tokens::width_folds(text); tsugumi_index_each_row() is
// store::indexes_each_row(), the condition of the index's insert trigger.
inline constexpr const char* SEARCH_CONTAINS_FUNCTION = "tsugumi_contains";
inline constexpr const char* SEARCH_WIDTH_FOLDS_FUNCTION = "tsugumi_width_folds";

// Registers the functions and the tokenizer of search_tokens.h with the connection's FTS5 module. Every
// connection must have it before it touches received_mails: the triggers that keep the index in step run the
// tokenizer. Throws StoreError when SQLite lacks FTS5.
void register_search_tokenizer(sqlite3* db);

} // namespace store
