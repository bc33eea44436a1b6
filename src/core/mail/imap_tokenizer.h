#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace mail {

// One token of a server response. `text` holds the bytes of an atom, a number (its digits), a quoted
// string (unescaped), a literal (its bytes) or the human-readable text of a status response; the
// punctuation kinds carry no text.
struct Token
{
    enum class Kind {
        Atom,
        Number,
        Quoted,
        Literal,
        Nil,
        Star, // "*" of an untagged response
        Plus, // "+" of a continuation request
        LParen,
        RParen,
        LBracket, // "[" of a response code or a section such as BODY[HEADER]
        RBracket,
        Text, // the rest of a status response after its code, or of a continuation request
    };
    Kind kind = Kind::Atom;
    QByteArray text;
    quint64 number = 0;

    bool is_atom(const char* upper_case) const; // an atom equal to the given name, letter case ignored
    bool is_string() const { return kind == Kind::Quoted || kind == Kind::Literal || kind == Kind::Atom; }

    friend bool operator==(const Token& a, const Token& b)
    {
        return a.kind == b.kind && a.text == b.text && a.number == b.number;
    }
};

void PrintTo(const Token& token, std::ostream* os);

// A response that cannot be split into tokens. `offset` is the byte position in the response where
// the fault was found; `response` is the whole response as received.
class ImapParseError : public std::runtime_error
{
public:
    ImapParseError(const QString& what, qsizetype offset, const QByteArray& response);
    qsizetype offset() const { return m_offset; }
    QByteArray response() const { return m_response; }
    QString message() const { return m_message; }

private:
    QString m_message;
    qsizetype m_offset;
    QByteArray m_response;
};

// Splits one whole response, ending in CRLF with every literal's bytes included, into tokens.
// The first token is Star, Plus or the tag (an atom). A status response (OK, NO, BAD, PREAUTH, BYE
// after the tag or "*") yields its optional [response code] as tokens and the remaining human-readable
// text as one Text token (left out when empty); a continuation request's rest is one Text token.
// Atoms made only of digits are Numbers; NIL in any letter case is Nil. Runs of spaces are accepted.
// "[" is an atom character (a keyword such as "foo[1" is one atom) except where it opens the section of
// a fetch item (BODY[, BINARY[, BINARY.SIZE[ directly in the list of a FETCH response) or a response
// code (right after the status word); only those give LBracket tokens.
// Throws ImapParseError for an unterminated quoted string, a bad escape, a malformed or short literal,
// unbalanced parentheses or brackets, a control character, a missing CRLF, or bytes after it.
std::vector<Token> tokenize_response(const QByteArray& response);

// A tokenized response with the accessors that command handling needs.
struct ImapResponse
{
    QByteArray raw;
    std::vector<Token> tokens;

    bool is_untagged() const { return !tokens.empty() && tokens.front().kind == Token::Kind::Star; }
    bool is_continuation() const { return !tokens.empty() && tokens.front().kind == Token::Kind::Plus; }
    // The tag of a tagged response, else empty.
    QByteArray tag() const;
    // "OK", "NO", "BAD", "PREAUTH" or "BYE" (upper case) for a status response, else empty.
    QByteArray status() const;
    // The human-readable text of a status response or continuation (empty when there is none).
    QString text() const;
    // The tokens inside the response code [ ... ] of a status response, brackets left out.
    std::vector<Token> code() const;
};

ImapResponse parse_response(const QByteArray& response);

} // namespace mail
