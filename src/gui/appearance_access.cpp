#include "gui/appearance_access.h"

#include "shell/appearance.h"

namespace gui {

QString accent_color()
{
    return shell::colour_setting(shell::load(), "accent_color");
}

bool dark_theme()
{
    return shell::is_dark();
}

QString muted_grey()
{
    return dark_theme() ? QStringLiteral("#666666") : QStringLiteral("#AAAAAA");
}

} // namespace gui
