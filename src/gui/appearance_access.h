#pragma once

#include "shell/appearance.h"

#include <QString>

// The two appearance values that the main window reads for itself, read afresh from the settings at
// every call.
namespace gui {

// "accent_color", "#0078D4" when missing or not a text.
QString accent_color();

// True when the interface is drawn dark.
bool dark_theme();

// Rebuilds the application style sheet from the settings and applies it to every widget.
void apply_stylesheet(const shell::Settings& settings);

// The grey of muted sidebar rows: "#666666" in the dark theme, "#AAAAAA" otherwise.
QString muted_grey();

} // namespace gui
