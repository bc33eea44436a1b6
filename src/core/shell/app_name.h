#pragma once

#include <QString>

namespace shell {

// The application's name as the user sees it: window titles, the tray, the about box and message boxes,
// and the name the platform knows it by (the data directory, the credential store's service, the
// autostart entry, the sound's application name).
inline const QString APP_NAME = QStringLiteral("ツグミポスト");

} // namespace shell
