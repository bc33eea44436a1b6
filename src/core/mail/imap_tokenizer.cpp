/*
 * Turns one complete server response into a flat list of tokens, and answers questions about its
 * tag, status, code and text from that list. A single cursor moves forward through the bytes,
 * while a stack of open parentheses and brackets checks nesting and tells the atom reader where it
 * stands. Status responses and "+" lines leave the token grammar early, because the rest of them
 * is free text. Input that doesn't fit the grammar throws ImapParseError with the byte offset. The
 * response queries look only at token positions, so they rely on the order in which the tokenizer
 * appends.
 */
#include "mail/imap_tokenizer.h"

#include <limits>

namespace mail {

namespace {

// "[" is an atom byte: keywords such as "foo[1" are atoms. It opens a bracket only after a fetch item
// that takes a section and at the start of a response code.
bool is_atom_byte(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // rejected as control characters. As it stands they are atom bytes, and so are "\", "*" and
    // "}", which makes a flag such as \Seen one atom.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f)
        return false;
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '"':
    case ']':
        return false;
    default:
        return true;
    }
}

bool all_digits(const QByteArray& text)
{
    // Empty text is not a number, although the loop alone would let it pass.
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.isEmpty();
}

bool is_status_word(const QByteArray& upper)
{
    return upper == "OK" || upper == "NO" || upper == "BAD" || upper == "PREAUTH" || upper == "BYE";
}

// Fetch items written with a section in brackets: BODY[HEADER], BINARY[1], BINARY.SIZE[1].
bool takes_section(const QByteArray& name)
{
    const QByteArray upper = name.toUpper();
    return upper == "BODY" || upper == "BODY.PEEK" || upper == "BINARY" || upper == "BINARY.PEEK" ||
           upper == "BINARY.SIZE";
}

// One pass over a response. The member functions read from m_pos on and append to m_tokens.
class Tokenizer
{
public:
    // Holds a reference, so the response must outlive the tokenizer. run() moves the tokens out
    // and can be used once per object.
    explicit Tokenizer(const QByteArray& response)
        : m_in(response)
    {
    }

    std::vector<Token> run()
    {
        first_token();
        if (m_tokens.front().kind == Token::Kind::Plus) {
            text_to_end();
            return std::move(m_tokens);
        }
        bool status_checked = false;
        while (!at_end_of_line()) {
            next_token();
            // The second token decides the grammar: "* 12 EXISTS" goes on as tokens, "* OK it's
            // (fine" must not, since its words may hold unbalanced parentheses or quotes. The size
            // is exactly 2 here because an atom adds its "[" as an extra token only once four
            // tokens are present.
            if (!status_checked && m_tokens.size() == 2) {
                status_checked = true;
                if (m_tokens[1].kind == Token::Kind::Atom && is_status_word(m_tokens[1].text.toUpper())) {
                    status_rest();
                    return std::move(m_tokens);
                }
            }
        }
        end_of_line();
        return std::move(m_tokens);
    }

private:
    [[noreturn]] void fail(const char* what, qsizetype offset) const
    {
        throw ImapParseError(QString::fromLatin1(what), offset, m_in);
    }

    void skip_spaces()
    {
        while (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
    }

    // Also moves past spaces, so next_token() starts on a byte that exists and is neither a space
    // nor CR. Spaces are therefore optional between tokens and may repeat: "( a )" and "(a)" give
    // the same tokens.
    bool at_end_of_line()
    {
        skip_spaces();
        if (m_pos >= m_in.size())
            fail("response does not end with CRLF", m_pos);
        return m_in[m_pos] == '\r';
    }

    // The final CRLF: every list closed and nothing after it.
    void end_of_line()
    {
        if (!m_open.empty())
            fail("unclosed parenthesis or bracket", m_pos);
        if (m_pos + 1 >= m_in.size() || m_in[m_pos + 1] != '\n')
            fail("CR without LF", m_pos);
        if (m_pos + 2 != m_in.size())
            fail("bytes after the end of the response", m_pos + 2);
    }

    void first_token()
    {
        skip_spaces();
        // "*" and "+" are markers only when a space or CR follows; "+OK" is read as an ordinary
        // atom and so becomes the tag.
        if (m_pos + 1 < m_in.size() && (m_in[m_pos] == '*' || m_in[m_pos] == '+') &&
            (m_in[m_pos + 1] == ' ' || m_in[m_pos + 1] == '\r')) {
            Token t;
            t.kind = m_in[m_pos] == '*' ? Token::Kind::Star : Token::Kind::Plus;
            m_tokens.push_back(t);
            ++m_pos;
            return;
        }
        if (m_pos >= m_in.size() || !is_atom_byte(m_in[m_pos]))
            fail("response does not begin with a tag, \"*\" or \"+\"", m_pos);
        atom();
    }

    void next_token()
    {
        const char c = m_in[m_pos];
        switch (c) {
        case '(':
            m_open.push_back(c);
            m_tokens.push_back(Token{Token::Kind::LParen, {}, 0});
            ++m_pos;
            return;
        case ')':
        case ']':
            // The innermost open character must be the partner, so "([)]" style crossings fail
            // even when the counts match.
            if (m_open.empty() || m_open.back() != (c == ')' ? '(' : '['))
                fail("unbalanced closing parenthesis or bracket", m_pos);
            m_open.pop_back();
            m_tokens.push_back(Token{c == ')' ? Token::Kind::RParen : Token::Kind::RBracket, {}, 0});
            ++m_pos;
            return;
        case '"':
            quoted();
            return;
        case '{':
            literal();
            return;
        default:
            // Reached by a tab, a bare LF, NUL and DEL among others; a space or CR was already
            // handled by at_end_of_line().
            if (!is_atom_byte(c))
                fail("control character outside a string", m_pos);
            atom();
        }
    }

    void open_bracket()
    {
        m_open.push_back('[');
        m_tokens.push_back(Token{Token::Kind::LBracket, {}, 0});
        ++m_pos;
    }

    // Directly inside the list of a "* n FETCH (...)" response, where the fetch item names stand.
    bool in_fetch_items() const
    {
        // Exactly one open parenthesis means the top level of the list. In "* 3 FETCH (FLAGS
        // (BODY[1) BODY[1] NIL)" the first "BODY[1" sits at depth two and stays one atom, while
        // the second splits into BODY, "[", 1 and "]".
        return m_open.size() == 1 && m_open.front() == '(' && m_tokens.size() >= 4 &&
               m_tokens[0].kind == Token::Kind::Star && m_tokens[1].kind == Token::Kind::Number &&
               m_tokens[2].is_atom("FETCH") && m_tokens[3].kind == Token::Kind::LParen;
    }

    // An atom up to the next special byte; a fetch item that takes a section ends at its "[", which
    // then opens the section.
    void atom()
    {
        const qsizetype start = m_pos;
        bool section = false;
        while (m_pos < m_in.size() && is_atom_byte(m_in[m_pos])) {
            // Tested at each "[" with the text read so far, so "foo[1" runs on as one atom even
            // among the fetch items.
            if (m_in[m_pos] == '[' && in_fetch_items() && takes_section(m_in.mid(start, m_pos - start))) {
                section = true;
                break;
            }
            ++m_pos;
        }
        Token t;
        t.text = m_in.mid(start, m_pos - start);
        bool ok = false;
        // Digits that overflow 64 bits leave ok false, so 18446744073709551616 keeps the token's
        // default kind with its digits in text. A Number keeps its text too, which tag() needs for
        // a tag made of digits.
        const quint64 value = all_digits(t.text) ? t.text.toULongLong(&ok) : 0;
        if (ok) {
            t.kind = Token::Kind::Number;
            t.number = value;
        } else if (t.text.compare("NIL", Qt::CaseInsensitive) == 0) {
            t.kind = Token::Kind::Nil;
            t.text.clear();
        }
        m_tokens.push_back(std::move(t));
        if (section)
            open_bracket();
    }

    void quoted()
    {
        // Errors about a missing closing quote report the position of the opening one.
        const qsizetype start = m_pos++;
        Token t{Token::Kind::Quoted, {}, 0};
        while (true) {
            if (m_pos >= m_in.size())
                fail("unterminated quoted string", start);
            const char c = m_in[m_pos];
            if (c == '"')
                break;
            if (c == '\r' || c == '\n' || c == '\0')
                fail("line break or NUL inside a quoted string", m_pos);
            if (c == '\\') {
                if (m_pos + 1 >= m_in.size() || (m_in[m_pos + 1] != '"' && m_in[m_pos + 1] != '\\'))
                    fail("bad escape in a quoted string", m_pos);
                ++m_pos;
            }
            t.text.append(m_in[m_pos]);
            ++m_pos;
        }
        ++m_pos;
        m_tokens.push_back(std::move(t));
    }

    void literal()
    {
        const qsizetype start = m_pos++;
        quint64 size = 0;
        qsizetype digits = 0;
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            const quint64 digit = static_cast<quint64>(m_in[m_pos] - '0');
            // Checks before multiplying, so the sum cannot wrap: with size 1844674407370955161 a
            // further digit 5 just reaches the 64-bit maximum and passes, while 6 is refused.
            if (size > (std::numeric_limits<quint64>::max() - digit) / 10)
                fail("literal size too large", start);
            size = size * 10 + digit;
            ++digits;
            ++m_pos;
        }
        if (digits == 0 || m_pos + 2 >= m_in.size() || m_in[m_pos] != '}' || m_in[m_pos + 1] != '\r' ||
            m_in[m_pos + 2] != '\n')
            fail("malformed literal size", start);
        m_pos += 3;
        // m_pos is at most the input size here, so the difference is not negative, and a size that
        // passes fits qsizetype in the casts below. The bytes are then taken by count: "{5}" CRLF
        // "a" CRLF "bc" is one literal, and "{0}" gives an empty one.
        if (size > static_cast<quint64>(m_in.size() - m_pos))
            fail("literal shorter than its size", start);
        m_tokens.push_back(Token{Token::Kind::Literal, m_in.mid(m_pos, static_cast<qsizetype>(size)), 0});
        m_pos += static_cast<qsizetype>(size);
    }

    // After OK/NO/BAD/PREAUTH/BYE: an optional [code], then free text up to CRLF.
    void status_rest()
    {
        // m_open is empty on entry, so the loop below ends exactly when the code's own bracket
        // closes. Lists and strings inside the code are tokenized as usual: "[BADCHARSET (UTF-8)]
        // no" yields the bracketed tokens and then the text "no".
        skip_spaces();
        if (m_pos < m_in.size() && m_in[m_pos] == '[') {
            open_bracket();
            while (!m_open.empty()) {
                if (at_end_of_line())
                    fail("unclosed response code", m_pos);
                next_token();
            }
        }
        text_to_end();
    }

    void text_to_end()
    {
        skip_spaces();
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && m_in[m_pos] != '\r' && m_in[m_pos] != '\n') {
            if (m_in[m_pos] == '\0')
                fail("NUL in response text", m_pos);
            ++m_pos;
        }
        if (m_pos >= m_in.size())
            fail("response does not end with CRLF", m_pos);
        if (m_in[m_pos] == '\n')
            fail("LF without CR", m_pos);
        // Empty text adds no token, so a bare "+" line consists of the Plus token alone.
        if (m_pos > start)
            m_tokens.push_back(Token{Token::Kind::Text, m_in.mid(start, m_pos - start), 0});
        end_of_line();
    }

    // Tokens get their own byte arrays through mid(), while offsets in errors count from the start
    // of this response.
    const QByteArray& m_in;
    qsizetype m_pos = 0;
    std::vector<Token> m_tokens;
    std::vector<char> m_open;
};

const char* kind_name(Token::Kind kind)
{
    switch (kind) {
    case Token::Kind::Atom:
        return "atom";
    case Token::Kind::Number:
        return "num";
    case Token::Kind::Quoted:
        return "quoted";
    case Token::Kind::Literal:
        return "literal";
    case Token::Kind::Nil:
        return "nil";
    case Token::Kind::Star:
        return "star";
    case Token::Kind::Plus:
        return "plus";
    case Token::Kind::LParen:
        return "lparen";
    case Token::Kind::RParen:
        return "rparen";
    case Token::Kind::LBracket:
        return "lbracket";
    case Token::Kind::RBracket:
        return "rbracket";
    case Token::Kind::Text:
        return "text";
    }
    // Reached only for a value outside the enumerators listed above.
    return "?";
}

} // namespace

bool Token::is_atom(const char* upper_case) const
{
    // The kind is compared as well, so a quoted "FETCH" does not count as the keyword.
    return kind == Kind::Atom && text.compare(upper_case, Qt::CaseInsensitive) == 0;
}

void PrintTo(const Token& token, std::ostream* os)
{
    *os << kind_name(token.kind);
    // A number prints as num(5). Empty strings still print their quotes, as quoted(""), which
    // keeps them distinct from nil.
    if (token.kind == Token::Kind::Number)
        *os << "(" << token.number << ")";
    else if (!token.text.isEmpty() || token.kind == Token::Kind::Quoted || token.kind == Token::Kind::Literal)
        *os << "(\"" << token.text.toStdString() << "\")";
}

ImapParseError::ImapParseError(const QString& what, qsizetype offset, const QByteArray& response)
    : std::runtime_error(QStringLiteral("%1 at offset %2").arg(what).arg(offset).toStdString())
    , m_message(QStringLiteral("%1 at offset %2").arg(what).arg(offset))
    , m_offset(offset)
    , m_response(response)
{
}

std::vector<Token> tokenize_response(const QByteArray& response)
{
    return Tokenizer(response).run();
}

QByteArray ImapResponse::tag() const
{
    // Empty for untagged and continuation lines, so comparing the result with a sent tag cannot
    // match them.
    if (tokens.empty() || tokens.front().kind == Token::Kind::Star ||
        tokens.front().kind == Token::Kind::Plus)
        return {};
    return tokens.front().text;
}

QByteArray ImapResponse::status() const
{
    // Empty for data responses such as "* 12 EXISTS", whose second token is a number, and for
    // atoms that are not status words.
    if (tokens.size() < 2 || tokens[1].kind != Token::Kind::Atom)
        return {};
    const QByteArray upper = tokens[1].text.toUpper();
    return is_status_word(upper) ? upper : QByteArray();
}

QString ImapResponse::text() const
{
    // Bytes that are not valid UTF-8 come out as replacement characters; the token keeps the
    // original bytes.
    if (!tokens.empty() && tokens.back().kind == Token::Kind::Text)
        return QString::fromUtf8(tokens.back().text);
    return {};
}

std::vector<Token> ImapResponse::code() const
{
    // Returns what stands between the brackets, without them: "* OK [UIDNEXT 5] next" gives the
    // atom UIDNEXT and the number 5. A missing code and an empty "[]" both give an empty list.
    if (status().isEmpty() || tokens.size() < 3 || tokens[2].kind != Token::Kind::LBracket)
        return {};
    std::vector<Token> inside;
    int depth = 0;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // depth rises at each "[" whether or not the token is skipped, so only the outermost pair
        // is left out and ends the loop.
        if (t.kind == Token::Kind::LBracket && depth++ == 0)
            continue;
        if (t.kind == Token::Kind::RBracket && --depth == 0)
            break;
        inside.push_back(t);
    }
    return inside;
}

ImapResponse parse_response(const QByteArray& response)
{
    // Keeps the raw bytes beside the tokens; a parse error passes through to the caller and no
    // response is returned.
    return ImapResponse{response, tokenize_response(response)};
}

} // namespace mail
