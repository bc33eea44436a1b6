#pragma once

struct sqlite3;

namespace store {

// The name under which the search index's tokenizer is registered on every connection.
inline constexpr const char* SEARCH_TOKENIZER = "tsugumi_bigram";

// Registers the tokenizer of search_tokens.h with the connection's FTS5 module. Every connection must
// have it before it touches received_mails: the triggers that keep the index in step run the tokenizer.
// Throws StoreError when SQLite lacks FTS5.
void register_search_tokenizer(sqlite3* db);

} // namespace store
