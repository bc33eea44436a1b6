#include "store/search_tokens.h"

#include <algorithm>
#include <cstdint>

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

void append_folded(std::string& out, std::string_view text, const Char& c)
{
    if (c.code >= U'A' && c.code <= U'Z') {
        out.push_back(static_cast<char>(c.code - U'A' + U'a'));
        return;
    }
    out.append(text.substr(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.end - c.start)));
}

Term term_of(std::string_view text, const Char* first, int count)
{
    Term term;
    term.start = first->start;
    term.end = first[count - 1].end;
    for (int i = 0; i < count; ++i)
        append_folded(term.text, text, first[i]);
    return term;
}

void split_run(std::string_view text, const std::vector<Char>& run, Mode mode, std::vector<Term>& out)
{
    const int n = static_cast<int>(run.size());
    for (int i = 0; i + 1 < n; ++i)
        out.push_back(term_of(text, &run[static_cast<std::size_t>(i)], 2));
    if (mode == Mode::Document || n == 1)
        out.push_back(term_of(text, &run.back(), 1));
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

} // namespace

std::vector<Term> split(std::string_view utf8, Mode mode)
{
    std::vector<Term> terms;
    for (const std::vector<Char>& run : runs_of(utf8))
        split_run(utf8, run, mode, terms);
    return terms;
}

IndexQuery index_query(std::string_view utf8)
{
    const std::vector<std::vector<Char>> runs = runs_of(utf8);
    std::vector<std::string> parts;
    for (const std::vector<Char>& run : runs) {
        std::vector<Term> terms;
        split_run(utf8, run, Mode::Query, terms);
        for (const Term& term : terms) {
            // A lone character is matched as the start of a term: it may be the first of a bigram.
            std::string part = run.size() == 1 ? quoted(term.text) + " *" : quoted(term.text);
            if (std::find(parts.begin(), parts.end(), part) == parts.end())
                parts.push_back(std::move(part));
        }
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
