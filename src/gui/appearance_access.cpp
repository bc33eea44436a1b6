/*
 * Answers accent colour and theme from the settings, loaded afresh at each call and overlaid with
 * a look not yet saved, which set_unsaved_look keeps in a function-local static; apply_stylesheet
 * uses just the settings it is given.
 */
#include "gui/appearance_access.h"

#include "shell/appearance.h"
#include "shell/stylesheet.h"

#include <QApplication>

namespace gui {

namespace {

std::optional<shell::Settings>& unsaved_look()
{
    static std::optional<shell::Settings> look;
    return look;
}

shell::Settings applied_settings()
{
    shell::Settings settings = shell::load();
    if (unsaved_look() && unsaved_look()->is_object()) {
        // Merged by top-level key: an unsaved value wins, and keys the look lacks keep their saved
        // value.
        for (const auto& [key, value] : unsaved_look()->items())
            settings[key] = value;
    }
    return settings;
}

} // namespace

void set_unsaved_look(std::optional<shell::Settings> look)
{
    unsaved_look() = std::move(look);
}

QString accent_color()
{
    return shell::colour_setting(applied_settings(), "accent_color");
}

bool dark_theme()
{
    return shell::is_dark(applied_settings());
}

void apply_stylesheet(const shell::Settings& settings)
{
    qApp->setStyleSheet(shell::build_stylesheet(settings));
}

QString muted_grey()
{
    return dark_theme() ? QStringLiteral("#666666") : QStringLiteral("#AAAAAA");
}

} // namespace gui
