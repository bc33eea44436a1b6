#pragma once

#include "mail/imap_tokenizer.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace mail {

// What the client reads out of a server's responses, each kind from the tokens of one response (see
// parse_response in imap_tokenizer.h). Every parser returns an empty optional for a response of another
// kind and for one of its kind that breaks the grammar: a caller can pass any response to any parser,
// and nothing read from a malformed response is half-filled. The parsers never throw and index no token
// they have not checked for.

// Capability atoms in upper case ("IMAP4REV1", "STARTTLS", "AUTH=PLAIN"), whatever case the server used.
using Capabilities = QSet<QByteArray>;

// The items of one untagged "* n FETCH (...)" response that the receiver asks for. Items may come in any
// order; other items (FLAGS, INTERNALDATE, MODSEQ, other sections) are checked for a value and passed over.
struct FetchItems
{
    quint64 sequence = 0; // the message sequence number, never used to match a command
    std::optional<quint64> uid;
    // RFC822.SIZE, capped far above any real message so that sums of sizes in flight cannot overflow.
    std::optional<qint64> size;
    // BODY[HEADER] or RFC822.HEADER, and BODY[] (any origin) or RFC822. NIL, which Dovecot sends for a
    // message expunged since the search, leaves them empty like an item not sent.
    std::optional<QByteArray> header;
    std::optional<QByteArray> whole;

    friend bool operator==(const FetchItems&, const FetchItems&) = default;
};

std::optional<FetchItems> parse_fetch(const ImapResponse& response);

// The numbers of an untagged "* SEARCH n ..." response, in the server's order (after UID SEARCH they are
// UIDs); empty when nothing matched.
std::optional<std::vector<quint64>> parse_search(const ImapResponse& response);

// The message count of an untagged "* n EXISTS" response (0 for an empty mailbox). A server announces
// new mail this way, in the answer to a command or unasked while IDLE runs.
std::optional<quint64> parse_exists(const ImapResponse& response);

// The sequence number of an untagged "* n EXPUNGE" response: one message fewer in the mailbox.
std::optional<quint64> parse_expunge(const ImapResponse& response);

// The [code] of a status response. UIDVALIDITY and UIDNEXT carry a number, CAPABILITY a list of atoms;
// every other code is kept by its name only.
struct ResponseCode
{
    enum class Kind { UidValidity, UidNext, Capability, Other };
    Kind kind = Kind::Other;
    QByteArray name; // upper case: "UIDVALIDITY", "READ-ONLY", "PERMANENTFLAGS", ...
    quint64 number = 0;
    Capabilities capabilities;

    friend bool operator==(const ResponseCode&, const ResponseCode&) = default;
};

// Empty when the response has no code, and when a code named UIDVALIDITY, UIDNEXT or CAPABILITY lacks
// its argument or has another kind of one.
std::optional<ResponseCode> parse_code(const ImapResponse& response);

enum class ResponseStatus { Ok, No, Bad, Preauth, Bye };

// A status response: tagged OK, NO or BAD, or untagged OK, NO, BAD, PREAUTH or BYE (PREAUTH and BYE are
// never tagged), with its code when one could be read and its human-readable text.
struct StatusResponse
{
    QByteArray tag; // empty for an untagged response
    ResponseStatus status = ResponseStatus::Ok;
    std::optional<ResponseCode> code;
    QString text;

    bool is_untagged() const { return tag.isEmpty(); }
    friend bool operator==(const StatusResponse&, const StatusResponse&) = default;
};

std::optional<StatusResponse> parse_status(const ImapResponse& response);

// One untagged "* LIST (attributes) delimiter name" response (RFC 3501, with the special-use attributes
// of RFC 6154 among the attributes). The name is kept as the server sent it (modified UTF-7, or UTF-8
// from a server that sends it so), which is what selecting the mailbox needs.
struct ListEntry
{
    QSet<QByteArray> attributes; // upper case with their backslash: "\\NOSELECT", "\\JUNK"
    QByteArray delimiter;        // empty for NIL
    QByteArray name;

    friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

std::optional<ListEntry> parse_list(const ImapResponse& response);

// True for an OK status response, tagged or untagged: the success of a command's tagged answer.
bool is_ok(const ImapResponse& response);

// The capabilities a response announces: an untagged "* CAPABILITY ..." line, or a [CAPABILITY ...] code
// in a greeting or a tagged answer. Empty when it announces none.
std::optional<Capabilities> parse_capabilities(const ImapResponse& response);

} // namespace mail
