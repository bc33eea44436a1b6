/*
 * Checks how settings are loaded, saved and read key by key, and how the theme, the fonts and the
 * darkened accent follow from them. The fixture gives each test its own data directory and fixes
 * the desktop's answer about dark mode; tests then write raw bytes to the config file, load them
 * and compare with the defaults. Saving is also checked on the bytes themselves, because
 * indentation and escaping no longer show in a parsed map. The darkening tests work on plain
 * strings and need no fixture.
 */
#include "platform/desktop_theme.h"
#include "shell/appearance.h"
#include "shell/paths.h"
#include "support/temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using shell::Settings;

// A data directory of its own, and a desktop that answers "light" unless a test says otherwise (the
// test session's bus has no portal, so the installed probe decides the "auto" theme).
class AppearanceTest : public testing::Test
{
protected:
    // The probe is state shared by the whole process, so TearDown must clear it; otherwise one
    // test's answer would still decide "auto" in the tests that run after it.
    void SetUp() override
    {
        platform::set_dark_fallback([] { return std::optional<bool>(false); });
    }
    void TearDown() override { platform::set_dark_fallback({}); }

    // The assertions leave only this helper, not the test that called it, so a test goes on after
    // a failure here. The directory is made first because QFile creates a file but not its parent.
    // Truncation matters when one test writes several times: a shorter text must not keep the tail
    // of a longer one.
    static void write_config(const QByteArray& bytes)
    {
        ASSERT_TRUE(shell::ensure_data_dir());
        QFile file(shell::config_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened reads as empty, so callers cannot tell a missing file from an
    // empty one.
    static QByteArray read_config()
    {
        QFile file(shell::config_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Keeps the map's own iteration order, which lets tests compare the order of members and not
    // just their presence.
    static std::vector<std::string> keys(const Settings& settings)
    {
        std::vector<std::string> names;
        for (const auto& [key, value] : settings.items())
            names.push_back(key);
        return names;
    }

    test_support::TempDataDir m_data;
};

TEST_F(AppearanceTest, missing_file_gives_defaults_and_reading_creates_nothing)
{
    // Loading has to come before the directory check, as the check is there to show that reading
    // left no directory behind.
    EXPECT_EQ(shell::load(), shell::DEFAULT);
    EXPECT_FALSE(QFileInfo::exists(shell::data_dir()));
    EXPECT_EQ(keys(shell::DEFAULT),
              (std::vector<std::string>{"font_family", "font_size", "body_font_size", "font_color",
                                        "accent_color", "theme", "notify_tray", "notify_sound",
                                        "close_to_tray", "suppress_fetch_error", "list_density"}));
}

TEST_F(AppearanceTest, damaged_file_gives_defaults)
{
    // The first four are valid JSON whose top level is not an object; the others are empty, cut
    // short, malformed or wrongly encoded. All must end in the complete defaults, with no member
    // salvaged: the "dark" in the unclosed object is not taken over.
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

TEST_F(AppearanceTest, file_members_overlay_the_defaults_and_extra_members_survive_a_save)
{
    // "zeta" stands before "alpha" on purpose: a map that sorted its keys would swap them and fail
    // the order check at the end.
    write_config(R"({"zeta": [1, {"b": 2}], "theme": "dark", "alpha": "x", "font_size": 12})");
    Settings settings = shell::load();
    EXPECT_TRUE(shell::is_dark(settings));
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
    // Parses the bytes directly instead of calling load(), which could arrange the members itself
    // and so hide the order that was really written.
    EXPECT_EQ(keys(Settings::parse(read_config().toStdString())), expected);
}

TEST_F(AppearanceTest, save_writes_utf8_with_two_space_indentation)
{
    Settings settings = shell::DEFAULT;
    settings["font_family"] = "游ゴシック";
    shell::save(settings);
    const QString text = QString::fromUtf8(read_config());
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("{\n  \"font_family\": \"游ゴシック\",\n  \"font_size\": 9,\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  \"list_density\": \"normal\"\n}")));
    // Listing the directory also shows that saving leaves no second, visible file next to the
    // config.
    EXPECT_EQ(QDir(shell::data_dir()).entryList(QDir::Files), QStringList{QStringLiteral("config.json")});
}

TEST_F(AppearanceTest, save_failure_reaches_the_caller)
{
    // A directory where the file should be: the replacement cannot be put in its place.
    ASSERT_TRUE(QDir().mkpath(shell::config_path()));
    EXPECT_THROW(shell::save(shell::DEFAULT), shell::SettingsError);
    EXPECT_TRUE(QFileInfo(shell::config_path()).isDir());

    // A file where the data directory should be: it cannot be created.
    ASSERT_TRUE(QDir(shell::config_path()).removeRecursively());
    // The directory has to go first, since the blocking file takes exactly its path.
    ASSERT_TRUE(QDir(shell::data_dir()).removeRecursively());
    QFile blocker(shell::data_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(shell::save(shell::DEFAULT), shell::SettingsError);
    EXPECT_THROW(shell::save(Settings::array()), shell::SettingsError);
}

TEST_F(AppearanceTest, value_of_the_wrong_type_falls_back_for_that_key_alone)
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
    // Picks the typed getter from the type of the key's default, so the key must exist in the
    // defaults. All results become text, which lets one comparison serve booleans, numbers,
    // colours and names.
    const auto read = [](const Settings& s, const std::string& key) -> QString {
        const Settings& kind = shell::DEFAULT[key];
        if (kind.is_boolean())
            return shell::bool_setting(s, key.c_str()) ? "true" : "false";
        if (kind.is_number())
            return QString::number(shell::int_setting(s, key.c_str()));
        if (key.ends_with("_color"))
            return shell::colour_setting(s, key.c_str());
        return shell::text_setting(s, key.c_str());
    };
    // For "font_size" = "12" the loaded map must read 9, the default, while "body_font_size" still
    // reads 14 from the file. Among the numbers, 4294967296 is 2 to the power 32 and would become
    // 0 if it were simply cut to 32 bits.
    for (const auto& [bad_key, bad_value] : spoilt) {
        SCOPED_TRACE(std::string(bad_key) + " = " + bad_value.dump());
        write_config(QByteArray::fromStdString([&] {
            // A fresh copy for each round, so that exactly one key is bad at a time.
            Settings file = valid;
            file[bad_key] = bad_value;
            return file.dump();
        }()));
        const Settings loaded = shell::load();
        for (const auto& [key, value] : shell::DEFAULT.items())
            EXPECT_EQ(read(loaded, key), read(key == bad_key ? shell::DEFAULT : valid, key)) << key;
    }
}

TEST_F(AppearanceTest, theme_decides_dark_and_auto_asks_the_desktop)
{
    // The "dark" and "light" rows put the desktop on the opposite side, so the setting itself must
    // have decided. In the remaining rows the result equals the desktop's answer, for unknown
    // names and wrong types as well as for "auto".
    const struct
    {
        Settings theme;
        bool desktop_dark;
        bool expected;
    } cases[] = {
        {"dark", false, true}, {"light", true, false}, {"auto", true, true}, {"auto", false, false},
        {"Dark", true, true},  {"", false, false},     {1, true, true},      {nullptr, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.theme.dump() + (row.desktop_dark ? " on a dark desktop" : " on a light desktop"));
        // The flag is copied into the lambda, so the installed probe does not depend on the loop's
        // row.
        platform::set_dark_fallback([dark = row.desktop_dark] { return std::optional<bool>(dark); });
        Settings settings = shell::DEFAULT;
        settings["theme"] = row.theme;
        EXPECT_EQ(shell::is_dark(settings), row.expected);
    }
    // Without a map the file is read at every call.
    platform::set_dark_fallback([] { return std::optional<bool>(false); });
    // No file exists yet, so this is the default theme on a light desktop. The second answer
    // differs only if the file is read again and nothing is cached.
    EXPECT_FALSE(shell::is_dark());
    write_config(R"({"theme": "dark"})");
    EXPECT_TRUE(shell::is_dark());
}

TEST(Darken, scales_each_channel_and_writes_lower_case)
{
    // Products are cut, not rounded: 0x4A is 74, 74 * 0.85 = 62.9, and the result is 62 or 3e.
    // Results are held between 0 and 255, so 0xD4 * 2 = 424 gives ff and a negative factor gives
    // 00. The leading "#" may be absent or doubled.
    const struct
    {
        const char* colour;
        double factor;
        const char* expected;
    } cases[] = {
        {"#0078D4", 0.85, "#0066b4"},
        {"#0078D4", 0.7, "#005494"},
        {"#4A90D9", 0.85, "#3e7ab8"},
        {"#4A90D9", 0.7, "#336497"},
        {"#4a90d9", 0.7, "#336497"},
        {"##4A90D9", 0.7, "#336497"},
        {"4A90D9", 1.0, "#4a90d9"},
        {"#FFFFFF", 0.0, "#000000"},
        {"#FFFFFF", -0.5, "#000000"},
        // A factor above 1 stays within one channel rather than writing three digits.
        {"#0078D4", 2.0, "#00f0ff"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.colour) + " * " + std::to_string(row.factor));
        EXPECT_EQ(shell::darken(QString::fromLatin1(row.colour), row.factor),
                  QString::fromLatin1(row.expected));
    }
    // The blank, the plus sign and the full-width digits have the right length but must still be
    // refused, though a lenient number parser might accept some of them.
    for (const char* bad :
         {"", "#", "#12345", "#1234567", "#GG0000", "#12 456", "#+12345", "#１２３４５６"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(shell::darken(QString::fromUtf8(bad), 0.85), std::invalid_argument);
    }
}

TEST_F(AppearanceTest, derived_font_values)
{
    Settings settings = shell::DEFAULT;
    settings["font_size"] = 12;
    settings["body_font_size"] = 14;
    settings["font_color"] = "#1A1A1A";
    // A stored size of 12 gives an interface size of 10, while the body size passes through
    // unchanged.
    EXPECT_EQ(shell::interface_font_size(settings), 10);
    EXPECT_EQ(shell::body_font_size(settings), 14);
    EXPECT_EQ(shell::font_colour(settings, true), QStringLiteral("#D4D4D4"));
    EXPECT_EQ(shell::font_colour(settings, false), QStringLiteral("#1A1A1A"));
}

} // namespace
