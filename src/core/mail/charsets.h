#pragma once

#include <QByteArray>
#include <QString>

// Text decoders chosen by the charset label that a message gives. Stateless; any thread may call.
namespace mail {

// Lower-cases and trims a label; null or empty gives "utf-8", the names that mail uses for "bytes of no
// known charset" ("unknown-8bit", "unknown", "x-unknown", "binary") give "iso-8859-1".
QString normalize_charset(const QString& charset);

// True when the decoder has a converter for the (normalised or raw) label.
bool is_known_charset(const QString& charset);

// True for 7-bit bytes that hold an ISO-2022-JP escape sequence (ESC $ B, ESC $ @ or ESC ( J).
bool looks_like_iso2022jp(const QByteArray& bytes);

// Decodes bytes in the given charset. Never throws: each byte sequence the charset cannot decode becomes
// one U+FFFD. A null or empty charset means UTF-8, except that 7-bit bytes carrying ISO-2022-JP escapes
// are read as ISO-2022-JP. An unknown charset is read as UTF-8 and a WARNING line naming it is logged, so
// one message with a strange label never stops a fetch.
// Labels are read with the superset that senders really write: the Shift_JIS family with CP932, the
// GB2312 and GBK family with GB18030, EUC-KR and KS C 5601 with Windows-949, which give no private-use
// characters either. No multibyte charset gives a C1 control (U+0080 to U+009F). UTF-16 without a byte-order
// mark is little-endian unless its zero bytes show big-endian ASCII.
QString decode_str(const QByteArray& bytes, const QString& charset);

// A value that is already text is returned unchanged.
inline QString decode_str(const QString& text)
{
    return text;
}

} // namespace mail
