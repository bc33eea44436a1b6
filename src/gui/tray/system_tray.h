#pragma once

#include <functional>

// Whether the desktop offers a system tray now. Some desktops have none, and at a login the tray may
// appear only after the program has started, so the window asks again while it retries its tray set-up.
namespace gui {

// QSystemTrayIcon::isSystemTrayAvailable(), unless a probe is installed.
bool system_tray_available();

// Replaces the answer (tests); an empty function restores Qt's. GUI thread only.
void set_system_tray_probe(std::function<bool()> probe);

} // namespace gui
