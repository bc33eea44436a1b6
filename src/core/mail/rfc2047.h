#pragma once

#include <QByteArray>
#include <QString>

// Decoding of header values: RFC 2047 encoded words and raw 8-bit values. Stateless; any thread may call.
namespace mail {

// Turns a header value as it stands in the message (the bytes after the colon, folding kept) into the
// form the decoder takes: leading spaces and tabs and the final line break removed.
QByteArray header_value_from_raw(const QByteArray& raw);

// Text of a value that holds bytes outside ASCII: UTF-8 when the bytes are valid UTF-8 (RFC 6532 mail),
// otherwise ISO-8859-1, one character per byte.
QString decode_8bit_header(const QByteArray& value);

// Decodes one header value. A value with bytes outside ASCII is read whole by decode_8bit_header and its
// encoded words are left as written. A value without encoded words is returned as it stands, line breaks
// of folding included (7-bit ISO-2022-JP text without a label is read as such). Otherwise the value is
// unfolded (each line break goes, the white space after it stays; a break with none after it reads as
// one space) and encoded words are decoded; white space that stands between two of them is dropped, and
// pieces of one charset in a row are decoded together, so a multi-byte character split across two words
// survives. Never throws; unknown charsets are read as UTF-8.
QString decode_header_value(const QByteArray& value);

} // namespace mail
