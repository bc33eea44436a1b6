/*
 * Checks how the settings turn into the look of the program: dark or light, darkened colours, font
 * sizes and font colour. The theme tests replace the desktop's answer through set_dark_fallback(),
 * which is state shared by the whole process, so the fixture sets it before each test and clears
 * it afterwards. is_dark() is tried both with settings passed in and without, where it reads the
 * config file from the temporary data directory.
 */
#include "platform/desktop_theme.h"
#include "shell/appearance.h"
#include "shell/paths.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using shell::Settings;

// A data directory of its own, and a desktop that answers "light" unless a test says otherwise (the
// test session's bus has no portal, so the installed probe decides the "auto" theme).
class AppearanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::set_dark_fallback([] { return std::optional<bool>(false); });
    }
    void TearDown() override { platform::set_dark_fallback({}); }

    // An ASSERT that fails in here leaves only this helper; the calling test goes on to its next
    // check. The file closes on return, so the bytes are on disk before the test reads them.
    static void write_config(const QByteArray& bytes)
    {
        ASSERT_TRUE(shell::ensure_data_dir());
        QFile file(shell::config_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    test_support::TempDataDir m_data;
};

TEST_F(AppearanceTest, theme_decides_dark_and_auto_asks_the_desktop)
{
    const struct
    {
        // A JSON value rather than a string, so that wrong types can be tried. The rows with
        // "Dark", an empty string, 1 and null expect the desktop's answer, as "auto" does.
        Settings theme;
        bool desktop_dark;
        bool expected;
    } cases[] = {
        {"dark", false, true}, {"light", true, false}, {"auto", true, true}, {"auto", false, false},
        {"Dark", true, true},  {"", false, false},     {1, true, true},      {nullptr, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.theme.dump() + (row.desktop_dark ? " on a dark desktop" : " on a light desktop"));
        platform::set_dark_fallback([dark = row.desktop_dark] { return std::optional<bool>(dark); });
        Settings settings = shell::DEFAULT;
        settings["theme"] = row.theme;
        EXPECT_EQ(shell::is_dark(shell::AppearanceSettings::from(settings)), row.expected);
    }
    // Without settings the file is read at every call.
    platform::set_dark_fallback([] { return std::optional<bool>(false); });
    // No config file exists yet and the desktop says light, so the change to dark below can only
    // come from the file.
    EXPECT_FALSE(shell::is_dark());
    write_config(R"({"theme": "dark"})");
    EXPECT_TRUE(shell::is_dark());
}

TEST(Darken, scales_each_channel_and_writes_lower_case)
{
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
    // Some of these have the right length and could pass a lenient number parser: one with a
    // space, one with a plus sign, one with full-width digits.
    for (const char* bad :
         {"", "#", "#12345", "#1234567", "#GG0000", "#12 456", "#+12345", "#１２３４５６"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(shell::darken(QString::fromUtf8(bad), 0.85), std::invalid_argument);
    }
}

TEST_F(AppearanceTest, derived_font_values)
{
    shell::AppearanceSettings settings;
    settings.font_size = 12;
    settings.body_font_size = 14;
    settings.font_color = QStringLiteral("#1A1A1A");
    EXPECT_EQ(shell::interface_font_size(settings), 10);
    EXPECT_EQ(shell::body_font_size(settings), 14);
    // With the flag set, the configured near-black gives way to a light grey; without it, the
    // setting is returned as it is.
    EXPECT_EQ(shell::font_colour(settings, true), QStringLiteral("#D4D4D4"));
    EXPECT_EQ(shell::font_colour(settings, false), QStringLiteral("#1A1A1A"));
}

} // namespace
