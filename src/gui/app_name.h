/*
 * Shares the application's display name and the Windows autostart registry path.
 */
#pragma once

#include <QString>

inline const QString APP_NAME = QStringLiteral("ツグミポスト");
inline const QString AUTOSTART_KEY = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
