#pragma once

#include <QString>

namespace gui {

// Hands a web address to the desktop's URL handler (the user's browser). Only an absolute http or https
// URL with a host is handed on; anything else (empty, another scheme, a relative or malformed address)
// opens nothing. No shell is involved. True when the desktop accepted the address.
bool open_web_address(const QString& address);

} // namespace gui
