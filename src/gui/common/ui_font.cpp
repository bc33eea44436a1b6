#include "gui/common/ui_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>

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

QString fixed_font_family()
{
#ifdef Q_OS_WIN
    const QString courier = QStringLiteral("Courier New");
    const QFont wanted = QFontDatabase::hasFamily(courier)
                             ? QFont(courier)
                             : QFontDatabase::systemFont(QFontDatabase::FixedFont);
#else
    const QFont wanted = QFontDatabase::systemFont(QFontDatabase::FixedFont);
#endif
    const QFontInfo resolved(wanted);
    if (resolved.fixedPitch())
        return resolved.family();
    const QStringList families = QFontDatabase::families();
    // The database also lists the generic "Monospace" as fixed-pitch, whatever it resolves to; a family
    // counts only when the font it gives is fixed-pitch too.
    const auto fixed = std::find_if(families.begin(), families.end(), [](const QString& family) {
        return QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family) &&
               QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin) &&
               QFontInfo(QFont(family)).fixedPitch();
    });
    return fixed != families.end() ? QFontInfo(QFont(*fixed)).family() : wanted.family();
}

shell::AppearanceSettings with_effective_font(shell::AppearanceSettings settings)
{
    settings.font_family = effective_font_family(settings.font_family);
    return settings;
}

} // namespace gui
