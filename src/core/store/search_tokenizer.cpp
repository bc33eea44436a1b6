// The FTS5 glue of the search index's tokenizer and the SQL functions of the search. Besides sqlite.cpp the
// only file that includes <sqlite3.h>: the tokenizer interface is part of it.
#include "store/search_tokenizer.h"

#include "store/search_index.h"
#include "store/search_tokens.h"
#include "store/sqlite.h"
#include "store/store_error.h"

#include <sqlite3.h>

namespace store {

namespace {

// The tokenizer keeps no state: every instance is this one object.
Fts5Tokenizer* shared_instance()
{
    // Just its address matters: a non-null handle for FTS5 that none of the functions here reads
    // through.
    static char instance;
    return reinterpret_cast<Fts5Tokenizer*>(&instance);
}

int create(void*, const char**, int argc, Fts5Tokenizer** out)
{
    // Arguments would be words after the tokenizer's name in the table's tokenize option;
    // CREATE_INDEX gives none.
    if (argc != 0)
        return SQLITE_ERROR;
    *out = shared_instance();
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

// Carries FTS5's callback and its context through the single context pointer of a TermSink, whose
// plain function pointer allows no captures.
struct Emitter
{
    void* context;
    int (*emit)(void*, int, const char*, int, int, int);
};

// Stored text "abc" gives ab, bc and c, a query ab and bc. A nonzero code from FTS5's callback
// stops the walk and goes back to FTS5 as the result.
int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int size,
             int (*emit)(void*, int, const char*, int, int, int))
{
    const search_tokens::Mode mode =
        (flags & FTS5_TOKENIZE_QUERY) ? search_tokens::Mode::Query : search_tokens::Mode::Document;
    Emitter emitter{context, emit};
    return search_tokens::for_each_term(
        std::string_view(text, static_cast<std::size_t>(size)), mode, &emitter,
        [](void* target, const char* term, int term_size, int start, int end) {
            const auto* to = static_cast<const Emitter*>(target);
            return to->emit(to->context, 0, term, term_size, start, end);
        });
}

// FTS5 writes its API pointer through the bound address when the statement is stepped. Without
// FTS5 the prepare fails and the result stays null.
fts5_api* fts5_of(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

std::string_view text_of(sqlite3_value* value)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                 : std::string_view();
}

// contains(text, folded): whether the folded form of `text` holds `folded`; 0 for NULL.
void contains(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(context,
                       search_tokens::folded_contains(text_of(arguments[0]), text_of(arguments[1])) ? 1 : 0);
}

// width_folds(text): whether folding changes more than ASCII case in `text`; 0 for NULL.
void width_folds(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_result_int(context, search_tokens::width_folds(text_of(arguments[0])) ? 1 : 0);
}

// index_each_row(): whether the insert trigger indexes the row (see BatchIndexing).
void index_each_row(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, indexes_each_row() ? 1 : 0);
}

void add_function(sqlite3* db, const char* name, int arguments,
                  void (*function)(sqlite3_context*, int, sqlite3_value**), bool deterministic = true)
{
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc =
        sqlite3_create_function_v2(db, name, arguments, flags, nullptr, function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw_sqlite_error(db, rc, name);
}

} // namespace

void register_search_tokenizer(sqlite3* db)
{
    add_function(db, SEARCH_CONTAINS_FUNCTION, 2, contains);
    add_function(db, SEARCH_WIDTH_FOLDS_FUNCTION, 1, width_folds);
    add_function(db, "tsugumi_index_each_row", 0, index_each_row, false);
    fts5_api* api = fts5_of(db);
    if (!api || api->iVersion < 2)
        throw StoreError(QStringLiteral("データベースエラー: 全文検索（FTS5）を使えません"));
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    const int rc = api->xCreateTokenizer(api, SEARCH_TOKENIZER, nullptr, &tokenizer, nullptr);
    if (rc != SQLITE_OK)
        throw_sqlite_error(db, rc, "fts5 tokenizer");
}

} // namespace store
