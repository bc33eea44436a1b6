#pragma once

#include <QByteArray>

namespace mail {

// Lenient base64 as mail writes it, for encoded words and for body parts alike. Characters outside the
// alphabet (line breaks, junk) are skipped; a complete padding ends the data; a final group of two or
// three characters without its padding still gives its one or two bytes, so an unpadded text keeps its
// last character and an attachment its last bytes. A lone final character carries no whole byte and is
// dropped. Never fails; any thread may call.
QByteArray decode_base64(const QByteArray& text);

} // namespace mail
