#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Parameters of Content-Type and Content-Disposition values, read from the raw header value.
namespace mail {

// The value of parameter `name` (lower case) in a raw header value such as `attachment; filename="a.txt"`.
// RFC 2231 forms (name*, name*0, name*1*, ...) are joined and their charset decoded with the mail
// decoders, so CP932 characters in ISO-2022-JP names survive; an extended form wins over a plain one. A
// plain value is returned as written (unquoted, raw 8-bit bytes read as UTF-8 when valid, else as CP932
// when valid, else ISO-8859-1; a backslash that is the second byte of a CP932 character is no escape);
// encoded words in it are left for the header decoder.
// Null when the parameter is absent.
std::optional<QString> header_parameter(const QByteArray& raw_value, const QByteArray& name);

} // namespace mail
