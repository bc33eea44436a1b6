#pragma once

#include "shell/appearance.h"

#include <QString>
#include <optional>

// The two appearance values that the main window reads for itself, read afresh from the settings at
// every call, and the look applied to the application.
namespace gui {

// Settings applied for this session that "config.json" does not hold, because saving them failed; they
// overlay the file for accent_color and dark_theme, so the window's own drawing matches the style sheet.
// Empty (the default) when the file holds what was applied.
void set_unsaved_look(std::optional<shell::Settings> look);

// "accent_color", "#0078D4" when missing or not a text.
QString accent_color();

// The accent as a text colour (unread folders): readable on the window and the sidebar's rows.
QString accent_text_color();

// True when the interface is drawn dark.
bool dark_theme();

// Rebuilds the application style sheet from the settings and applies it to every widget.
void apply_stylesheet(const shell::Settings& settings);

// The grey of muted sidebar rows: the style sheet's grey text colour of the theme, readable on the
// window and on hovered rows.
QString muted_grey();

} // namespace gui
