/*
 * Reads typed values out of the tokens of one response, without looking at its raw bytes. The
 * parsers keep no state between calls, so they can be called in any order. Each checks the fixed
 * opening tokens first, then walks the rest by index, and returns nothing as soon as a token has
 * the wrong kind. Fetch items go through a small chain of helpers that share one index, while the
 * status and capability parsers build on parse_code.
 */
#include "mail/imap_responses.h"

#include <QByteArrayList>
#include <algorithm>

namespace mail {

namespace {

using Kind = Token::Kind;

// A token that can stand as the value of a fetch item: a single token or the "(" of a list.
bool is_value(const Token& token)
{
    // Closing and bracket tokens are refused, so an item name with no value, as in "(UID)", fails
    // the whole fetch instead of taking the ")" as its value.
    switch (token.kind) {
    case Kind::Atom:
    case Kind::Number:
    case Kind::Quoted:
    case Kind::Literal:
    case Kind::Nil:
    case Kind::LParen:
        return true;
    default:
        return false;
    }
}

// Index just past the value starting at i: one token, or a whole parenthesised list.
std::size_t skip_value(const std::vector<Token>& t, std::size_t i)
{
    if (i >= t.size() || t[i].kind != Kind::LParen)
        return i + 1;
    // For "( a ( b ) c )" the depth runs 1, 2, 1, 0, and the index after the last ")" is returned.
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (t[i].kind == Kind::LParen)
            ++depth;
        else if (t[i].kind == Kind::RParen && --depth == 0)
            return i + 1;
    }
    // The list never closed: i equals t.size() here, which ends the loop in parse_fetch and fails
    // its final check.
    return i;
}

// The section of a fetch item from the "[" at i to its "]": the texts of the tokens between, upper case
// and joined by spaces, a list's parentheses included ("", "HEADER", "HEADER.FIELDS ( FROM )"); i is
// left just past the "]". Empty when no "]" follows.
std::optional<QByteArray> read_section(const std::vector<Token>& t, std::size_t& i)
{
    QByteArrayList parts;
    for (++i; i < t.size(); ++i) {
        const Token& part = t[i];
        if (part.kind == Kind::RBracket) {
            ++i;
            return parts.join(' ').toUpper();
        }
        // Parenthesis tokens carry no text, so they are written back by hand; otherwise they would
        // join as empty parts.
        parts << (part.kind == Kind::LParen   ? QByteArray("(")
                  : part.kind == Kind::RParen ? QByteArray(")")
                                              : part.text);
    }
    return std::nullopt;
}

// Files one item's value; false when an item the receiver reads has a value of the wrong kind.
bool read_item(FetchItems& items, const QByteArray& name, const std::optional<QByteArray>& section,
               const Token& value)
{
    // A present but empty section (BODY[]) differs from no section at all: a bare BODY matches
    // neither flag and is passed over, as is BODY[TEXT].
    const bool header = section ? name == "BODY" && *section == "HEADER" : name == "RFC822.HEADER";
    const bool whole = section ? name == "BODY" && section->isEmpty() : name == "RFC822";
    if (!section && (name == "UID" || name == "RFC822.SIZE")) {
        if (value.kind != Kind::Number)
            return false;
        // The cap is applied while the number is still unsigned. A size of 2^64 - 1 becomes 2^48,
        // where a direct cast would give a negative size.
        if (name == "UID")
            items.uid = value.number;
        else
            items.size = static_cast<qint64>(std::min<quint64>(value.number, quint64(1) << 48));
    } else if (header || whole) {
        // Still a well-formed item, so the fetch goes on with the field left unset.
        if (value.kind == Kind::Nil)
            return true;
        if (value.kind != Kind::Quoted && value.kind != Kind::Literal)
            return false;
        (header ? items.header : items.whole) = value.text;
    }
    return true;
}

// The atoms of t from `from` on, upper case; empty when there are none or a token is not an atom.
std::optional<Capabilities> capability_atoms(const std::vector<Token>& t, std::size_t from)
{
    Capabilities atoms;
    for (std::size_t i = from; i < t.size(); ++i) {
        // One token of another kind discards the atoms gathered so far, so a caller never sees a
        // partial set.
        if (t[i].kind != Kind::Atom)
            return std::nullopt;
        atoms.insert(t[i].text.toUpper());
    }
    if (atoms.isEmpty())
        return std::nullopt;
    return atoms;
}

// Compares exactly, so the caller must pass the word in upper case, as ImapResponse::status()
// returns it.
std::optional<ResponseStatus> status_of(const QByteArray& upper)
{
    if (upper == "OK")
        return ResponseStatus::Ok;
    if (upper == "NO")
        return ResponseStatus::No;
    if (upper == "BAD")
        return ResponseStatus::Bad;
    if (upper == "PREAUTH")
        return ResponseStatus::Preauth;
    if (upper == "BYE")
        return ResponseStatus::Bye;
    return std::nullopt;
}

} // namespace

std::optional<FetchItems> parse_fetch(const ImapResponse& response)
{
    const std::vector<Token>& t = response.tokens;
    // Five tokens are the shortest form, "* 1 FETCH ( )", which gives a result with only the
    // sequence set. The size test must stay first, as it guards the indexing after it.
    if (t.size() < 5 || t[0].kind != Kind::Star || t[1].kind != Kind::Number || !t[2].is_atom("FETCH") ||
        t[3].kind != Kind::LParen)
        return std::nullopt;
    FetchItems items;
    items.sequence = t[1].number;
    std::size_t i = 4;
    // Each round starts on an item name and ends just past its value. For "* 1 FETCH (UID 7)", i
    // goes from 4 (UID) to 5 (the value) to 6, the ")" that is the last of 7 tokens.
    while (i < t.size() && t[i].kind != Kind::RParen) {
        if (t[i].kind != Kind::Atom)
            return std::nullopt;
        const QByteArray name = t[i].text.toUpper();
        std::optional<QByteArray> section;
        if (++i < t.size() && t[i].kind == Kind::LBracket) {
            section = read_section(t, i);
            if (!section)
                return std::nullopt;
            if (i < t.size() && t[i].kind == Kind::Atom && t[i].text.startsWith('<'))
                ++i; // the origin of a partial fetch, BODY[]<0>
        }
        // The order matters: the bounds test protects t[i], and read_item stores only after the
        // kind is known to be a value. For a list it sees just the "(".
        if (i >= t.size() || !is_value(t[i]) || !read_item(items, name, section, t[i]))
            return std::nullopt;
        i = skip_value(t, i);
    }
    if (i + 1 != t.size())
        return std::nullopt; // the list is not closed, or something follows it
    return items;
}

std::optional<std::vector<quint64>> parse_search(const ImapResponse& response)
{
    const std::vector<Token>& t = response.tokens;
    if (t.size() < 2 || t[0].kind != Kind::Star || !t[1].is_atom("SEARCH"))
        return std::nullopt;
    std::vector<quint64> numbers;
    for (std::size_t i = 2; i < t.size(); ++i) {
        // Message numbers and UIDs start at 1, so a 0 rejects the whole answer. A bare "* SEARCH"
        // skips the loop and returns an empty vector, which is distinct from no result.
        if (t[i].kind != Kind::Number || t[i].number == 0)
            return std::nullopt;
        numbers.push_back(t[i].number);
    }
    return numbers;
}

std::optional<quint64> parse_exists(const ImapResponse& response)
{
    const std::vector<Token>& t = response.tokens;
    // Zero is allowed here, unlike in parse_expunge, because it is a count and not a message
    // number.
    if (t.size() != 3 || t[0].kind != Kind::Star || t[1].kind != Kind::Number || !t[2].is_atom("EXISTS"))
        return std::nullopt;
    return t[1].number;
}

std::optional<quint64> parse_expunge(const ImapResponse& response)
{
    const std::vector<Token>& t = response.tokens;
    if (t.size() != 3 || t[0].kind != Kind::Star || t[1].kind != Kind::Number || t[1].number == 0 ||
        !t[2].is_atom("EXPUNGE"))
        return std::nullopt;
    return t[1].number;
}

std::optional<ListEntry> parse_list(const ImapResponse& response)
{
    const std::vector<Token>& t = response.tokens;
    if (t.size() < 3 || t[0].kind != Kind::Star || !t[1].is_atom("LIST") || t[2].kind != Kind::LParen)
        return std::nullopt;
    ListEntry entry;
    std::size_t i = 3;
    // If the attribute list is never closed, i stops at t.size() and the length check below
    // refuses the response.
    for (; i < t.size() && t[i].kind != Kind::RParen; ++i) {
        if (t[i].kind != Kind::Atom)
            return std::nullopt;
        entry.attributes.insert(t[i].text.toUpper());
    }
    // ")", the delimiter, the name; a LIST-EXTENDED answer may add its extended data after them.
    if (i + 2 >= t.size())
        return std::nullopt;
    const Token& delimiter = t[i + 1];
    const Token& name = t[i + 2];
    if (delimiter.kind == Kind::Quoted)
        entry.delimiter = delimiter.text;
    else if (delimiter.kind != Kind::Nil)
        return std::nullopt;
    // A mailbox called 2024 arrives as a Number token, which is_string() does not cover; its
    // digits are still in text.
    if (name.kind != Kind::Number && !name.is_string())
        return std::nullopt;
    entry.name = name.text;
    return entry;
}

std::optional<ResponseCode> parse_code(const ImapResponse& response)
{
    const std::vector<Token> t = response.code();
    if (t.empty() || t[0].kind != Kind::Atom)
        return std::nullopt;
    ResponseCode code;
    code.name = t[0].text.toUpper();
    if (code.name == "UIDVALIDITY" || code.name == "UIDNEXT") {
        // Exactly one argument is accepted, and zero is refused, so number is nonzero whenever
        // kind is UidValidity or UidNext.
        if (t.size() != 2 || t[1].kind != Kind::Number || t[1].number == 0)
            return std::nullopt;
        code.kind =
            code.name == "UIDVALIDITY" ? ResponseCode::Kind::UidValidity : ResponseCode::Kind::UidNext;
        code.number = t[1].number;
    } else if (code.name == "CAPABILITY") {
        std::optional<Capabilities> atoms = capability_atoms(t, 1);
        if (!atoms)
            return std::nullopt;
        code.kind = ResponseCode::Kind::Capability;
        code.capabilities = std::move(*atoms);
    }
    // Other codes arrive here with kind Other, and their arguments are dropped unchecked.
    return code;
}

std::optional<StatusResponse> parse_status(const ImapResponse& response)
{
    const std::optional<ResponseStatus> status = status_of(response.status());
    if (!status)
        return std::nullopt;
    StatusResponse parsed;
    parsed.tag = response.tag();
    parsed.status = *status;
    if (!parsed.is_untagged() && (*status == ResponseStatus::Preauth || *status == ResponseStatus::Bye))
        return std::nullopt;
    // A code that cannot be read does not spoil the status: "OK [UIDNEXT 0]" still parses as Ok,
    // with code left empty.
    parsed.code = parse_code(response);
    parsed.text = response.text();
    return parsed;
}

bool is_ok(const ImapResponse& response)
{
    const std::optional<StatusResponse> status = parse_status(response);
    // PREAUTH does not count as OK here, so a caller that accepts such a greeting has to test for
    // it separately.
    return status && status->status == ResponseStatus::Ok;
}

std::optional<Capabilities> parse_capabilities(const ImapResponse& response)
{
    const std::vector<Token>& t = response.tokens;
    // Indexing from 2 skips the "*" and the keyword. A malformed line of this form returns empty
    // at once, without trying the response code.
    if (response.is_untagged() && t.size() >= 2 && t[1].is_atom("CAPABILITY"))
        return capability_atoms(t, 2);
    const std::optional<ResponseCode> code = parse_code(response);
    if (code && code->kind == ResponseCode::Kind::Capability)
        return code->capabilities;
    return std::nullopt;
}

} // namespace mail
