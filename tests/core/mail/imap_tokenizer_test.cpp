/*
 * Checks how one complete IMAP response line becomes tokens, and how a broken one is refused.
 * Small builder functions make the expected tokens, so the tables read like the lines they
 * describe. Two tables of valid lines run through the same test, which compares the whole token
 * list; a third table holds malformed lines with the byte offset at which parsing must fail. The
 * last test goes one level higher, to parse_response, and checks the tag, status, code and text
 * taken from the tokens.
 */
#include "mail/imap_tokenizer.h"

#include <gtest/gtest.h>

using mail::Token;

namespace {

// The bytes are kept as they were sent, with no change of case: "body" and "bad" stay in lower
// case in the tables below.
Token atom(const char* text)
{
    return Token{Token::Kind::Atom, text, 0};
}
// A number token carries both its digits and its value. The digits are generated from the value,
// so this fits only input written without leading zeros.
Token num(quint64 n)
{
    return Token{Token::Kind::Number, QByteArray::number(n), n};
}
// Takes the content after the escapes are undone and without the outer quotes: the input "a \"b\"
// \\c" is expected as a "b" \c.
Token quoted(const char* text)
{
    return Token{Token::Kind::Quoted, text, 0};
}
// Takes a QByteArray and not a C string, since a literal may hold any bytes. The {n} prefix and
// its CRLF are not part of the token.
Token literal(const QByteArray& bytes)
{
    return Token{Token::Kind::Literal, bytes, 0};
}
// The free text at the end of a status or continuation line, as one token. Nothing inside it is
// parsed, so "Can't "open {5} (mailbox]" is fine in spite of its open quote and unmatched
// brackets.
Token text(const char* t)
{
    return Token{Token::Kind::Text, t, 0};
}
// Keeps no spelling, so NIL and nil give equal tokens. A longer word such as NILLY is an atom.
Token nil()
{
    return Token{Token::Kind::Nil, {}, 0};
}
Token star()
{
    return Token{Token::Kind::Star, {}, 0};
}
Token plus()
{
    return Token{Token::Kind::Plus, {}, 0};
}
Token lparen()
{
    return Token{Token::Kind::LParen, {}, 0};
}
Token rparen()
{
    return Token{Token::Kind::RParen, {}, 0};
}
Token lbracket()
{
    return Token{Token::Kind::LBracket, {}, 0};
}
Token rbracket()
{
    return Token{Token::Kind::RBracket, {}, 0};
}

struct TokenCase
{
    const char* name;
    // The whole response with its final CRLF and the literal data in place. The size in braces
    // must match the bytes: in the row with {14}, the inner "{3}" and the line breaks are all part
    // of those 14 and must not be read as syntax.
    QByteArray line;
    std::vector<Token> tokens;
};

// Lines as Dovecot, Gmail and others send them.
const TokenCase RECORDED_LINES[] = {
    {"exists", "* 12 EXISTS\r\n", {star(), num(12), atom("EXISTS")}},
    {"greeting_with_capability",
     "* OK [CAPABILITY IMAP4rev1 LITERAL+ STARTTLS AUTH=PLAIN] Dovecot (Debian) ready.\r\n",
     {star(), atom("OK"), lbracket(), atom("CAPABILITY"), atom("IMAP4rev1"), atom("LITERAL+"),
      atom("STARTTLS"), atom("AUTH=PLAIN"), rbracket(), text("Dovecot (Debian) ready.")}},
    {"header_literal",
     "* 3 FETCH (UID 42 RFC822.HEADER {9}\r\nFrom: a\r\n)\r\n",
     {star(), num(3), atom("FETCH"), lparen(), atom("UID"), num(42), atom("RFC822.HEADER"),
      literal("From: a\r\n"), rparen()}},
    {"body_section_in_brackets",
     "* 1 FETCH (UID 1 BODY[HEADER] {4}\r\nX:\r\n)\r\n",
     {star(), num(1), atom("FETCH"), lparen(), atom("UID"), num(1), atom("BODY"), lbracket(), atom("HEADER"),
      rbracket(), literal("X:\r\n"), rparen()}},
    {"empty_section_and_empty_literal",
     "* 2 FETCH (BODY[] {0}\r\n UID 7)\r\n",
     {star(), num(2), atom("FETCH"), lparen(), atom("BODY"), lbracket(), rbracket(), literal(""), atom("UID"),
      num(7), rparen()}},
    {"literal_holding_crlf_parens_and_quotes",
     "* 5 FETCH (BODY[] {14}\r\n(\"a\r\n\x01)\r\n{3}\r\n)\r\n",
     {star(), num(5), atom("FETCH"), lparen(), atom("BODY"), lbracket(), rbracket(),
      literal("(\"a\r\n\x01)\r\n{3}\r\n"), rparen()}},
    {"nil_is_not_nilly",
     "* 1 FETCH (X NIL nil NILLY)\r\n",
     {star(), num(1), atom("FETCH"), lparen(), atom("X"), nil(), nil(), atom("NILLY"), rparen()}},
    {"quoted_with_escapes",
     "* LIST () \"/\" \"a \\\"b\\\" \\\\c\"\r\n",
     {star(), atom("LIST"), lparen(), rparen(), quoted("/"), quoted("a \"b\" \\c")}},
    {"empty_quoted_and_8bit",
     "* X \"\" \"\xe8\xab\x8b\"\r\n",
     {star(), atom("X"), quoted(""), quoted("\xe8\xab\x8b")}},
    {"flags_with_backslash_and_star",
     "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Flags permitted.\r\n",
     {star(), atom("OK"), lbracket(), atom("PERMANENTFLAGS"), lparen(), atom("\\Deleted"), atom("\\Seen"),
      atom("\\*"), rparen(), rbracket(), text("Flags permitted.")}},
    {"unsolicited_flags_fetch",
     "* 4 FETCH (FLAGS (\\Seen) UID 9)\r\n",
     {star(), num(4), atom("FETCH"), lparen(), atom("FLAGS"), lparen(), atom("\\Seen"), rparen(), atom("UID"),
      num(9), rparen()}},
    {"uid_search",
     "* SEARCH 3 17 4294967295\r\n",
     {star(), atom("SEARCH"), num(3), num(17), num(4294967295ULL)}},
    {"empty_search", "* SEARCH\r\n", {star(), atom("SEARCH")}},
    {"tagged_ok_with_code",
     "A0003 OK [READ-ONLY] Examine completed (0.001 + 0.000 secs).\r\n",
     {atom("A0003"), atom("OK"), lbracket(), atom("READ-ONLY"), rbracket(),
      text("Examine completed (0.001 + 0.000 secs).")}},
    {"status_text_with_odd_characters",
     "A1 NO Can't \"open {5} (mailbox]\r\n",
     {atom("A1"), atom("NO"), text("Can't \"open {5} (mailbox]")}},
    {"lower_case_status", "a2 bad unknown command\r\n", {atom("a2"), atom("bad"), text("unknown command")}},
    {"status_without_text", "* OK\r\n", {star(), atom("OK")}},
    {"bye", "* BYE Logging out\r\n", {star(), atom("BYE"), text("Logging out")}},
    {"uidvalidity_code",
     "* OK [UIDVALIDITY 1797804186] UIDs valid\r\n",
     {star(), atom("OK"), lbracket(), atom("UIDVALIDITY"), num(1797804186ULL), rbracket(),
      text("UIDs valid")}},
    {"continuation", "+ Ready for literal data\r\n", {plus(), text("Ready for literal data")}},
    {"bare_continuation", "+\r\n", {plus()}},
    {"odd_spacing",
     "*  7   FETCH ( UID  8 )  \r\n",
     {star(), num(7), atom("FETCH"), lparen(), atom("UID"), num(8), rparen()}},
    {"number_beyond_64_bits_is_an_atom",
     "* X 18446744073709551616\r\n",
     {star(), atom("X"), atom("18446744073709551616")}},
    {"envelope_nested_lists",
     "* 1 FETCH (ENVELOPE (NIL \"s\" ((\"N\" NIL \"a\" \"b.example\")) NIL))\r\n",
     {star(), num(1), atom("FETCH"), lparen(), atom("ENVELOPE"), lparen(), nil(), quoted("s"), lparen(),
      lparen(), quoted("N"), nil(), quoted("a"), quoted("b.example"), rparen(), rparen(), nil(), rparen(),
      rparen()}},
};

// "[" is an ordinary atom character (keywords other mail programs set), except where it opens a fetch
// item's section or a response code.
const TokenCase BRACKETS_IN_ATOMS[] = {
    {"flags_keyword",
     "* FLAGS (\\Answered \\Seen foo[1 [x bar[)\r\n",
     {star(), atom("FLAGS"), lparen(), atom("\\Answered"), atom("\\Seen"), atom("foo[1"), atom("[x"),
      atom("bar["), rparen()}},
    {"permanentflags_keyword_in_response_code",
     "* OK [PERMANENTFLAGS (\\Seen foo[1 \\*)] Flags permitted.\r\n",
     {star(), atom("OK"), lbracket(), atom("PERMANENTFLAGS"), lparen(), atom("\\Seen"), atom("foo[1"),
      atom("\\*"), rparen(), rbracket(), text("Flags permitted.")}},
    {"fetch_flags_keyword_beside_a_section",
     "* 2 FETCH (UID 5 FLAGS (\\Seen foo[1) RFC822.SIZE 9 BODY[HEADER] {4}\r\nX:\r\n)\r\n",
     {star(), num(2), atom("FETCH"), lparen(), atom("UID"), num(5), atom("FLAGS"), lparen(), atom("\\Seen"),
      atom("foo[1"), rparen(), atom("RFC822.SIZE"), num(9), atom("BODY"), lbracket(), atom("HEADER"),
      rbracket(), literal("X:\r\n"), rparen()}},
    // Only an item directly in the FETCH list opens a section: a keyword spelt like one stays an atom.
    {"keyword_named_like_a_fetch_item",
     "* 3 FETCH (FLAGS (BODY[x) UID 6)\r\n",
     {star(), num(3), atom("FETCH"), lparen(), atom("FLAGS"), lparen(), atom("BODY[x"), rparen(), atom("UID"),
      num(6), rparen()}},
    {"section_with_field_list_and_origin",
     "* 4 FETCH (body[HEADER.FIELDS (FROM)]<0> {4}\r\nX:\r\n BINARY.SIZE[1] 7)\r\n",
     {star(), num(4), atom("FETCH"), lparen(), atom("body"), lbracket(), atom("HEADER.FIELDS"), lparen(),
      atom("FROM"), rparen(), rbracket(), atom("<0>"), literal("X:\r\n"), atom("BINARY.SIZE"), lbracket(),
      num(1), rbracket(), num(7), rparen()}},
    {"tag_and_text_keep_brackets",
     "A0002 OK [READ-ONLY] Flags foo[1 seen\r\n",
     {atom("A0002"), atom("OK"), lbracket(), atom("READ-ONLY"), rbracket(), text("Flags foo[1 seen")}},
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// TokenCase. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const TokenCase& row, std::ostream* os)
{
    *os << row.name;
}

// Empty on purpose: it only ties the tests to their parameter type.
class RecordedLine : public testing::TestWithParam<TokenCase>
{
};

// The full lists are compared, so an extra, missing or reordered token fails as well. Two rows
// mark limits: 4294967295 is a number, while 18446744073709551616, one more than 64 bits can hold,
// is not an error but an atom. Extra spaces between tokens leave no trace.
TEST_P(RecordedLine, tokenizes_as_recorded)
{
    EXPECT_EQ(mail::tokenize_response(GetParam().line), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Imap, RecordedLine, testing::ValuesIn(RECORDED_LINES),
                         [](const auto& row) { return std::string(row.param.name); });

// Runs the second table through the same test. The prefix must differ from the one above, because
// two instantiations of a suite can't share a name. These rows show that the meaning of "["
// depends on its place: BODY[ directly in the FETCH list opens a section, while BODY[x inside the
// FLAGS list is one atom.
INSTANTIATE_TEST_SUITE_P(BracketsInAtoms, RecordedLine, testing::ValuesIn(BRACKETS_IN_ATOMS),
                         [](const auto& row) { return std::string(row.param.name); });

struct MalformedCase
{
    const char* name;
    QByteArray line;
    // Counted in bytes from 0. It points at the first byte that can't be accepted, or at the
    // line's length when the input simply stops: "* 1 EXISTS" without CRLF fails at 10. A broken
    // literal is reported at its opening brace, so "* 1 FETCH (BODY[] {10}" with too few bytes
    // gives 18. A quote cut off by CR is reported at the CR (8), but one that runs to the end of
    // the input at its opening quote (4).
    qsizetype offset;
};

const MalformedCase MALFORMED_LINES[] = {
    {"empty", "", 0},
    {"truncated_without_crlf", "* 1 EXISTS", 10},
    {"cr_without_lf", "* 1 EXISTS\r", 10},
    {"bare_lf", "* 1 EXISTS\n", 10},
    {"bytes_after_crlf", "* 1 EXISTS\r\n* 2", 12},
    {"unterminated_quote", "* X \"abc\r\n", 8},
    {"unterminated_quote_at_end", "* X \"abc", 4},
    {"bad_escape", "* X \"a\\nb\"\r\n", 6},
    {"literal_shorter_than_size", "* 1 FETCH (BODY[] {10}\r\nabc)\r\n", 18},
    {"literal_size_not_a_number", "* 1 FETCH (BODY[] {1x}\r\nabc)\r\n", 18},
    {"literal_without_crlf", "* 1 FETCH (BODY[] {3} abc)\r\n", 18},
    {"literal_size_overflows", "* X {99999999999999999999}\r\n", 4},
    {"unclosed_parenthesis", "* 1 FETCH (UID 1\r\n", 16},
    {"stray_closing_parenthesis", "* 1 FETCH UID 1)\r\n", 15},
    {"bracket_closed_by_parenthesis", "* 1 FETCH (BODY[HEADER) x)\r\n", 22},
    {"unclosed_response_code", "* OK [UIDNEXT 5\r\n", 15},
    {"control_character", "* 1 \x01X\r\n", 4},
    {"no_tag", " \r\n", 1},
    {"text_with_bare_lf", "* OK hello\nworld\r\n", 10},
    {"closing_bracket_is_never_an_atom_character", "* FLAGS (foo]1)\r\n", 12},
};

void PrintTo(const MalformedCase& row, std::ostream* os)
{
    *os << row.name;
}

class MalformedLine : public testing::TestWithParam<MalformedCase>
{
};

// Only ImapParseError is caught, so any other exception fails the test too.
TEST_P(MalformedLine, fails_at_offset)
{
    try {
        mail::tokenize_response(GetParam().line);
        // FAIL leaves the test at once; reaching it means that a malformed line was accepted.
        FAIL() << "no parse error";
    } catch (const mail::ImapParseError& e) {
        EXPECT_EQ(e.offset(), GetParam().offset) << e.what();
        // The error carries the complete line along with the offset, so the offset can be read
        // against it.
        EXPECT_EQ(e.response(), GetParam().line);
    }
}

INSTANTIATE_TEST_SUITE_P(Imap, MalformedLine, testing::ValuesIn(MALFORMED_LINES),
                         [](const auto& row) { return std::string(row.param.name); });

// code() gives the tokens between the brackets, without the brackets themselves. For an untagged
// response tag() is empty and not "*", which lets a caller tell command answers from the rest by
// that alone. FETCH is no status word, so status() is empty there.
TEST(ImapResponse, exposes_tag_status_code_and_text)
{
    const auto tagged = mail::parse_response("A0007 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    EXPECT_EQ(tagged.tag(), "A0007");
    EXPECT_EQ(tagged.status(), "NO");
    EXPECT_EQ(tagged.code(), (std::vector<Token>{atom("AUTHENTICATIONFAILED")}));
    EXPECT_EQ(tagged.text(), QStringLiteral("Authentication failed."));
    EXPECT_FALSE(tagged.is_untagged());

    const auto fetch = mail::parse_response("* 1 FETCH (UID 3)\r\n");
    EXPECT_TRUE(fetch.is_untagged());
    EXPECT_EQ(fetch.tag(), QByteArray());
    EXPECT_EQ(fetch.status(), QByteArray());
    EXPECT_TRUE(fetch.code().empty());

    // text() decodes the bytes as UTF-8: these twelve bytes become four characters.
    const auto utf8 = mail::parse_response("* BYE \xe3\x81\x95\xe3\x82\x88\xe3\x81\xaa\xe3\x82\x89\r\n");
    EXPECT_EQ(utf8.status(), "BYE");
    EXPECT_EQ(utf8.text(), QStringLiteral("さよなら"));
}

} // namespace
