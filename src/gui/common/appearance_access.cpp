/*
 * Answers colour questions from one source, applied_settings(), which prefers the unsaved look and
 * otherwise loads the settings again. Applying a look is separate: apply_stylesheet works only on
 * the settings it is given and leaves the unsaved look untouched, so the caller sets or clears
 * that itself.
 */
#include "gui/common/appearance_access.h"

#include "gui/common/ui_font.h"
#include "shell/appearance.h"
#include "shell/stylesheet.h"

#include <QApplication>
#include <QFont>

namespace gui {

namespace {

std::optional<shell::AppearanceSettings>& unsaved_look()
{
    static std::optional<shell::AppearanceSettings> look;
    return look;
}

shell::AppearanceSettings applied_settings()
{
    return unsaved_look() ? *unsaved_look() : shell::load_appearance_settings();
}

} // namespace

void set_unsaved_look(std::optional<shell::AppearanceSettings> look)
{
    unsaved_look() = std::move(look);
}

QString accent_color()
{
    return applied_settings().accent_color;
}

QString accent_text_color()
{
    return shell::accent_text_colour(applied_settings());
}

bool dark_theme()
{
    return shell::is_dark(applied_settings());
}

QString application_stylesheet(const shell::AppearanceSettings& settings)
{
    return shell::build_stylesheet(with_effective_font(settings), fixed_font_family());
}

void apply_stylesheet(const shell::AppearanceSettings& settings)
{
    const shell::AppearanceSettings look = with_effective_font(settings);
    // Also the application font: text drawn outside the style sheet's reach (painters, tool tips) uses it.
    QFont font = QApplication::font();
    // Only the family changes; size and weight stay those of the current application font.
    font.setFamily(look.font_family);
    QApplication::setFont(font);
    // Takes the settings as passed in, since application_stylesheet resolves the effective font
    // itself.
    qApp->setStyleSheet(application_stylesheet(settings));
}

QString muted_grey()
{
    return shell::muted_text_colour(dark_theme());
}

} // namespace gui
