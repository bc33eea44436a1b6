/*
 * Loads and saves the settings as one JSON object, reads single values from it with defaults, and
 * derives the colours and sizes for drawing. load() overlays the file on DEFAULT without checking
 * member types; the typed readers check at each use and fall back key by key. The theme decision
 * comes from the settings or, failing that, from the desktop, and it selects both the palette and
 * the direction in which text colours are shifted. Those shifts rest on the contrast calculation,
 * which needs colours in the "#rrggbb" form that colour_setting checks for.
 */
#include "shell/appearance.h"

#include "platform/desktop_theme.h"
#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <string>

namespace shell {

// The JSON library turns this list of pairs into an object because each pair starts with a string.
// It is built during static initialisation, so load() and the typed readers must not run from
// another file's static initialisers.
const Settings DEFAULT = {
    {"font_family", "Yu Gothic UI"}, {"font_size", 9},
    {"body_font_size", 10},          {"font_color", "#1A1A1A"},
    {"accent_color", "#0078D4"},     {"theme", "auto"},
    {"notify_tray", true},           {"notify_sound", true},
    {"close_to_tray", true},         {"suppress_fetch_error", false},
    {"list_density", "normal"},
};

namespace {

// The value of key when its JSON type passes accept, else the default's value, else null.
template <typename Accept> const Settings& typed(const Settings& settings, const char* key, Accept accept)
{
    // The result is a reference, so the null value has to outlive the call. A reference into
    // settings lasts only as long as that object is unchanged.
    static const Settings NONE;
    if (settings.is_object()) {
        const auto found = settings.find(key);
        if (found != settings.end() && accept(*found))
            return *found;
    }
    // The default is not passed through accept, which is why the callers test the type again.
    // Reading "font_size" as text, for example, finds the number 9 here, and text_setting turns
    // that into an empty text.
    const auto fallback = DEFAULT.find(key);
    return fallback != DEFAULT.end() ? *fallback : NONE;
}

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

Settings load()
{
    Settings settings = DEFAULT;
    QFile file(config_path());
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    const QByteArray bytes = file.readAll();
    // With exceptions switched off, a syntax error gives a discarded value, which the next test
    // catches.
    const Settings parsed = Settings::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return settings;
    // Members of the wrong type are copied too. The typed readers skip them later, and a following
    // save() writes them back unchanged.
    for (const auto& [key, value] : parsed.items())
        settings[key] = value;
    return settings;
}

void save(const Settings& settings)
{
    if (!settings.is_object())
        throw SettingsError(QStringLiteral("設定を保存できません: 設定がオブジェクトではありません"));
    if (!ensure_data_dir())
        throw SettingsError(QStringLiteral("データフォルダを作成できません: %1").arg(data_dir()));
    // Invalid UTF-8 in a string is written as the replacement character; with the library's
    // default handling, dump() would throw instead.
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The data goes to a temporary file that replaces the real one only in commit(). After a
    // failed open, a short write or a failed commit the old settings file is still there.
    QSaveFile file(config_path());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw SettingsError(
            QStringLiteral("設定ファイルを保存できません: %1 (%2)").arg(config_path(), file.errorString()));
}

QString text_setting(const Settings& settings, const char* key)
{
    const Settings& value = typed(settings, key, [](const Settings& v) { return v.is_string(); });
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

int int_setting(const Settings& settings, const char* key)
{
    // An integer beyond int's range is treated as the wrong type rather than wrapped.
    const auto fits = [](const Settings& v) {
        // This case must come first, because is_number_integer() is also true for unsigned
        // numbers. 18446744073709551615 read as a signed 64-bit number would become -1 and pass
        // the range test below.
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() <= std::uint64_t(INT_MAX);
        if (v.is_number_integer())
            return v.get<std::int64_t>() >= INT_MIN && v.get<std::int64_t>() <= INT_MAX;
        // Floating-point numbers end here, so even 9.0 gives the default.
        return false;
    };
    const Settings& value = typed(settings, key, fits);
    return fits(value) ? int(value.get<std::int64_t>()) : 0;
}

bool bool_setting(const Settings& settings, const char* key)
{
    const Settings& value = typed(settings, key, [](const Settings& v) { return v.is_boolean(); });
    return value.is_boolean() && value.get<bool>();
}

QString colour_setting(const Settings& settings, const char* key)
{
    // Only the user's value is tested for the colour form. The default is merely checked to be
    // text, so key must be one whose default is a colour.
    const Settings& value = typed(settings, key, [](const Settings& v) {
        return v.is_string() && is_hex_colour(QString::fromStdString(v.get<std::string>()));
    });
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString font_family_setting(const Settings& settings)
{
    // The length counts UTF-16 units, and an accepted name is returned with its outer spaces kept.
    const auto usable = [](const QString& name) {
        if (name.trimmed().isEmpty() || name.size() > 100)
            return false;
        return std::none_of(name.begin(), name.end(), [](QChar c) {
            return c.category() == QChar::Other_Control || c == u'"' || c == u'\'' || c == u'\\' ||
                   c == u';' || c == u'{' || c == u'}';
        });
    };
    const QString name = text_setting(settings, "font_family");
    if (usable(name))
        return name;
    // text_setting has already replaced a value that is not text; this replaces text that is unfit
    // for a style sheet.
    return QString::fromStdString(DEFAULT.at("font_family").get<std::string>());
}

bool is_dark(const Settings& settings)
{
    const auto theme = settings.is_object() ? settings.find("theme") : settings.end();
    if (theme != settings.end() && theme->is_string()) {
        if (theme->get<std::string>() == "dark")
            return true;
        if (theme->get<std::string>() == "light")
            return false;
    }
    return platform::detect_system_dark();
}

bool is_dark()
{
    // This reads the file on each call, so a caller that already holds the settings should pass
    // them instead.
    return is_dark(load());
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

QString font_colour(const Settings& settings, bool dark)
{
    return dark ? QStringLiteral("#D4D4D4") : colour_setting(settings, "font_color");
}

int interface_font_size(const Settings& settings)
{
    return std::min(int_setting(settings, "font_size"), 10);
}

int body_font_size(const Settings& settings)
{
    return int_setting(settings, "body_font_size");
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

QString readable_on(const QString& colour, const QStringList& backgrounds, bool lighter)
{
    const int target = lighter ? 255 : 0;
    const int from[] = {hex_pair(colour, 1), hex_pair(colour, 3), hex_pair(colour, 5)};
    constexpr int STEPS = 64;
    QString mixed;
    // Step 0 is the colour itself, so one that is already readable changes only in letter case.
    // Step 64 is exactly white or black, and that is returned when no mix reaches 4.5 on every
    // background.
    for (int step = 0; step <= STEPS; ++step) {
        mixed = QStringLiteral("#");
        // The integer division truncates toward the starting value: at step 1, channel 120 goes to
        // 120 + 135 / 64 = 122 toward white, and to 120 - 120 / 64 = 119 toward black.
        for (int channel : from)
            mixed += QStringLiteral("%1").arg(channel + (target - channel) * step / STEPS, 2, 16,
                                              QLatin1Char('0'));
        const bool readable =
            std::all_of(backgrounds.begin(), backgrounds.end(),
                        [&mixed](const QString& bg) { return contrast_ratio(mixed, bg) >= 4.5; });
        if (readable)
            break;
    }
    return mixed;
}

QString accent_text_colour(const Settings& settings)
{
    // Decided once, because the backgrounds and the direction of the shift must belong to the same
    // theme, and asking the desktop again could give another answer.
    const bool dark = is_dark(settings);
    return readable_on(colour_setting(settings, "accent_color"),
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
