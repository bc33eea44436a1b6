// Feeds the input as a server's byte stream through the framer and tokenizes every whole response, as
// the connection does, then reads each tokenized response with every typed reader. The stream is fed
// twice, at once and in small uneven pieces: framing must not depend on how the bytes arrive. Only the
// documented failures are accepted: ReceiveError from the framer's bounds and ImapParseError (with an
// offset inside the response) from the tokenizer; the typed readers never throw.

#include "mail/imap_framer.h"
#include "mail/imap_responses.h"
#include "mail/imap_tokenizer.h"
#include "mail/receive_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Framed
{
    std::vector<QByteArray> responses;
    bool bound_exceeded = false;
    qsizetype left_over = 0;
};

// Piece sizes 1..17 from a small generator seeded by the input size, so that each input is cut the
// same way on every run.
Framed frame(const QByteArray& stream, bool in_pieces)
{
    Framed framed;
    mail::ImapFramer framer;
    quint32 state = quint32(stream.size()) * 2654435761u + 1;
    qsizetype at = 0;
    try {
        while (at < stream.size()) {
            qsizetype piece = stream.size() - at;
            if (in_pieces) {
                state = state * 1664525u + 1013904223u;
                piece = std::min<qsizetype>(piece, 1 + (state >> 16) % 17);
            }
            framer.feed(stream.mid(at, piece));
            at += piece;
            while (std::optional<QByteArray> response = framer.next())
                framed.responses.push_back(*response);
        }
        framed.left_over = framer.buffered();
    } catch (const mail::ReceiveError&) {
        framed.bound_exceeded = true;
    }
    return framed;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void tokenize(const QByteArray& response)
{
    try {
        const mail::ImapResponse parsed = mail::parse_response(response);
        check(!parsed.tokens.empty(), "a parsed response has at least one token");
        (void)parsed.tag();
        (void)parsed.status();
        (void)parsed.text();
        (void)parsed.code();
        (void)parsed.is_untagged();
        (void)parsed.is_continuation();
        // The typed readers take any tokens and answer with an empty optional, never a fault.
        (void)mail::parse_fetch(parsed);
        (void)mail::parse_search(parsed);
        (void)mail::parse_code(parsed);
        (void)mail::parse_status(parsed);
        (void)mail::parse_capabilities(parsed);
        (void)mail::is_ok(parsed);
    } catch (const mail::ImapParseError& e) {
        check(e.offset() >= 0 && e.offset() <= response.size(), "parse error offset inside the response");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    const Framed whole = frame(stream, false);
    const Framed pieces = frame(stream, true);
    check(whole.bound_exceeded == pieces.bound_exceeded, "same bound failure whatever the pieces");
    if (!whole.bound_exceeded) {
        check(whole.responses == pieces.responses, "same responses whatever the pieces");
        check(whole.left_over == pieces.left_over, "same incomplete rest whatever the pieces");
    }
    qsizetype total = 0;
    for (const QByteArray& response : whole.responses) {
        check(response.endsWith("\r\n"), "a framed response ends in CRLF");
        total += response.size();
        tokenize(response);
    }
    check(whole.bound_exceeded || total + whole.left_over == stream.size(), "framing loses no byte");
    // The tokenizer on its own also meets unframed input: a response cut short or run together.
    tokenize(stream);
    return 0;
}
