#pragma once

#include <QByteArray>
#include <QString>

namespace mail {

// The name of a server mailbox as a person reads it. IMAP servers send names in modified UTF-7
// (RFC 3501 5.1.3: "&" opens a run of UTF-16 in base64 with "," for "/", "-" ends it, "&-" is "&"), so
// "&j,dg0TDhMPww6w-" is 迷惑メール. A name that breaks that encoding, or that a server sent in UTF-8, is
// shown as UTF-8. The hierarchy delimiter is left as the server wrote it.
QString mailbox_display_name(const QByteArray& name);

} // namespace mail
