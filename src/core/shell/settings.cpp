/*
 * Turns the JSON settings file into two typed views and back. load overlays the file's members on
 * a copy of the defaults and runs both view readers just to collect the names of unusable members
 * for the log; the views' from runs the same readers without that list. In the other direction
 * write_to compares a view with what the object currently reads as and sets only the differences,
 * then save replaces the file. Between calls only DEFAULT and the record of the last reported file
 * persist.
 */
#include "shell/settings.h"

#include "log/log_categories.h"
#include "shell/appearance.h"
#include "shell/json_nesting.h"
#include "shell/paths.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <mutex>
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

// Default-constructed views supply the values, so the member initialisers in the header remain the
// one place where a default is changed.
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

// Null means that the member is absent or that settings is no object. The pointer aims into
// settings, so it must not be used after that object changes.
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
    // get throws on a type mismatch, so the type is tested first.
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
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // too, hence two separate tests: 3000000000 fails here on range and is then kept out of the
    // signed branch.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT_MAX))
        return int(value->get<std::uint64_t>());
    // Values assigned from an int, such as the default sizes, are stored as signed even when
    // positive, so this branch serves them as well as negative numbers.
    if (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() >= INT_MIN &&
        value->get<std::int64_t>() <= INT_MAX)
        return int(value->get<std::int64_t>());
    // Floating-point numbers end here too: 9.0 gives no value although 9 does.
    return std::nullopt;
}

std::optional<bool> flag(const Settings& settings, const char* key)
{
    const Settings* value = member(settings, key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A malformed colour yields no value, just like a wrong type, so or_default falls back and reports
// both alike.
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

// The value read, or fallback when there is none; a member that is present but gave no value is named in
// unusable (when given).
template <typename Value>
Value or_default(const Settings& settings, const char* key, const std::optional<Value>& value,
                 const Value& fallback, QStringList* unusable)
{
    if (value)
        return *value;
    if (unusable != nullptr && member(settings, key) != nullptr)
        unusable->append(QLatin1String(key));
    return fallback;
}

// A size outside [low, high] reads as the nearest end, so that neither a huge nor a negative number reaches
// a font; a member that is no integer in int's range reads as fallback. Either is named in unusable.
int size_in(const Settings& settings, const char* key, int low, int high, int fallback, QStringList* unusable)
{
    const std::optional<int> value = integer(settings, key);
    if (value && *value >= low && *value <= high)
        return *value;
    if (unusable != nullptr && member(settings, key) != nullptr)
        unusable->append(QLatin1String(key));
    // With limits 7 and 10, a stored 40 reads as 10 and -3 as 7; the text "9" is no integer and
    // gives fallback. low must not exceed high, as std::clamp requires.
    return value ? std::clamp(*value, low, high) : fallback;
}

NotificationSettings read_notifications(const Settings& settings, QStringList* unusable)
{
    // Starts out holding the defaults; each field is passed as its own fallback before it is
    // overwritten.
    NotificationSettings read;
    read.notify_tray =
        or_default(settings, NOTIFY_TRAY, flag(settings, NOTIFY_TRAY), read.notify_tray, unusable);
    read.notify_sound =
        or_default(settings, NOTIFY_SOUND, flag(settings, NOTIFY_SOUND), read.notify_sound, unusable);
    read.close_to_tray =
        or_default(settings, CLOSE_TO_TRAY, flag(settings, CLOSE_TO_TRAY), read.close_to_tray, unusable);
    read.suppress_fetch_error =
        or_default(settings, SUPPRESS_FETCH_ERROR, flag(settings, SUPPRESS_FETCH_ERROR),
                   read.suppress_fetch_error, unusable);
    return read;
}

AppearanceSettings read_appearance(const Settings& settings, QStringList* unusable)
{
    using Look = AppearanceSettings;
    Look read;
    read.font_family =
        or_default(settings, FONT_FAMILY, usable_font_family(settings), read.font_family, unusable);
    read.font_size =
        size_in(settings, FONT_SIZE, Look::FONT_SIZE_MIN, Look::FONT_SIZE_MAX, read.font_size, unusable);
    read.body_font_size = size_in(settings, BODY_FONT_SIZE, Look::BODY_FONT_SIZE_MIN,
                                  Look::BODY_FONT_SIZE_MAX, read.body_font_size, unusable);
    read.font_color =
        or_default(settings, FONT_COLOR, colour(settings, FONT_COLOR), read.font_color, unusable);
    read.accent_color =
        or_default(settings, ACCENT_COLOR, colour(settings, ACCENT_COLOR), read.accent_color, unusable);
    // Any string passes, even an unknown theme name, and goes unreported; only a value that is not
    // text falls back. The same holds for list_density.
    read.theme = or_default(settings, THEME, text(settings, THEME), read.theme, unusable);
    read.list_density =
        or_default(settings, LIST_DENSITY, text(settings, LIST_DENSITY), read.list_density, unusable);
    return read;
}

// Every reader loads the file, many times a minute while the window is busy: a file is reported once, and
// again only after another file has been reported.
void warn_once(const QByteArray& file, const QString& message)
{
    static std::mutex mutex;
    // The whole content is compared: faulty files A, B, A warn three times, while A, a usable
    // file, then A again warn once.
    static QByteArray last_reported;
    // An empty file equals the initial last_reported, so without this flag its first report would
    // be lost.
    static bool reported = false;
    const std::lock_guard lock(mutex);
    if (reported && file == last_reported)
        return;
    reported = true;
    last_reported = file;
    qCWarning(lc_main, "%s", qUtf8Printable(message));
}

// Sets key when the value in effect changes; text and numbers as JSON strings and numbers.
template <typename Value> void put(Settings& settings, const char* key, const Value& now, const Value& before)
{
    // Compares values as read, not as stored: a stored font_size of 40 reads as 10, so a view
    // still holding 10 leaves the 40 in place.
    if (now == before)
        return;
    // Must be a compile-time branch, since toStdString does not exist for int and bool.
    if constexpr (std::is_same_v<Value, QString>)
        settings[key] = now.toStdString();
    else
        settings[key] = now;
}

} // namespace

bool is_quotable_family(const QString& name)
{
    // Trimming serves only the blank test, so surrounding spaces are accepted; size counts UTF-16
    // units.
    if (name.trimmed().isEmpty() || name.size() > 100)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == u'"' || c == u'\'' || c == u'\\' || c == u';' ||
               c == u'{' || c == u'}';
    });
}

// Constructed during static initialisation, in no fixed order relative to other source files, so
// load must not run from another file's static initialiser.
const Settings DEFAULT = defaults();

Settings load()
{
    Settings settings = DEFAULT;
    QFile file(config_path());
    // A missing file, as on a first start, gives the defaults without a warning.
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    const QByteArray bytes = file.readAll();
    // A deeply nested file is refused unparsed: copying its members would overflow the stack.
    const Settings parsed = json_nesting_within(bytes)
                                ? Settings::parse(bytes.begin(), bytes.end(), nullptr, false)
                                : Settings(Settings::value_t::discarded);
    // With exceptions off, parse reports a syntax error as a discarded value, the same value used
    // above for refused nesting. An empty file ends here as well, as does valid JSON that is an
    // array or a number.
    if (parsed.is_discarded() || !parsed.is_object()) {
        warn_once(bytes, QStringLiteral(
                             "設定ファイルが JSON のオブジェクトとして読めないため、既定の設定を使います: %1")
                             .arg(config_path()));
        return settings;
    }
    // A known key keeps its place in the default order and takes the file's value; an unknown key
    // is appended.
    for (const auto& [key, value] : parsed.items())
        settings[key] = value;
    QStringList unusable;
    // The returned views are dropped, as only the names matter here. settings keeps the raw
    // values, so that a later save can write them back.
    read_notifications(settings, &unusable);
    read_appearance(settings, &unusable);
    if (!unusable.isEmpty())
        warn_once(bytes,
                  QStringLiteral("設定ファイルの次の項目は使えない値のため、既定の値（文字サイズは範囲内の"
                                 "最も近い値）で読みます: %1 (%2)")
                      .arg(unusable.join(QStringLiteral(", ")), config_path()));
    return settings;
}

void save(const Settings& settings)
{
    if (!settings.is_object())
        throw SettingsError(QStringLiteral("設定を保存できません: 設定がオブジェクトではありません"));
    if (!ensure_data_dir())
        throw SettingsError(QStringLiteral("データフォルダを作成できません: %1").arg(data_dir()));
    // Invalid UTF-8 in a string becomes U+FFFD; the default handler would throw nlohmann's own
    // exception instead of SettingsError.
    const std::string text = settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    QSaveFile file(config_path());
    // The chain stops at the first failure, so a short write is never committed; QSaveFile then
    // discards its temporary file and the old settings stay.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw SettingsError(
            QStringLiteral("設定ファイルを保存できません: %1 (%2)").arg(config_path(), file.errorString()));
}

NotificationSettings NotificationSettings::from(const Settings& settings)
{
    return read_notifications(settings, nullptr);
}

void NotificationSettings::write_to(Settings& settings) const
{
    // Taken before the first put, so each comparison sees the object as the caller passed it.
    const NotificationSettings before = from(settings);
    put(settings, NOTIFY_TRAY, notify_tray, before.notify_tray);
    put(settings, NOTIFY_SOUND, notify_sound, before.notify_sound);
    put(settings, CLOSE_TO_TRAY, close_to_tray, before.close_to_tray);
    put(settings, SUPPRESS_FETCH_ERROR, suppress_fetch_error, before.suppress_fetch_error);
}

Settings NotificationSettings::to_section() const
{
    // A list made up solely of pairs that begin with a string becomes a JSON object, not an array.
    return {
        {NOTIFY_TRAY, notify_tray},
        {NOTIFY_SOUND, notify_sound},
        {CLOSE_TO_TRAY, close_to_tray},
        {SUPPRESS_FETCH_ERROR, suppress_fetch_error},
    };
}

AppearanceSettings AppearanceSettings::from(const Settings& settings)
{
    return read_appearance(settings, nullptr);
}

void AppearanceSettings::write_to(Settings& settings) const
{
    // A stored font_color of "red" reads as #1A1A1A; a view holding that colour leaves "red"
    // alone, while #000000 replaces it.
    const AppearanceSettings before = from(settings);
    put(settings, FONT_FAMILY, font_family, before.font_family);
    put(settings, FONT_SIZE, font_size, before.font_size);
    put(settings, BODY_FONT_SIZE, body_font_size, before.body_font_size);
    put(settings, FONT_COLOR, font_color, before.font_color);
    put(settings, ACCENT_COLOR, accent_color, before.accent_color);
    put(settings, THEME, theme, before.theme);
    put(settings, LIST_DENSITY, list_density, before.list_density);
}

Settings AppearanceSettings::to_section() const
{
    return {
        {FONT_FAMILY, font_family.toStdString()},   {FONT_SIZE, font_size},
        {BODY_FONT_SIZE, body_font_size},           {FONT_COLOR, font_color.toStdString()},
        {ACCENT_COLOR, accent_color.toStdString()}, {THEME, theme.toStdString()},
        {LIST_DENSITY, list_density.toStdString()},
    };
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
    // Loaded right before writing, so members saved earlier through the other view survive.
    // Members missing from the file come in with their defaults and are written out too.
    Settings file = load();
    settings.write_to(file);
    save(file);
}

void save(const AppearanceSettings& settings)
{
    Settings file = load();
    settings.write_to(file);
    // file is a Settings, so this picks the JSON overload and does not recurse.
    save(file);
}

} // namespace shell
