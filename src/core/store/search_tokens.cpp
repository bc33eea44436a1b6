#include "store/search_tokens.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace store::search_tokens {

namespace {

struct Char
{
    int start = 0;
    int end = 0;
    char32_t code = 0;   // after width folding
    bool folded = false; // code is not the character the bytes hold
};

thread_local bool t_unfolded_widths = false;

constexpr char32_t WIDTH_FIRST = 0xFF00;
constexpr char32_t WIDTH_LAST = 0xFFEF;
constexpr char32_t KANA_FIRST = 0x3040;
constexpr char32_t KANA_LAST = 0x30FF;
constexpr char32_t VOICED_MARK = 0x3099;
constexpr char32_t SEMI_VOICED_MARK = 0x309A;

// What NFKC makes of the characters with a <wide> or <narrow> compatibility form (the Halfwidth and
// Fullwidth Forms block and the ideographic space), and of a kana followed by a combining (semi-)voiced
// mark: ｻｰﾋﾞｽ becomes サービス, ＳＡＬＥ becomes SALE. Taken from Qt's Unicode tables once.
struct WidthTables
{
    std::array<char32_t, WIDTH_LAST - WIDTH_FIRST + 1> narrowed{};
    std::array<std::array<char32_t, 2>, KANA_LAST - KANA_FIRST + 1> voiced{};
    char32_t ideographic_space = 0;

    WidthTables()
    {
        const auto compatibility = [](char32_t code) -> char32_t {
            const QChar::Decomposition tag = QChar::decompositionTag(code);
            if (tag != QChar::Wide && tag != QChar::Narrow)
                return 0;
            const QList<uint> to = QChar::decomposition(code).toUcs4();
            return to.size() == 1 ? to.front() : 0;
        };
        for (char32_t code = WIDTH_FIRST; code <= WIDTH_LAST; ++code)
            narrowed[code - WIDTH_FIRST] = compatibility(code);
        ideographic_space = compatibility(0x3000);
        for (char32_t base = KANA_FIRST; base <= KANA_LAST; ++base) {
            for (int mark = 0; mark < 2; ++mark) {
                const char32_t pair[] = {base, mark == 0 ? VOICED_MARK : SEMI_VOICED_MARK};
                const QList<uint> composed =
                    QString::fromUcs4(pair, 2).normalized(QString::NormalizationForm_C).toUcs4();
                voiced[base - KANA_FIRST][mark] = composed.size() == 1 ? composed.front() : 0;
            }
        }
    }

    char32_t width_folded(char32_t code) const
    {
        if (code >= WIDTH_FIRST && code <= WIDTH_LAST)
            return narrowed[code - WIDTH_FIRST];
        return code == 0x3000 ? ideographic_space : 0;
    }
};

const WidthTables& width_tables()
{
    static const WidthTables tables;
    return tables;
}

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

// The character at `at` as the index sees it: width forms folded and a kana with a following voiced
// mark composed (the character then ends after the mark). ASCII case is folded later, by fold_into.
Char next_char(std::string_view text, int at)
{
    Char c = decode(text, at);
    if (t_unfolded_widths)
        return c;
    const WidthTables& tables = width_tables();
    if (const char32_t narrow = tables.width_folded(c.code)) {
        c.code = narrow;
        c.folded = true;
    }
    if (c.code < KANA_FIRST || c.code > KANA_LAST || c.end >= static_cast<int>(text.size()))
        return c;
    const Char next = decode(text, c.end);
    const char32_t mark = tables.width_folded(next.code) ? tables.width_folded(next.code) : next.code;
    if (mark != VOICED_MARK && mark != SEMI_VOICED_MARK)
        return c;
    if (const char32_t composed = tables.voiced[c.code - KANA_FIRST][mark == VOICED_MARK ? 0 : 1]) {
        c.code = composed;
        c.end = next.end;
        c.folded = true;
    }
    return c;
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
        const Char c = next_char(utf8, at);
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

int utf8_encode(char* out, char32_t code)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Writes the folded bytes of `c` (at most four) to `out` and gives their number. An unfolded character
// keeps its bytes, an invalid byte included.
int fold_into(char* out, std::string_view text, const Char& c)
{
    if (c.code >= U'A' && c.code <= U'Z') {
        *out = static_cast<char>(c.code - U'A' + U'a');
        return 1;
    }
    if (c.folded)
        return utf8_encode(out, c.code);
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
        const Char c = next_char(utf8, at);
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
        const bool lone = next_char(utf8, term.start).end == term.end;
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

void fold(std::string_view utf8, std::string& out)
{
    out.clear();
    char bytes[4];
    for (int at = 0; at < static_cast<int>(utf8.size());) {
        const Char c = next_char(utf8, at);
        at = c.end;
        out.append(bytes, static_cast<std::size_t>(fold_into(bytes, utf8, c)));
    }
}

std::string fold(std::string_view utf8)
{
    std::string out;
    fold(utf8, out);
    return out;
}

// Whether `utf8` may hold a character that folds other than by ASCII case: the width forms (all encoded
// from 0xEF 0xBC on), the ideographic space and the combining voiced marks.
bool may_width_fold(std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0xEF)
            return true;
        if (bytes[i] == 0xE3 && i + 2 < size &&
            ((bytes[i + 1] == 0x80 && bytes[i + 2] == 0x80) ||
             (bytes[i + 1] == 0x82 && (bytes[i + 2] == 0x99 || bytes[i + 2] == 0x9A))))
            return true;
    }
    return false;
}

bool folded_contains(std::string_view utf8, std::string_view folded)
{
    thread_local std::string buffer;
    if (may_width_fold(utf8)) {
        fold(utf8, buffer);
        return buffer.find(folded) != std::string::npos;
    }
    // Only ASCII letters fold here, and a text without any matches only where its letters are none.
    const bool has_letters =
        std::any_of(folded.begin(), folded.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!has_letters)
        return utf8.find(folded) != std::string_view::npos;
    buffer.assign(utf8);
    for (char& c : buffer) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return buffer.find(folded) != std::string::npos;
}

bool width_folds(std::string_view utf8)
{
    for (int at = 0; at < static_cast<int>(utf8.size());) {
        const Char c = next_char(utf8, at);
        if (c.folded)
            return true;
        at = c.end;
    }
    return false;
}

UnfoldedWidths::UnfoldedWidths()
    : m_previous(t_unfolded_widths)
{
    t_unfolded_widths = true;
}

UnfoldedWidths::~UnfoldedWidths()
{
    t_unfolded_widths = m_previous;
}

} // namespace store::search_tokens
