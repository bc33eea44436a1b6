#pragma once

#include "shell/appearance.h"

#include <QString>
#include <optional>

// The two appearance values that the main window reads for itself, read afresh from the settings at
// every call, and the look applied to the application.
namespace gui {

// The look applied for this session when "config.json" does not hold it, because saving it failed; it
// stands in for the file's appearance settings in accent_color and dark_theme, so the window's own
// drawing matches the style sheet. Empty (the default) when the file holds what was applied.
void set_unsaved_look(std::optional<shell::AppearanceSettings> look);

// The accent colour, "#0078D4" when the file gives none that is usable.
QString accent_color();

// The accent as a text colour (unread folders): readable on the window and the sidebar's rows.
QString accent_text_color();

// True when the interface is drawn dark.
bool dark_theme();

// The application style sheet for the settings: the interface in its effective family
// (with_effective_font), the log in fixed_font_family.
QString application_stylesheet(const shell::AppearanceSettings& settings);

// Rebuilds the application style sheet from the settings and applies it to every widget.
void apply_stylesheet(const shell::AppearanceSettings& settings);

// The grey of muted sidebar rows: the style sheet's grey text colour of the theme, readable on the
// window and on hovered rows.
QString muted_grey();

} // namespace gui
