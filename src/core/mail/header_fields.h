#pragma once

#include "mail/mail_message.h"

#include <QByteArray>
#include <optional>
#include <vector>

// The fields the first fetch phase needs, read straight from a header block without building a
// MIME message. The fields come out exactly as the MIME parser of the whole-message path hands them out,
// so that a header decodes the same in both phases. Stateless; any thread may call.
namespace mail {

// The first From, Subject, Date and Message-ID field of a header block (names compared without regard to
// ASCII case), each as the decoder takes it (header_value_from_raw: leading blanks and the final line break
// removed, folding kept); null when the block has no such field.
struct HeaderFields
{
    std::optional<QByteArray> from;
    std::optional<QByteArray> subject;
    std::optional<QByteArray> date;
    std::optional<QByteArray> message_id;
    // Every Authentication-Results field, topmost first, each taken like the others.
    std::vector<QByteArray> authentication_results;
};

// Reads the fields of a header block, or of a whole message up to its first empty line. The start is
// made readable first (readable_header_start). Lines end at LF (a CR before it stays in the value); a line
// beginning with a space or a tab continues the field above it. A field line is a name of printable
// ASCII other than ":" or of bytes from 0x80 on, optional blanks, and ":". Recovery from other lines
// follows the MIME parser:
// - before the first field, lines beginning with "From " or ">From " (mbox separators) are passed over;
//   a line of blanks and a colon after such a separator begins the fields as a field without a name;
//   any other line there means the block has no fields at all, and so does an empty first name;
// - after it, a line that is no field line is dropped with its continuation lines;
// - a last line without a line end that holds only a name (and blanks) means the block has no fields;
// - a value ends at its first NUL byte.
// An empty line ("" or a lone CR) ends the block; without one the block runs to the end of the bytes.
HeaderFields read_header_fields(const QByteArray& block);

// Sender, subject and date of the fields, the one decoding both fetch phases share: the sender split by
// split_sender, the Subject decoded by decode_header_value, the Date read by format_received_at. A missing
// field decodes as the empty value (so a missing Date gives the current local time).
HeaderSummary decode_header_fields(const HeaderFields& fields);

// A Message-ID value as a key: the text without its blanks and line breaks (folding), bytes taken as
// Latin-1; empty when the field is missing or blank.
QString message_id_text(const QByteArray& value);

} // namespace mail
