#include "platform/desktop_theme.h"
#include "shell/dialog_styles.h"
#include "shell/stylesheet.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <vector>

namespace {

using shell::Settings;

struct Rule
{
    QString selector;
    QString declarations;
};

// Splits the sheet into its rules, one "selector { declarations; }" per line.
std::vector<Rule> rules_of(const QString& sheet)
{
    std::vector<Rule> rules;
    for (const QString& line : sheet.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype open = line.indexOf(QLatin1String(" { "));
        EXPECT_GT(open, 0) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1String("; }"))) << line.toStdString();
        rules.push_back({line.left(open), line.mid(open + 3, line.size() - open - 6)});
    }
    return rules;
}

// The declarations of the one rule with this selector.
QString rule(const QString& sheet, const char* selector)
{
    QString found;
    int count = 0;
    for (const Rule& r : rules_of(sheet)) {
        if (r.selector == QLatin1String(selector)) {
            found = r.declarations;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << selector;
    return found;
}

Settings with(std::initializer_list<std::pair<const char*, Settings>> members)
{
    Settings settings = shell::DEFAULT;
    for (const auto& [key, value] : members)
        settings[key] = value;
    return settings;
}

class StylesheetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::set_dark_fallback([] { return std::optional<bool>(false); });
    }
    void TearDown() override { platform::set_dark_fallback({}); }
    test_support::TempDataDir m_data;
};

TEST_F(StylesheetTest, rules_come_in_their_order_with_every_placeholder_filled)
{
    // Between rules of equal specificity Qt applies the later one, so the order is part of the look.
    const char* expected[] = {
        "*",
        "QDialogButtonBox QPushButton",
        "QPushButton",
        "QPushButton:hover",
        "QPushButton:pressed",
        "QPushButton:disabled",
        "QPushButton#secondaryBtn",
        "QPushButton#secondaryBtn:hover",
        "QTreeWidget, QListWidget",
        "QTreeWidget::item, QListWidget::item",
        "QTreeWidget::item:hover, QListWidget::item:hover",
        "QTreeWidget::item:selected, QListWidget::item:selected",
        "QTreeWidget#folderSidebar",
        "QTreeWidget#folderSidebar::item",
        "QTreeWidget#folderSidebar::item:hover",
        "QTreeWidget#folderSidebar::item:selected",
        "QTreeWidget#folderSidebar::branch",
        "QTextEdit",
        "QTextEdit#bodyView",
        "QLabel#hintBox",
        "QLabel#fromLabel",
        "QLabel#dateLabel",
        "QLabel#emptyHint",
        "QLabel#nextFetchLabel",
        "QLabel#resultCount",
        "QLineEdit",
        "QLineEdit:focus",
        "QComboBox",
        "QComboBox:focus",
        "QComboBox::drop-down",
        "QComboBox QAbstractItemView",
        "QSplitter::handle",
        "QScrollBar:vertical",
        "QScrollBar::handle:vertical",
        "QScrollBar::handle:vertical:hover",
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
        "QScrollBar:horizontal",
        "QScrollBar::handle:horizontal",
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal",
        "QGroupBox",
        "QGroupBox::title",
        "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]",
        "QCheckBox",
        "QCheckBox::indicator",
        "QCheckBox::indicator:checked",
        "QCheckBox::indicator:hover",
        "QRadioButton",
        "QRadioButton::indicator",
        "QRadioButton::indicator:checked",
        "QRadioButton::indicator:hover",
        "QSpinBox",
        "QSpinBox:focus",
        "QSpinBox::up-button",
        "QSpinBox::up-button:hover",
        "QSpinBox::up-button:pressed",
        "QSpinBox::down-button",
        "QSpinBox::down-button:hover",
        "QSpinBox::down-button:pressed",
        "QSpinBox::up-arrow",
        "QSpinBox::down-arrow",
        "QTabWidget::pane",
        "QTabBar::tab",
        "QTabBar::tab:selected",
        "QTabBar::tab:hover:!selected",
        "QHeaderView::section",
        "QLabel",
        "QMenuBar",
        "QMenuBar::item",
        "QMenuBar::item:selected",
        "QMenuBar::item:pressed",
        "QMenu",
        "QMenu::item",
        "QMenu::item:selected",
        "QMenu::separator",
        "QStatusBar",
        "QToolBar",
        "QToolButton",
        "QToolButton:hover",
        "QToolButton:pressed",
        "QMainWindow, QDialog, QWidget",
        "QLabel#statusPill",
        "QLabel#statusDotOk",
        "QLabel#statusDotWarn",
        "QPushButton#pendingTrayBtn",
        "QPushButton#pendingTrayBtn:hover",
        "QWidget#permittedBanner",
        "QLabel#permittedDot",
        "QPushButton#dangerLink",
        "QPushButton#dangerLink:hover",
        "QPushButton#primaryBtn",
        "QPushButton#primaryBtn:hover",
        "QPushButton#primaryBtn:pressed",
        "QPushButton#navLinkBtn",
        "QPushButton#navLinkBtn:hover",
        "QPushButton#navLinkBtn:checked",
        "QFrame#cardFrame",
        "QFrame#cardFrame QLabel",
        "QLabel#cardTitle",
        "QLabel#mutedHint",
    };
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const QString full = shell::build_stylesheet(with({{"theme", theme}}));
        // The fixed-colour rules of the connection tests and the wizard come last, apart from these.
        const QString dialog = shell::dialog_rules(QLatin1String(theme) == QLatin1String("dark"));
        ASSERT_TRUE(full.endsWith(dialog));
        const QString sheet = full.chopped(dialog.size());
        std::vector<QString> selectors;
        for (const Rule& r : rules_of(sheet))
            selectors.push_back(r.selector);
        ASSERT_EQ(selectors.size(), std::size(expected));
        for (std::size_t i = 0; i < selectors.size(); ++i)
            EXPECT_EQ(selectors[i], QLatin1String(expected[i])) << "rule " << i;
        EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("\\{[a-z_0-9]+\\}"))));
        EXPECT_FALSE(sheet.contains(QLatin1String("; ;")));
    }
}

TEST_F(StylesheetTest, defaults_fill_the_light_sheet)
{
    const QString sheet = shell::build_stylesheet(shell::DEFAULT);
    EXPECT_EQ(rule(sheet, "*"), QStringLiteral("font-family: \"Yu Gothic UI\"; font-size: 9pt"));
    EXPECT_EQ(rule(sheet, "QPushButton:hover"), QStringLiteral("background: #0066b4"));
    EXPECT_EQ(rule(sheet, "QPushButton:pressed"), QStringLiteral("background: #005494"));
    EXPECT_EQ(rule(sheet, "QPushButton#primaryBtn:pressed"), QStringLiteral("background: #005494"));
    EXPECT_EQ(rule(sheet, "QTextEdit#bodyView"), QStringLiteral("font-size: 10pt"));
    EXPECT_EQ(rule(sheet, "QLabel"), QStringLiteral("background: transparent; color: #1A1A1A"));
    EXPECT_EQ(rule(sheet, "QTreeWidget::item, QListWidget::item"),
              QStringLiteral("padding: 5px 10px; border-radius: 4px; min-height: 22px; color: #1A1A1A"));
}

TEST_F(StylesheetTest, palette_follows_the_theme)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const shell::Palette& p = shell::palette(dark);
        const QString fc = dark ? QStringLiteral("#D4D4D4") : QStringLiteral("#1A1A1A");
        const QString sheet = shell::build_stylesheet(with({{"theme", dark ? "dark" : "light"}}));
        EXPECT_EQ(rule(sheet, "QMainWindow, QDialog, QWidget"),
                  QStringLiteral("background-color: %1; color: %2").arg(p.bg, fc));
        EXPECT_EQ(rule(sheet, "QPushButton:disabled"),
                  QStringLiteral("background: %1; color: %2").arg(p.disabled_btn, p.disabled_txt));
        EXPECT_EQ(
            rule(sheet, "QLabel#hintBox"),
            QStringLiteral("background: %1; border: 1px solid %2; border-radius: 5px; padding: 8px 10px; "
                           "color: %3")
                .arg(p.hint_bg, p.hint_border, fc));
        EXPECT_EQ(rule(sheet, "QPushButton#dangerLink:hover"),
                  QStringLiteral("background: %1; color: %2; border-color: %2").arg(p.surface2, p.danger));
        EXPECT_EQ(rule(sheet, "QLabel#statusDotOk"),
                  QStringLiteral("color: %1; font-weight: bold").arg(p.ok));
        EXPECT_EQ(rule(sheet, "QLabel#statusDotWarn"),
                  QStringLiteral("color: %1; font-weight: bold").arg(p.warn));
        EXPECT_EQ(rule(sheet, "QStatusBar"),
                  QStringLiteral("background: %1; border-top: 1px solid %2; color: %3; padding: 0 6px")
                      .arg(p.menubar_bg, p.border, p.muted));
    }
    // Dark mode draws text in #D4D4D4 whatever "font_color" says; the system decides "auto".
    platform::set_dark_fallback([] { return std::optional<bool>(true); });
    const QString sheet = shell::build_stylesheet(with({{"font_color", "#1A1A1A"}}));
    EXPECT_EQ(rule(sheet, "QLabel"), QStringLiteral("background: transparent; color: #D4D4D4"));
    EXPECT_EQ(rule(sheet, "QSplitter::handle"), QStringLiteral("background: #383838"));
}

TEST_F(StylesheetTest, sizes_accent_and_density)
{
    const QString sheet = shell::build_stylesheet(with({{"font_size", 12},
                                                        {"body_font_size", 14},
                                                        {"accent_color", "#4A90D9"},
                                                        {"font_family", "Noto Sans CJK JP"},
                                                        {"font_color", "#202020"}}));
    EXPECT_EQ(rule(sheet, "*"), QStringLiteral("font-family: \"Noto Sans CJK JP\"; font-size: 10pt"));
    EXPECT_EQ(rule(sheet, "QLabel#cardTitle"),
              QStringLiteral("font-size: 10pt; font-weight: bold; color: #202020"));
    EXPECT_EQ(rule(sheet, "QTextEdit#bodyView"), QStringLiteral("font-size: 14pt"));
    EXPECT_EQ(rule(sheet, "QPushButton#primaryBtn:hover"), QStringLiteral("background: #3e7ab8"));
    EXPECT_EQ(rule(sheet, "QPushButton:pressed"), QStringLiteral("background: #336497"));
    EXPECT_EQ(rule(sheet, "QScrollBar::handle:vertical:hover"), QStringLiteral("background: #4A90D9"));

    const std::pair<Settings, int> densities[] = {
        {"compact", 2}, {"normal", 5}, {"wide", 9}, {"Wide", 5}, {"", 5}, {9, 5},
    };
    for (const auto& [density, padding] : densities) {
        SCOPED_TRACE(density.dump());
        EXPECT_EQ(shell::item_padding(with({{"list_density", density}})), padding);
        const QString items = rule(shell::build_stylesheet(with({{"list_density", density}})),
                                   "QTreeWidget::item, QListWidget::item");
        EXPECT_TRUE(items.startsWith(QStringLiteral("padding: %1px 10px;").arg(padding)))
            << items.toStdString();
    }
}

TEST_F(StylesheetTest, damaged_values_give_the_default_look)
{
    const QString expected = shell::build_stylesheet(shell::DEFAULT);
    const Settings damaged[] = {
        with({{"font_size", "12"},
              {"body_font_size", 1.5},
              {"font_family", nullptr},
              {"font_color", "red"},
              {"accent_color", "#0078D"},
              {"list_density", Settings::object()},
              {"theme", 3}}),
        with({{"accent_color", "#０７８ＤＡＡ"}, {"font_color", "#１２３４５６"}}), // full-width digits
        Settings::array(),
        Settings(),
        Settings::object(),
    };
    for (const Settings& settings : damaged) {
        SCOPED_TRACE(settings.dump());
        EXPECT_EQ(shell::build_stylesheet(settings), expected);
    }
}

// The family is written inside quotes; a name that could close them or the rule must not reach the sheet.
TEST_F(StylesheetTest, a_font_family_that_could_escape_its_quotes_gives_the_default)
{
    const QString expected = shell::build_stylesheet(shell::DEFAULT);
    const char* const hostile[] = {
        "X\"; } QWidget { background: red; } * { font-family: \"X",
        "X'; color: red",
        "X\\\"",
        "X { }",
        "Line\nbreak",
        "   ",
        "",
    };
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shell::build_stylesheet(with({{"font_family", name}})), expected);
    }
    const Settings too_long = with({{"font_family", std::string(101, 'a')}});
    EXPECT_EQ(shell::build_stylesheet(too_long), expected);
    EXPECT_EQ(shell::font_family_setting(with({{"font_family", "Noto Sans CJK JP"}})),
              QStringLiteral("Noto Sans CJK JP"));
    EXPECT_EQ(shell::font_family_setting(with({{"font_family", "游ゴシック (Yu-Gothic) Medium"}})),
              QStringLiteral("游ゴシック (Yu-Gothic) Medium"));
}

TEST_F(StylesheetTest, without_a_map_the_saved_settings_are_used)
{
    EXPECT_EQ(shell::build_stylesheet(), shell::build_stylesheet(shell::DEFAULT));
    shell::save(with({{"theme", "dark"}, {"list_density", "compact"}}));
    EXPECT_EQ(shell::build_stylesheet(),
              shell::build_stylesheet(with({{"theme", "dark"}, {"list_density", "compact"}})));
    EXPECT_NE(shell::build_stylesheet(), shell::build_stylesheet(shell::DEFAULT));
}

} // namespace
