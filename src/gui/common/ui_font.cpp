#include "gui/common/ui_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace gui {

namespace {

const auto DEFAULT_FAMILY = QStringLiteral("Yu Gothic UI");

// Japanese UI fonts of Linux desktops, best first; each has Latin letters of its own.
const char* const JAPANESE_UI_FAMILIES[] = {
    "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", "IPAexGothic",
    "IPAPGothic",       "TakaoPGothic", "VL PGothic",
};

} // namespace

QString effective_font_family(const QString& stored)
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(stored) || stored != DEFAULT_FAMILY)
        return stored;
    for (const char* family : JAPANESE_UI_FAMILIES) {
        if (installed.contains(QLatin1String(family)))
            return QString::fromLatin1(family);
    }
    return stored;
}

shell::AppearanceSettings with_effective_font(shell::AppearanceSettings settings)
{
    settings.font_family = effective_font_family(settings.font_family);
    return settings;
}

} // namespace gui
