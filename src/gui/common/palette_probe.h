#pragma once

#include <QPalette>

// The last word on the desktop's dark setting, when the desktop itself gives none: the palette that Qt
// took from the platform.
namespace gui {

// True when the palette's window colour is dark (lightness below 128).
bool palette_is_dark(const QPalette& palette);

// Installs, as the fallback of platform::detect_system_dark(), a look at the application palette at
// each call. GUI thread only; call it before the style sheet is applied.
void install_palette_dark_probe();

} // namespace gui
