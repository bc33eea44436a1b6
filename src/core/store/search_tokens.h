#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the search index cuts text into terms, shared by the index's tokenizer and the query builder.
//
// Text is split into runs of characters at white space (ASCII controls and space, DEL, no-break space,
// the ideographic space and the Unicode spaces U+2000 to U+200B and U+FEFF); nothing else separates, so
// a run holds kanji, kana, Latin letters, digits and punctuation alike. Full-width and half-width forms
// are folded as NFKC folds them (ＳＡＬＥ is SALE, ｻｰﾋﾞｽ is サービス; hiragana and katakana stay
// apart), then ASCII letters to lower case; nothing else is folded. Every run is indexed as its
// overlapping character bigrams followed by its last character alone, so that every character of the
// text starts some term: a one-character query is a prefix query, a longer one the bigrams it contains.
// Latin text is cut into bigrams too, not words: a word index cannot find "ell" in "hello", and such
// queries would otherwise all fall back to a scan of every row.
namespace store::search_tokens {

struct Term
{
    std::string text; // folded UTF-8
    int start = 0;    // byte offsets of the term in the input
    int end = 0;
    bool operator==(const Term&) const = default;
};

enum class Mode {
    Document, // bigrams of every run, then its last character
    Query,    // bigrams of every run; a run of one character as itself
};

// `utf8` need not be valid: an invalid byte counts as one character.
std::vector<Term> split(std::string_view utf8, Mode mode);

// The terms of split() in the same order, handed to `sink` one at a time without allocating: the term's
// folded bytes (valid only during the call) and its byte offsets in the input. A nonzero result of the
// sink stops the walk and is returned; otherwise 0.
using TermSink = int (*)(void* context, const char* term, int size, int start, int end);
int for_each_term(std::string_view utf8, Mode mode, void* context, TermSink sink);

// The index's view of a search text: the condition to give to MATCH, empty when the text has no
// character the index sees (white space only), and whether the index alone decides the match
// (a text that is one run of one or two characters and nothing else: its term is present exactly where
// the text occurs). Otherwise
// the index's matches are a superset, to be confirmed by the substring condition.
struct IndexQuery
{
    std::string match;
    bool exact = false;
};
IndexQuery index_query(std::string_view utf8);

// The text as the index and the search compare it: width forms and ASCII case folded as above. A
// search text matches where its folded form is a substring of a stored text's folded form.
std::string fold(std::string_view utf8);
void fold(std::string_view utf8, std::string& out); // into `out`, reusing its storage

// Whether fold(utf8) holds `folded` (a text fold() gave). Reads `utf8` without folding it where it holds
// nothing but ASCII case to fold, which is most stored text.
bool folded_contains(std::string_view utf8, std::string_view folded);

// Whether fold() changes more than ASCII letter case in `utf8`.
bool width_folds(std::string_view utf8);

// While one is alive, this thread cuts terms as builds before width folding did (ASCII case only):
// removing an index entry needs the terms it was made with.
class UnfoldedWidths
{
public:
    UnfoldedWidths();
    ~UnfoldedWidths();
    UnfoldedWidths(const UnfoldedWidths&) = delete;
    UnfoldedWidths& operator=(const UnfoldedWidths&) = delete;

private:
    bool m_previous;
};

} // namespace store::search_tokens
