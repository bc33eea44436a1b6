#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

// The user's settings in "config.json": one JSON object whose members the program reads through two
// typed views, the notification settings and the appearance settings. The member names live in
// settings.cpp alone. Nothing is cached: every reader loads the file when it needs a value, and every
// writer loads, changes only its own members and saves the whole object. GUI thread only.
namespace shell {

// The parsed settings object: the defaults overlaid with the file's members, in the defaults' order
// followed by any extra members, which are carried along and written back.
using Settings = nlohmann::ordered_json;

// The defaults, in the order the file is written: the values of a default NotificationSettings and
// AppearanceSettings.
extern const Settings DEFAULT;

// save failed; the message is the text a caller may show.
class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Reads "config.json". Never throws: a missing, unreadable or damaged file, one nesting deeper than
// JSON_MAX_NESTING or one that does not hold a JSON object gives a copy of DEFAULT. A damaged file, and
// one with members the views cannot use, is reported by one warning in the log naming the members, once
// for as long as the file stays as it is. Reading never creates, repairs or rewrites the file.
Settings load();

// Replaces "config.json" atomically with the whole map (UTF-8, two-space indentation, non-ASCII written
// as is), creating the data directory when missing. Throws SettingsError when the file cannot be
// written or the map is not a JSON object.
void save(const Settings& settings);

// What happens on new mail and when the window is closed or a fetch fails.
//
// Reading and writing, here and in AppearanceSettings: a member that is missing or of the wrong type (a
// flag given as a number, a size given as text) reads as its default, and a size outside the range the
// appearance page offers reads as the nearest end of it, the others unaffected. Writing sets only the members
// whose value in effect changes, so a hand-edited value the program cannot use stays in the file until the
// user changes that setting.
struct NotificationSettings
{
    bool notify_tray = true;           // a toast announces new mail
    bool notify_sound = true;          // a sound announces new mail
    bool close_to_tray = true;         // the close button hides the window to the tray (when there is one)
    bool suppress_fetch_error = false; // a failed fetch opens no dialog

    static NotificationSettings from(const Settings& settings);
    void write_to(Settings& settings) const;
    // Every member with its value, in the file's order: the view as a section of a settings export,
    // which from() reads back.
    Settings to_section() const;
    bool operator==(const NotificationSettings&) const = default;
};

// True for a font family that can stand inside a quoted style sheet value: not blank, at most 100
// characters, no quote, backslash, semicolon, brace or control character.
bool is_quotable_family(const QString& name);

// The look: theme, fonts, colours and the spacing of list rows.
struct AppearanceSettings
{
    // A family that can stand inside a quoted style sheet value (is_quotable_family). Any other stored
    // name reads as the default, so that a hand-edited name can neither break the style sheet nor add
    // rules to it.
    QString font_family = QStringLiteral("Yu Gothic UI");
    int font_size = 9;       // points, the interface; capped at 10 where used (interface_font_size)
    int body_font_size = 10; // points, mail bodies
    // The sizes the appearance page offers, and so the sizes a stored one is kept within.
    static constexpr int FONT_SIZE_MIN = 7;
    static constexpr int FONT_SIZE_MAX = 10;
    static constexpr int BODY_FONT_SIZE_MIN = 7;
    static constexpr int BODY_FONT_SIZE_MAX = 14;
    // "#" and six hex digits; any other stored text reads as the default, so that a hand-edited colour
    // can break neither the style sheet nor the icon.
    QString font_color = QStringLiteral("#1A1A1A");
    QString accent_color = QStringLiteral("#0078D4");
    QString theme = QStringLiteral("auto");          // "light", "dark"; any other text asks the desktop
    QString list_density = QStringLiteral("normal"); // "compact", "normal", "wide"; others read as normal

    static AppearanceSettings from(const Settings& settings);
    void write_to(Settings& settings) const;
    // Every member with its value, in the file's order (see NotificationSettings::to_section).
    Settings to_section() const;
    bool operator==(const AppearanceSettings&) const = default;
};

// The views of the file as load() reads it. Never throw.
NotificationSettings load_notification_settings();
AppearanceSettings load_appearance_settings();

// Loads the file, writes the view into it and saves; the file's other members stay as they are.
// Throws SettingsError.
void save(const NotificationSettings& settings);
void save(const AppearanceSettings& settings);

} // namespace shell
