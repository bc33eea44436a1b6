#pragma once

#include <QString>
#include <functional>
#include <optional>

// Whether the desktop is set to dark applications. The core links no GUI module, so the last source
// before "light", the application palette, is a probe that the GUI hands in.
namespace platform {

// Answers true for a dark palette, false for a light one, or nothing when it cannot tell.
using DarkProbe = std::function<std::optional<bool>()>;

// The desktop's own setting: on Windows the registry value "AppsUseLightTheme" of the current user
// (0 = dark), elsewhere the freedesktop portal's "org.freedesktop.appearance" "color-scheme"
// (1 = dark, 2 = light; 0, "no preference", is no answer). Nothing when neither answers.
// Blocks for at most PORTAL_TIMEOUT_MS per portal call; never throws.
std::optional<bool> desktop_prefers_dark();

inline constexpr int PORTAL_TIMEOUT_MS = 500;

// The desktop's setting, else the fallback probe's answer, else false. A probe that throws counts as
// no answer. Never throws.
bool detect_system_dark(const DarkProbe& fallback);

// The same with the probe installed by set_dark_fallback (none: the desktop's setting, else false).
bool detect_system_dark();

// Installs the probe used by detect_system_dark() (an empty function removes it). The GUI calls
// this once at start-up with a look at its application palette. GUI thread only.
void set_dark_fallback(DarkProbe probe);

} // namespace platform
