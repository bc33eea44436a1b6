#include "store/search_tokens.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace store::search_tokens {

namespace {

struct Char
{
    int start = 0;
    int end = 0;
    char32_t code = 0;
};

// Decodes the character at `at`. A byte that does not begin a well-formed sequence is one character of
// its own (code U+FFFD), so that any input splits deterministically.
Char decode(std::string_view text, int at)
{
    const auto byte = [&](int i) { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); };
    const int size = static_cast<int>(text.size());
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {at, at + 1, lead};
    int length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {at, at + 1, 0xFFFD};
    }
    if (at + length > size)
        return {at, at + 1, 0xFFFD};
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return {at, at + 1, 0xFFFD};
        code = (code << 6) | (next & 0x3F);
    }
    return {at, at + length, code};
}

bool is_separator(char32_t c)
{
    return c <= 0x20 || c == 0x7F || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B) || c == 0xFEFF;
}

// The runs of `utf8` in order.
std::vector<std::vector<Char>> runs_of(std::string_view utf8)
{
    std::vector<std::vector<Char>> runs;
    std::vector<Char> run;
    for (int at = 0; at < static_cast<int>(utf8.size());) {
        const Char c = decode(utf8, at);
        at = c.end;
        if (is_separator(c.code)) {
            if (!run.empty())
                runs.push_back(std::move(run));
            run.clear();
            continue;
        }
        run.push_back(c);
    }
    if (!run.empty())
        runs.push_back(std::move(run));
    return runs;
}

// A term as an FTS5 string: double quotes around it, a double quote inside doubled.
std::string quoted(const std::string& term)
{
    std::string out = "\"";
    for (const char c : term) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

// Writes the folded bytes of `c` (at most four) to `out` and gives their number.
int fold_into(char* out, std::string_view text, const Char& c)
{
    if (c.code >= U'A' && c.code <= U'Z') {
        *out = static_cast<char>(c.code - U'A' + U'a');
        return 1;
    }
    const int size = c.end - c.start;
    std::memcpy(out, text.data() + c.start, static_cast<std::size_t>(size));
    return size;
}

} // namespace

int for_each_term(std::string_view utf8, Mode mode, void* context, TermSink sink)
{
    char term[8]; // two characters of at most four bytes
    Char previous;
    int run_length = 0;
    const auto end_run = [&]() {
        const bool last_alone = run_length > 0 && (mode == Mode::Document || run_length == 1);
        run_length = 0;
        return last_alone ? sink(context, term, fold_into(term, utf8, previous), previous.start, previous.end)
                          : 0;
    };
    for (int at = 0; at < static_cast<int>(utf8.size());) {
        const Char c = decode(utf8, at);
        at = c.end;
        if (is_separator(c.code)) {
            if (const int rc = end_run())
                return rc;
            continue;
        }
        if (run_length > 0) {
            int size = fold_into(term, utf8, previous);
            size += fold_into(term + size, utf8, c);
            if (const int rc = sink(context, term, size, previous.start, c.end))
                return rc;
        }
        previous = c;
        ++run_length;
    }
    return end_run();
}

std::vector<Term> split(std::string_view utf8, Mode mode)
{
    std::vector<Term> terms;
    for_each_term(utf8, mode, &terms, [](void* context, const char* text, int size, int start, int end) {
        static_cast<std::vector<Term>*>(context)->push_back(
            {std::string(text, static_cast<std::size_t>(size)), start, end});
        return 0;
    });
    return terms;
}

IndexQuery index_query(std::string_view utf8)
{
    const std::vector<std::vector<Char>> runs = runs_of(utf8);
    std::vector<std::string> parts;
    for (const Term& term : split(utf8, Mode::Query)) {
        // A query term of one character is a run of its own, matched as the start of a term: in the
        // index it may be the first of a bigram.
        const bool lone = decode(utf8, term.start).end == term.end;
        std::string part = lone ? quoted(term.text) + " *" : quoted(term.text);
        if (std::find(parts.begin(), parts.end(), part) == parts.end())
            parts.push_back(std::move(part));
    }
    IndexQuery query;
    for (const std::string& part : parts) {
        if (!query.match.empty())
            query.match += " AND ";
        query.match += part;
    }
    // White space around the run is part of the text searched for, which the index cannot see.
    query.exact = runs.size() == 1 && runs.front().size() <= 2 && runs.front().front().start == 0 &&
                  runs.front().back().end == static_cast<int>(utf8.size());
    return query;
}

} // namespace store::search_tokens
