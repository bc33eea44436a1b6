#include "shell/settings.h"

#include "shell/appearance.h"
#include "shell/paths.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <optional>
#include <string>

namespace shell {

namespace {

// The members of "config.json", in the order the file is written.
constexpr char FONT_FAMILY[] = "font_family";
constexpr char FONT_SIZE[] = "font_size";
constexpr char BODY_FONT_SIZE[] = "body_font_size";
constexpr char FONT_COLOR[] = "font_color";
constexpr char ACCENT_COLOR[] = "accent_color";
constexpr char THEME[] = "theme";
constexpr char NOTIFY_TRAY[] = "notify_tray";
constexpr char NOTIFY_SOUND[] = "notify_sound";
constexpr char CLOSE_TO_TRAY[] = "close_to_tray";
constexpr char SUPPRESS_FETCH_ERROR[] = "suppress_fetch_error";
constexpr char LIST_DENSITY[] = "list_density";

Settings defaults()
{
    const NotificationSettings notify;
    const AppearanceSettings look;
    return {
        {FONT_FAMILY, look.font_family.toStdString()},
        {FONT_SIZE, look.font_size},
        {BODY_FONT_SIZE, look.body_font_size},
        {FONT_COLOR, look.font_color.toStdString()},
        {ACCENT_COLOR, look.accent_color.toStdString()},
        {THEME, look.theme.toStdString()},
        {NOTIFY_TRAY, notify.notify_tray},
        {NOTIFY_SOUND, notify.notify_sound},
        {CLOSE_TO_TRAY, notify.close_to_tray},
        {SUPPRESS_FETCH_ERROR, notify.suppress_fetch_error},
        {LIST_DENSITY, look.list_density.toStdString()},
    };
}

const Settings* member(const Settings& settings, const char* key)
{
    if (!settings.is_object())
        return nullptr;
    const auto found = settings.find(key);
    return found != settings.end() ? &*found : nullptr;
}

std::optional<QString> text(const Settings& settings, const char* key)
{
    const Settings* value = member(settings, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// An integer beyond int's range is treated as the wrong type rather than wrapped.
std::optional<int> integer(const Settings& settings, const char* key)
{
    const Settings* value = member(settings, key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT_MAX))
        return int(value->get<std::uint64_t>());
    if (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() >= INT_MIN &&
        value->get<std::int64_t>() <= INT_MAX)
        return int(value->get<std::int64_t>());
    return std::nullopt;
}

std::optional<bool> flag(const Settings& settings, const char* key)
{
    const Settings* value = member(settings, key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QString> colour(const Settings& settings, const char* key)
{
    const std::optional<QString> value = text(settings, key);
    return value && is_hex_colour(*value) ? value : std::nullopt;
}

std::optional<QString> usable_font_family(const Settings& settings)
{
    const std::optional<QString> name = text(settings, FONT_FAMILY);
    return name && is_quotable_family(*name) ? name : std::nullopt;
}

// Sets key when the value in effect changes; text and numbers as JSON strings and numbers.
template <typename Value> void put(Settings& settings, const char* key, const Value& now, const Value& before)
{
    if (now == before)
        return;
    if constexpr (std::is_same_v<Value, QString>)
        settings[key] = now.toStdString();
    else
        settings[key] = now;
}

} // namespace

bool is_quotable_family(const QString& name)
{
    if (name.trimmed().isEmpty() || name.size() > 100)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == u'"' || c == u'\'' || c == u'\\' || c == u';' ||
               c == u'{' || c == u'}';
    });
}

const Settings DEFAULT = defaults();

Settings load()
{
    Settings settings = DEFAULT;
    QFile file(config_path());
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    const QByteArray bytes = file.readAll();
    const Settings parsed = Settings::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return settings;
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
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    QSaveFile file(config_path());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw SettingsError(
            QStringLiteral("設定ファイルを保存できません: %1 (%2)").arg(config_path(), file.errorString()));
}

NotificationSettings NotificationSettings::from(const Settings& settings)
{
    NotificationSettings read;
    read.notify_tray = flag(settings, NOTIFY_TRAY).value_or(read.notify_tray);
    read.notify_sound = flag(settings, NOTIFY_SOUND).value_or(read.notify_sound);
    read.close_to_tray = flag(settings, CLOSE_TO_TRAY).value_or(read.close_to_tray);
    read.suppress_fetch_error = flag(settings, SUPPRESS_FETCH_ERROR).value_or(read.suppress_fetch_error);
    return read;
}

void NotificationSettings::write_to(Settings& settings) const
{
    const NotificationSettings before = from(settings);
    put(settings, NOTIFY_TRAY, notify_tray, before.notify_tray);
    put(settings, NOTIFY_SOUND, notify_sound, before.notify_sound);
    put(settings, CLOSE_TO_TRAY, close_to_tray, before.close_to_tray);
    put(settings, SUPPRESS_FETCH_ERROR, suppress_fetch_error, before.suppress_fetch_error);
}

AppearanceSettings AppearanceSettings::from(const Settings& settings)
{
    AppearanceSettings read;
    read.font_family = usable_font_family(settings).value_or(read.font_family);
    read.font_size = integer(settings, FONT_SIZE).value_or(read.font_size);
    read.body_font_size = integer(settings, BODY_FONT_SIZE).value_or(read.body_font_size);
    read.font_color = colour(settings, FONT_COLOR).value_or(read.font_color);
    read.accent_color = colour(settings, ACCENT_COLOR).value_or(read.accent_color);
    read.theme = text(settings, THEME).value_or(read.theme);
    read.list_density = text(settings, LIST_DENSITY).value_or(read.list_density);
    return read;
}

void AppearanceSettings::write_to(Settings& settings) const
{
    const AppearanceSettings before = from(settings);
    put(settings, FONT_FAMILY, font_family, before.font_family);
    put(settings, FONT_SIZE, font_size, before.font_size);
    put(settings, BODY_FONT_SIZE, body_font_size, before.body_font_size);
    put(settings, FONT_COLOR, font_color, before.font_color);
    put(settings, ACCENT_COLOR, accent_color, before.accent_color);
    put(settings, THEME, theme, before.theme);
    put(settings, LIST_DENSITY, list_density, before.list_density);
}

NotificationSettings load_notification_settings()
{
    return NotificationSettings::from(load());
}

AppearanceSettings load_appearance_settings()
{
    return AppearanceSettings::from(load());
}

void save(const NotificationSettings& settings)
{
    Settings file = load();
    settings.write_to(file);
    save(file);
}

void save(const AppearanceSettings& settings)
{
    Settings file = load();
    settings.write_to(file);
    save(file);
}

} // namespace shell
