#include "gui/appearance_access.h"

#include "shell/appearance.h"
#include "shell/stylesheet.h"

#include <QApplication>

namespace gui {

QString accent_color()
{
    return shell::colour_setting(shell::load(), "accent_color");
}

bool dark_theme()
{
    return shell::is_dark();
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
