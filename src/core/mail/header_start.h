#pragma once

#include <QByteArray>

namespace mail {

// The message (or header block alone) in a form the MIME parser reads its fields from. Mail programs
// and gateways write blocks that are otherwise well formed but that the parser would take for a block
// without fields, so that the sender would be lost:
// - a UTF-8 byte-order mark before the first field is dropped;
// - leading lines that hold only white space, and spaces or tabs before the first field name, are
//   dropped (the first line cannot continue a field);
// - a message without any LF has its line ends as bare CR; each CR becomes CRLF.
// - a server that stores CRLF files and adds a CR of its own writes CR CR LF, which would hide the blank
//   line that ends the header (and so every body); a run of CRs before an LF is part of that line end and
//   becomes one CR.
// Anything else is left as it stands, and a message that needs none of this is returned unchanged
// (shared, not copied). Stateless; any thread may call.
QByteArray readable_header_start(const QByteArray& message);

} // namespace mail
