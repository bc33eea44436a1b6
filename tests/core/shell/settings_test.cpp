/*
 * Checks how settings travel between a JSON file and the program in both directions. A test puts
 * raw bytes in the configuration file, loads them as a whole map or as the notification or
 * appearance view, and compares the result with one built from the default map; after a save it
 * compares the file's bytes or parsed members. The file on disk is the state that the helpers and
 * the code under test share, so it must be written before a load, and table-driven tests write it
 * again for each row.
 */
#include "shell/paths.h"
#include "shell/settings.h"
#include "support/log_capture.h"
#include "support/nested_json.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <ostream>

namespace shell {

// googletest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of the settings types. Without it, or a stream operator, a failed comparison would print the
// object's raw bytes.
void PrintTo(const NotificationSettings& s, std::ostream* out)
{
    *out << "{tray " << s.notify_tray << ", sound " << s.notify_sound << ", close_to_tray " << s.close_to_tray
         << ", suppress_fetch_error " << s.suppress_fetch_error << "}";
}

void PrintTo(const AppearanceSettings& s, std::ostream* out)
{
    *out << "{" << s.font_family.toStdString() << ", " << s.font_size << ", " << s.body_font_size << ", "
         << s.font_color.toStdString() << ", " << s.accent_color.toStdString() << ", "
         << s.theme.toStdString() << ", " << s.list_density.toStdString() << "}";
}

} // namespace shell

namespace {

using shell::Settings;

class SettingsFileTest : public testing::Test
{
protected:
    // Replaces the whole content of the configuration file. The ASSERT macros need a void function
    // and leave only this helper when they fail, so the calling test goes on with whatever file is
    // there.
    static void write_config(const QByteArray& bytes)
    {
        // QFile does not create missing directories, so the data directory has to exist before the
        // file is opened for writing.
        ASSERT_TRUE(shell::ensure_data_dir());
        QFile file(shell::config_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives an empty array, the same as an empty file; a comparison
    // with non-empty expected bytes fails in both cases.
    static QByteArray read_config()
    {
        QFile file(shell::config_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static std::vector<std::string> keys(const Settings& settings)
    {
        std::vector<std::string> names;
        for (const auto& [key, value] : settings.items())
            names.push_back(key);
        return names;
    }

    test_support::TempDataDir m_data;
};

TEST_F(SettingsFileTest, missing_file_gives_defaults_and_reading_creates_nothing)
{
    EXPECT_EQ(shell::load(), shell::DEFAULT);
    // Checked after the load above, so a load that created the data directory as a side effect
    // would fail here.
    EXPECT_FALSE(QFileInfo::exists(shell::data_dir()));
    EXPECT_EQ(keys(shell::DEFAULT),
              (std::vector<std::string>{"font_family", "font_size", "body_font_size", "font_color",
                                        "accent_color", "theme", "notify_tray", "notify_sound",
                                        "close_to_tray", "suppress_fetch_error", "list_density"}));
}

// The rows cover valid JSON whose top level is not an object, empty and malformed text, and bytes
// that are not UTF-8. A truncated object falls back as a whole: "dark" is legible in it, yet the
// theme stays the default.
TEST_F(SettingsFileTest, damaged_file_gives_defaults)
{
    const char* contents[] = {
        "[1, 2, 3]",
        "\"dark\"",
        "null",
        "42",
        "",
        "not json",
        "{\"theme\": \"dark\"",
        "{\"theme\": \"dark\",}",
        "{\"theme\": \"\xff\xfe\"}", // not UTF-8
    };
    for (const char* text : contents) {
        SCOPED_TRACE(text);
        write_config(text);
        EXPECT_EQ(shell::load(), shell::DEFAULT);
    }
}

TEST_F(SettingsFileTest, file_members_overlay_the_defaults_and_extra_members_survive_a_save)
{
    // "zeta" stands before "alpha" and the known members are out of their usual order, so neither
    // sorting by name nor keeping the file's order alone could give the sequence expected at the
    // end.
    write_config(R"({"zeta": [1, {"b": 2}], "theme": "dark", "alpha": "x", "font_size": 12})");
    Settings settings = shell::load();
    EXPECT_EQ(shell::AppearanceSettings::from(settings).theme, QStringLiteral("dark"));
    EXPECT_EQ(settings["font_size"], 12);
    EXPECT_EQ(settings["accent_color"], "#0078D4");

    settings["notify_sound"] = false;
    shell::save(settings);
    const Settings reloaded = shell::load();
    EXPECT_EQ(reloaded, settings);
    EXPECT_EQ(reloaded["zeta"], Settings::parse(R"([1, {"b": 2}])"));
    // The defaults' order first, then the extra members in the file's order.
    std::vector<std::string> expected = keys(shell::DEFAULT);
    expected.push_back("zeta");
    expected.push_back("alpha");
    // Reads the raw file rather than loading it, because load() lays the file over the defaults
    // and could hide a wrong order on disk.
    EXPECT_EQ(keys(Settings::parse(read_config().toStdString())), expected);
}

TEST_F(SettingsFileTest, save_writes_utf8_with_two_space_indentation)
{
    Settings settings = shell::DEFAULT;
    settings["font_family"] = "游ゴシック";
    shell::save(settings);
    const QString text = QString::fromUtf8(read_config());
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("{\n  \"font_family\": \"游ゴシック\",\n  \"font_size\": 9,\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  \"list_density\": \"normal\"\n}")));
    // Only the configuration file may remain, so a helper file that a save left behind would show
    // up in this listing.
    EXPECT_EQ(QDir(shell::data_dir()).entryList(QDir::Files), QStringList{QStringLiteral("config.json")});
}

TEST_F(SettingsFileTest, save_failure_reaches_the_caller)
{
    // A directory where the file should be: the replacement cannot be put in its place.
    ASSERT_TRUE(QDir().mkpath(shell::config_path()));
    EXPECT_THROW(shell::save(shell::DEFAULT), shell::SettingsError);
    EXPECT_TRUE(QFileInfo(shell::config_path()).isDir());

    // A file where the data directory should be: it cannot be created.
    ASSERT_TRUE(QDir(shell::config_path()).removeRecursively());
    ASSERT_TRUE(QDir(shell::data_dir()).removeRecursively());
    QFile blocker(shell::data_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(shell::save(shell::DEFAULT), shell::SettingsError);
    EXPECT_THROW(shell::save(Settings::array()), shell::SettingsError);
}

TEST_F(SettingsFileTest, value_of_the_wrong_type_falls_back_for_that_key_alone)
{
    // Every key set to a valid value other than its default ...
    const Settings valid = Settings::parse(R"({
        "font_family": "Noto Sans CJK JP", "font_size": 11, "body_font_size": 14, "font_color": "#222222",
        "accent_color": "#4A90D9", "theme": "light", "notify_tray": false, "notify_sound": false,
        "close_to_tray": false, "suppress_fetch_error": true, "list_density": "wide"})");
    // ... then one key at a time spoilt.
    const std::pair<const char*, Settings> spoilt[] = {
        {"font_family", 12},
        {"font_size", "12"},
        {"font_size", 10.5},
        {"font_size", true},
        {"font_size", 1e12},
        {"font_size", 4294967296LL},
        {"body_font_size", nullptr},
        {"font_color", "red"},
        {"font_color", "#12345"},
        {"accent_color", "#GG0000"},
        {"accent_color", Settings::array({1, 2})},
        {"notify_tray", "false"},
        {"notify_sound", 0},
        {"close_to_tray", nullptr},
        {"suppress_fetch_error", "yes"},
        {"list_density", 2},
    };
    const shell::NotificationSettings valid_notifications = shell::NotificationSettings::from(valid);
    const shell::AppearanceSettings valid_look = shell::AppearanceSettings::from(valid);
    // Both views must differ from their defaults, or a program that ignored the file would pass
    // the loop below.
    ASSERT_NE(valid_notifications, shell::NotificationSettings());
    ASSERT_NE(valid_look, shell::AppearanceSettings());
    // Each row spoils a fresh copy of the valid map, so the errors do not pile up. 4294967296 is 2
    // to the 32nd, which cutting down to 32 bits would turn into 0; 10.5 and true test that
    // neither a fraction nor a boolean is converted to a size.
    for (const auto& [bad_key, bad_value] : spoilt) {
        SCOPED_TRACE(std::string(bad_key) + " = " + bad_value.dump());
        write_config(QByteArray::fromStdString([&] {
            Settings file = valid;
            file[bad_key] = bad_value;
            return file.dump();
        }()));
        // What the file gives is what it would give with that key at its default.
        Settings fixed = valid;
        // For font_size = "12" the expected map has size 9 and keeps the other ten values,
        // body_font_size 14 among them, so a fallback that spread to other keys would fail.
        fixed[bad_key] = shell::DEFAULT[bad_key];
        EXPECT_EQ(shell::load_notification_settings(), shell::NotificationSettings::from(fixed));
        EXPECT_EQ(shell::load_appearance_settings(), shell::AppearanceSettings::from(fixed));
    }
}
// A file as the program writes it: the members in order, two-space indentation, a closing newline.
QByteArray written(const Settings& settings)
{
    return QByteArray::fromStdString(settings.dump(2) + "\n");
}

// Bytes are compared, not parsed values, so a save that reordered members, changed spacing or
// rewrote "#c42b1c" in capitals would fail even though the result means the same.
TEST_F(SettingsFileTest, views_read_an_existing_file_and_save_it_back_unchanged)
{
    const struct
    {
        const char* name;
        const char* file;
        shell::NotificationSettings notifications;
        shell::AppearanceSettings look;
    } cases[] = {
        {"defaults",
         R"({
  "font_family": "Yu Gothic UI",
  "font_size": 9,
  "body_font_size": 10,
  "font_color": "#1A1A1A",
  "accent_color": "#0078D4",
  "theme": "auto",
  "notify_tray": true,
  "notify_sound": true,
  "close_to_tray": true,
  "suppress_fetch_error": false,
  "list_density": "normal"
}
)",
         {},
         {}},
        {"every member changed, members of other versions after them",
         R"({
  "font_family": "游ゴシック",
  "font_size": 10,
  "body_font_size": 14,
  "font_color": "#222222",
  "accent_color": "#c42b1c",
  "theme": "dark",
  "notify_tray": false,
  "notify_sound": false,
  "close_to_tray": false,
  "suppress_fetch_error": true,
  "list_density": "compact",
  "window": {
    "height": 600,
    "width": 800
  },
  "recent": [
    "a",
    "b"
  ]
}
)",
         {false, false, false, true},
         {QStringLiteral("游ゴシック"), 10, 14, QStringLiteral("#222222"), QStringLiteral("#c42b1c"),
          QStringLiteral("dark"), QStringLiteral("compact")}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray file = QByteArray(row.file);
        write_config(file);
        EXPECT_EQ(shell::load_notification_settings(), row.notifications);
        EXPECT_EQ(shell::load_appearance_settings(), row.look);
        // The two saves run one after the other on the same file. Each view holds only part of the
        // members, so the rest, including "window" and "recent", has to come from the file itself.
        shell::save(shell::load_notification_settings());
        EXPECT_EQ(read_config(), file);
        shell::save(shell::load_appearance_settings());
        EXPECT_EQ(read_config(), file);
    }
}

TEST_F(SettingsFileTest, missing_members_read_as_defaults_and_a_save_writes_every_member)
{
    write_config(R"({"theme": "dark", "notify_sound": false})");
    shell::NotificationSettings notifications;
    notifications.notify_sound = false;
    EXPECT_EQ(shell::load_notification_settings(), notifications);
    shell::AppearanceSettings look;
    look.theme = QStringLiteral("dark");
    EXPECT_EQ(shell::load_appearance_settings(), look);

    // Only the notification view is saved, yet "dark" belongs to the appearance view; it has to be
    // carried over from the file, and the nine absent members filled in from the defaults.
    shell::save(shell::load_notification_settings());
    Settings expected = shell::DEFAULT;
    expected["theme"] = "dark";
    expected["notify_sound"] = false;
    EXPECT_EQ(read_config(), written(expected));
}

TEST_F(SettingsFileTest, saving_one_view_writes_only_what_changed)
{
    // A hand-edited size the program cannot use, and a member it does not know.
    const Settings file = Settings::parse(R"({
        "font_family": "Noto Sans CJK JP", "font_size": "big", "body_font_size": 12, "font_color": "#222222",
        "accent_color": "#4A90D9", "theme": "light", "notify_tray": true, "notify_sound": false,
        "close_to_tray": true, "suppress_fetch_error": false, "list_density": "wide", "extra": {"kept": 1}})");
    const struct
    {
        const char* name;
        void (*change_and_save)();
        const char* key; // the member that changes; nullptr for none
        Settings value;
    } cases[] = {
        {"notification setting",
         [] {
             shell::NotificationSettings settings = shell::load_notification_settings();
             settings.close_to_tray = false;
             shell::save(settings);
         },
         "close_to_tray", false},
        {"appearance setting",
         [] {
             shell::AppearanceSettings settings = shell::load_appearance_settings();
             settings.accent_color = QStringLiteral("#336699");
             shell::save(settings);
         },
         "accent_color", "#336699"},
        // The unusable size reads as 9; saving 9 leaves the user's text in place.
        {"appearance unchanged", [] { shell::save(shell::load_appearance_settings()); }, nullptr, nullptr},
        {"the unusable member itself",
         [] {
             shell::AppearanceSettings settings = shell::load_appearance_settings();
             settings.font_size = 8;
             shell::save(settings);
         },
         "font_size", 8},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_config(written(file));
        row.change_and_save();
        Settings expected = file;
        // With a null key the file must come back byte for byte. In the accent row the saved view
        // carries size 9 while the expected file still says "big", so a save has to write the
        // members that differ from what was read, not all that the view holds.
        if (row.key != nullptr)
            expected[row.key] = row.value;
        EXPECT_EQ(read_config(), written(expected));
    }
}
// The members as the file gives them over the defaults.
Settings over_defaults(const Settings& members)
{
    Settings settings = shell::DEFAULT;
    for (const auto& [key, value] : members.items())
        settings[key] = value;
    return settings;
}

TEST_F(SettingsFileTest, a_deeply_nested_file_reads_as_the_defaults)
{
    // The theme stands before the nested member, so a reader that kept what it had parsed before
    // giving up would return "dark" and fail the rows that expect defaults.
    const QByteArray head = R"({"theme": "dark", "extra": )";
    const struct
    {
        const char* name;
        QByteArray file;
        bool read; // else it gives the defaults
    } cases[] = {
        {"a member nesting up to the bound", head + test_support::nested_json("ao", 63) + "}", true},
        {"a member nesting beyond the bound", head + test_support::nested_json("ao", 64) + "}", false},
        {"100,000 arrays", test_support::nested_json("a", 100'000), false},
        {"100,000 objects", test_support::nested_json("o", 100'000), false},
        {"100,000 mixed", test_support::nested_json("ao", 100'000), false},
        {"a member of 100,000 objects", head + test_support::nested_json("o", 100'000) + "}", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_config(row.file);
        // Created inside the loop, after the file is written and before the load, so each row
        // counts only the warnings of its own load.
        const test_support::LogCapture log("main");
        const Settings settings = shell::load();
        if (row.read) {
            EXPECT_EQ(shell::AppearanceSettings::from(settings).theme, QStringLiteral("dark"));
            EXPECT_EQ(settings["extra"], Settings::parse(test_support::nested_json("ao", 63).toStdString()));
            EXPECT_EQ(log.warnings(), QStringList());
        } else {
            EXPECT_EQ(settings, shell::DEFAULT);
            EXPECT_EQ(log.warnings().size(), 1);
        }
        EXPECT_EQ(read_config(), row.file);
    }
}

// Integers that fit an int are pulled to the nearest end of 7 to 14: -3 and 6 read as 7, 15 and
// 2147483647 as 14. 18446744073709551615 and 1e300 fit no int and read as the defaults, 9 and 10.
// A pulled value is warned about just like one replaced by its default.
TEST_F(SettingsFileTest, unusable_values_read_as_defaults_and_are_named_once_in_the_log)
{
    const struct
    {
        const char* name;
        QByteArray file;
        Settings reads_as; // the members that read other than their defaults
        bool warned;       // one warning line, however often the file is read
        const char* named; // the members it names, in the order the program writes them
    } cases[] = {
        {"usable values",
         R"({"theme": "dark", "font_size": 7, "body_font_size": 14, "window": [1]})",
         {{"theme", "dark"}, {"font_size", 7}, {"body_font_size", 14}},
         false,
         ""},
        {"a theme no button stands for asks the desktop",
         R"({"theme": "sepia"})",
         {{"theme", "sepia"}},
         false,
         ""},
        {"not JSON", R"({"theme": "dark",)", Settings::object(), true, ""},
        {"an array at the top", R"([{"theme": "dark"}])", Settings::object(), true, ""},
        {"wrong types",
         R"({"notify_tray": "yes", "close_to_tray": 1, "font_size": "12", "theme": 3, "list_density": null})",
         Settings::object(), true, "notify_tray, close_to_tray, font_size, theme, list_density"},
        {"a font family that closes its rule",
         R"({"font_family": "X; } * { color: red", "notify_sound": false})",
         {{"notify_sound", false}},
         true,
         "font_family"},
        {"a font family in quotes", R"({"font_family": "\"Meiryo\""})", Settings::object(), true,
         "font_family"},
        {"colours carrying style rules",
         R"({"font_color": "#123456; background: red", "accent_color": "#0078D4 } * { color: red"})",
         Settings::object(), true, "font_color, accent_color"},
        {"the largest int",
         R"({"body_font_size": 2147483647})",
         {{"body_font_size", 14}},
         true,
         "body_font_size"},
        {"negative sizes",
         R"({"font_size": -3, "body_font_size": -2147483648})",
         {{"font_size", 7}, {"body_font_size", 7}},
         true,
         "font_size, body_font_size"},
        {"one past each end",
         R"({"font_size": 6, "body_font_size": 15})",
         {{"font_size", 7}, {"body_font_size", 14}},
         true,
         "font_size, body_font_size"},
        {"sizes no int holds", R"({"font_size": 18446744073709551615, "body_font_size": 1e300})",
         Settings::object(), true, "font_size, body_font_size"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_config(row.file);
        const test_support::LogCapture log("main");
        const Settings expected = over_defaults(row.reads_as);
        // Three rounds of two loads make six reads of one bad file, and the row still allows a
        // single warning, so repeats have to be suppressed across both views.
        for (int read = 0; read < 3; ++read) {
            EXPECT_EQ(shell::load_notification_settings(), shell::NotificationSettings::from(expected));
            EXPECT_EQ(shell::load_appearance_settings(), shell::AppearanceSettings::from(expected));
        }
        EXPECT_EQ(read_config(), row.file);
        const QStringList warnings = log.warnings();
        EXPECT_EQ(warnings.size(), row.warned ? 1 : 0) << warnings.join(u'\n').toStdString();
        // The EXPECT above does not stop the test, so the emptiness check keeps warnings[0] from
        // being read out of an empty list.
        if (!row.warned || warnings.isEmpty())
            continue;
        EXPECT_TRUE(warnings[0].contains(shell::config_path())) << warnings[0].toStdString();
        if (*row.named != '\0') {
            // The colon before and the bracket after pin the list at both ends, as in ":
            // font_size, body_font_size (", so an additional name would fail. In the wrong types
            // row notify_tray comes before font_size, although the default map has them the other
            // way round.
            EXPECT_TRUE(warnings[0].contains(QStringLiteral(": %1 (").arg(QLatin1String(row.named))))
                << warnings[0].toStdString();
        }
    }
}
} // namespace
