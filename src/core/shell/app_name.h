#pragma once

#include <QString>

namespace shell {

// The application's name as the user sees it: window titles, the tray, the about box and message boxes,
// and the name the platform knows it by (the data directory, the credential store's service, the
// autostart entry, the sound's application name).
inline const QString APP_NAME = QStringLiteral("ツグミポスト");

// The freedesktop application id: the name of the installed desktop file and of the installed icon
// (data/CMakeLists.txt installs both under it).
inline const QString APP_ID = QStringLiteral("jp.tsugumipost.TsugumiPost");

} // namespace shell
