#pragma once

#include <QString>

namespace test_support {

// The bus name of the freedesktop desktop portal.
inline const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");

// True when a desktop portal runs or can be started on the session bus; it would then answer the dark
// setting before any fallback.
bool desktop_portal_reachable();

} // namespace test_support
