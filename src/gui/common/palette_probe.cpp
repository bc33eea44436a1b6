/*
 * Judges darkness by the window colour's lightness, which runs from 0 to 255; the installed
 * fallback always gives an answer.
 */
#include "gui/common/palette_probe.h"

#include "platform/desktop_theme.h"

#include <QApplication>

namespace gui {

bool palette_is_dark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

void install_palette_dark_probe()
{
    platform::set_dark_fallback([] { return std::optional<bool>(palette_is_dark(QApplication::palette())); });
}

} // namespace gui
