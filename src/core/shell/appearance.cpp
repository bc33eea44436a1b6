#include "shell/appearance.h"

#include "platform/desktop_theme.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace shell {

bool is_hex_colour(const QString& text)
{
    // The length is tested first, so front() is not reached on an empty text.
    if (text.size() != 7 || text.front() != QLatin1Char('#'))
        return false;
    // isxdigit is defined only for values that fit an unsigned char, so other characters are ruled
    // out before the call.
    return std::all_of(text.begin() + 1, text.end(),
                       [](QChar c) { return c.unicode() < 128 && std::isxdigit(c.unicode()); });
}

namespace {

// at counts from the start of the given text: 1, 3 and 5 with a leading "#", 0, 2 and 4 without
// it.
int hex_pair(const QString& digits, int at)
{
    bool ok = false;
    const int value = digits.mid(at, 2).toInt(&ok, 16);
    if (!ok)
        throw std::invalid_argument("colour is not six hex digits");
    return value;
}

} // namespace

bool is_dark(const AppearanceSettings& settings)
{
    if (settings.theme == QLatin1String("dark"))
        return true;
    if (settings.theme == QLatin1String("light"))
        return false;
    return platform::detect_system_dark();
}

bool is_dark()
{
    return is_dark(load_appearance_settings());
}

QString darken(const QString& colour, double factor)
{
    QString digits = colour;
    while (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (!is_hex_colour(QLatin1Char('#') + digits))
        throw std::invalid_argument("colour is not six hex digits");
    QString result = QStringLiteral("#");
    for (int at = 0; at < 6; at += 2) {
        // With factor 0.5, "#0078D4" has the channels 0, 120 and 212, which become 0, 60 and 106
        // and give "#003c6a".
        const double scaled = std::trunc(hex_pair(digits, at) * factor);
        // NaN and out-of-range products are held within one channel.
        const int channel = std::isnan(scaled) ? 0 : int(std::clamp(scaled, 0.0, 255.0));
        result += QStringLiteral("%1").arg(channel, 2, 16, QLatin1Char('0'));
    }
    return result;
}

QString font_colour(const AppearanceSettings& settings, bool dark)
{
    return dark ? QStringLiteral("#D4D4D4") : settings.font_color;
}

int interface_font_size(const AppearanceSettings& settings)
{
    return std::min(settings.font_size, 10);
}

int body_font_size(const AppearanceSettings& settings)
{
    return settings.body_font_size;
}

namespace {

// Undoes the sRGB curve for each channel and adds the results by weight. The weights sum to 1, so
// black gives 0 and white gives 1. The index 1 + 2 * channel steps over the "#".
double relative_luminance(const QString& colour)
{
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int channel = 0; channel < 3; ++channel) {
        const double c = hex_pair(colour, 1 + 2 * channel) / 255.0;
        sum += weights[channel] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// The text backgrounds of a theme on which accent or grey text is drawn.
QStringList text_backgrounds(bool dark, std::initializer_list<const char * Palette::*> tokens)
{
    QStringList backgrounds;
    for (const char* Palette::*token : tokens)
        backgrounds.append(QLatin1String(palette(dark).*token));
    return backgrounds;
}

} // namespace

double contrast_ratio(const QString& a, const QString& b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Taking the larger over the smaller makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// colour mixed step by step toward white (lighter) or black, the first mix that reaches ratio on every
// one of backgrounds; empty when not even white or black does.
QString mixed_until(const QString& colour, const QStringList& backgrounds, bool lighter, double ratio)
{
    const int target = lighter ? 255 : 0;
    const int from[] = {hex_pair(colour, 1), hex_pair(colour, 3), hex_pair(colour, 5)};
    constexpr int STEPS = 64;
    for (int step = 0; step <= STEPS; ++step) {
        QString mixed = QStringLiteral("#");
        for (int channel : from)
            mixed += QStringLiteral("%1").arg(channel + (target - channel) * step / STEPS, 2, 16,
                                              QLatin1Char('0'));
        const bool enough =
            std::all_of(backgrounds.begin(), backgrounds.end(),
                        [&mixed, ratio](const QString& bg) { return contrast_ratio(mixed, bg) >= ratio; });
        if (enough)
            return mixed;
    }
    return QString();
}

} // namespace

QString readable_on(const QString& colour, const QStringList& backgrounds, bool lighter)
{
    const QString mixed = mixed_until(colour, backgrounds, lighter, 4.5);
    if (!mixed.isEmpty())
        return mixed;
    return lighter ? QStringLiteral("#ffffff") : QStringLiteral("#000000");
}

QString focus_colour(const AppearanceSettings& settings)
{
    const bool dark = is_dark(settings);
    QStringList backgrounds = text_backgrounds(dark, {&Palette::bg, &Palette::surface, &Palette::sel});
    backgrounds.append(settings.accent_color);
    // The accent taken lighter on the dark theme and darker on the light one keeps the ring in the
    // accent's hue; an accent in the middle of the range may need the other way.
    for (const bool lighter : {dark, !dark}) {
        const QString mixed = mixed_until(settings.accent_color, backgrounds, lighter, 3.0);
        if (!mixed.isEmpty())
            return mixed;
    }
    // No colour stands out from both a mid-tone accent and the window: the window wins, since the ring
    // around a list is drawn on it. Toward white on the dark theme, toward black on the light one, always
    // reaches it.
    backgrounds.removeLast();
    return mixed_until(settings.accent_color, backgrounds, dark, 3.0);
}

QString accent_text_colour(const AppearanceSettings& settings)
{
    const bool dark = is_dark(settings);
    return readable_on(settings.accent_color,
                       text_backgrounds(dark, {&Palette::bg, &Palette::surface, &Palette::tab_bg,
                                               &Palette::sel, &Palette::surface2, &Palette::hover}),
                       dark);
}

QString muted_text_colour(bool dark)
{
    return readable_on(QLatin1String(palette(dark).muted),
                       text_backgrounds(dark, {&Palette::bg, &Palette::surface, &Palette::menubar_bg,
                                               &Palette::tab_bg, &Palette::hover, &Palette::surface2}),
                       dark);
}

} // namespace shell
