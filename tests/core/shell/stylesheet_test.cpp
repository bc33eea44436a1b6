/*
 * Checks the application style sheet as text: settings go in, the returned string is cut into
 * rules, and single rules, colours or whole sheets are compared. map_with() lays members over the
 * defaults and with() reads that map as a file would be read, so tests can feed in bad values too;
 * rules_of() splits a sheet, and rule() and colour_in() pick values out of it by exact selector.
 * This works only while the sheet has one rule per line and a selector looked up occurs once. The
 * fixture fixes the answer about the desktop's dark mode, since the default theme follows the
 * desktop.
 */
#include "platform/desktop_theme.h"
#include "shell/dialog_styles.h"
#include "shell/stylesheet.h"
#include "support/temp_data_dir.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using shell::Settings;

// One line of the sheet, cut at its braces. The last declaration has lost its closing semicolon,
// so declarations can be split at "; " without leaving an empty piece.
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
        // The first " { " ends the selector. A position of 0 would mean an empty selector and -1 a
        // line without a rule, so both fail the check below.
        const qsizetype open = line.indexOf(QLatin1String(" { "));
        // The function returns a value, so only the non-fatal EXPECT macros can be used in it; a
        // malformed line is reported and then still cut.
        EXPECT_GT(open, 0) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1String("; }"))) << line.toStdString();
        // Three characters go for " { " and three for "; }". For "* { a: b; }", 11 long with open
        // at 1, mid(4, 4) gives "a: b".
        rules.push_back({line.left(open), line.mid(open + 3, line.size() - open - 6)});
    }
    return rules;
}

// The declarations of the one rule with this selector.
QString rule(const QString& sheet, const char* selector)
{
    QString found;
    // All rules are counted rather than stopping at the first, since a second rule with the same
    // selector could override it unseen. With duplicates the last one is returned, with none a
    // null string, and both fail the count.
    int count = 0;
    for (const Rule& r : rules_of(sheet)) {
        // The whole selector must match, so "QPushButton" finds neither "QPushButton:hover" nor a
        // list of selectors that contains it.
        if (r.selector == QLatin1String(selector)) {
            found = r.declarations;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << selector;
    return found;
}

Settings map_with(std::initializer_list<std::pair<const char*, Settings>> members)
{
    // Members not given keep their defaults, and a name given twice ends with its later value.
    // Nothing is checked here, so a map can hold a wrong type or an unusable colour.
    Settings settings = shell::DEFAULT;
    for (const auto& [key, value] : members)
        settings[key] = value;
    return settings;
}

// The appearance settings read from the defaults with members set as a file would hold them.
shell::AppearanceSettings with(std::initializer_list<std::pair<const char*, Settings>> members)
{
    // Passing through AppearanceSettings::from() means an unusable value has already been replaced
    // before the sheet is built.
    return shell::AppearanceSettings::from(map_with(members));
}

// The rule that gives grey text its readable shade.
const char* const MUTED_TEXT =
    "QWidget QTabBar::tab, QWidget QHeaderView::section, QWidget QPushButton#navLinkBtn, QWidget "
    "QLabel#fromLabel, QWidget QLabel#dateLabel, QWidget QLabel#emptyHint, QWidget QLabel#nextFetchLabel, "
    "QWidget QLabel#resultCount, QWidget QLabel#mutedHint, QWidget QPushButton#dangerLink, QStatusBar";

class StylesheetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The default theme is "auto", so without a fixed answer the default sheet could be light
        // or dark depending on the desktop that runs the test.
        platform::set_dark_fallback([] { return std::optional<bool>(false); });
    }
    // The function is held outside the fixture and would outlive it, so an empty one is put back,
    // also after a test that installed its own.
    void TearDown() override { platform::set_dark_fallback({}); }
    test_support::TempDataDir m_data;
};

// Both themes must give the same selectors in the same order, since a theme changes colours and
// not rules. A rule added to or moved in the sheet needs the same change in this list.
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
        // added after the template, each mending a rule above
        "QWidget QPushButton",
        "QPushButton#clearFilterBtn",
        "QPushButton#clearFilterBtn:hover",
        "QWidget#permittedBanner QLabel",
        "QMenu::item:disabled",
        "QComboBox:disabled",
        "QComboBox::down-arrow",
        "QComboBox::down-arrow:disabled",
        "QWidget QSpinBox::up-arrow",
        "QWidget QSpinBox::down-arrow",
        "QComboBox::item",
        "QWidget QCheckBox::indicator:checked",
        "QWidget QTreeWidget#folderSidebar::item",
        "QTreeWidget#folderSidebar::branch:selected",
        "QWidget QTreeWidget#folderSidebar[compact=\"true\"]::item",
        "QListView#mailList::item",
        "QListView#mailList::item:selected",
        "QPushButton#primaryBtn:disabled",
        "QPushButton:focus, QPushButton#primaryBtn:focus",
        "QWidget QTreeWidget#folderSidebar",
        "QWidget QTreeWidget#folderSidebar:focus",
        "QListView#mailList",
        "QListView#mailList:focus",
        "QFileDialog QPushButton, QPrintDialog QPushButton, QPageSetupDialog QPushButton, "
        "QPrintPreviewDialog QPushButton",
        "QFileDialog QPushButton:focus, QPrintDialog QPushButton:focus, QPageSetupDialog QPushButton:focus, "
        "QPrintPreviewDialog QPushButton:focus",
        "QFileDialog QToolButton, QPrintDialog QToolButton, QPageSetupDialog QToolButton, "
        "QPrintPreviewDialog QToolButton",
        "QWidget QTabBar::tab:selected",
        "QWidget QGroupBox::title",
        MUTED_TEXT,
        // single widgets, by name or property
        "QPlainTextEdit#logView",
        "QPushButton#secondaryBtn[slim=\"true\"]",
        "QLabel#accountBadge",
        "QLabel#mailSubject",
        "QLabel#statusPill[fetchState=\"ok\"]",
        "QLabel#statusPill[fetchState=\"stopped\"]",
        "QLabel#statusPill[fetchState=\"failed\"]",
        "QListWidget#importList::item:disabled",
        "QLabel#importNote",
        "QLabel#importFile",
        "QLabel#importFile[chosen=\"false\"]",
        "QLabel#importCount",
        "QFrame#toastAccent",
        "QLabel#toastTitle",
        "QLabel#toastMessage",
        "QPushButton#toastClose",
        "QPushButton#toastClose:hover",
    };
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const QString full = shell::build_stylesheet(with({{"theme", theme}}));
        // The fixed-colour rules of the connection tests and the wizard come last, apart from these.
        const QString dialog = shell::dialog_rules(QLatin1String(theme) == QLatin1String("dark"));
        // The cut below removes as many characters as the dialog rules have, which is right only
        // if the sheet really ends with them, so a mismatch stops the test here.
        ASSERT_TRUE(full.endsWith(dialog));
        const QString sheet = full.chopped(dialog.size());
        std::vector<QString> selectors;
        for (const Rule& r : rules_of(sheet))
            selectors.push_back(r.selector);
        // The loop below indexes the expected list by the sheet's rules, so unequal lengths must
        // end the test before it reads past the end.
        ASSERT_EQ(selectors.size(), std::size(expected));
        for (std::size_t i = 0; i < selectors.size(); ++i)
            EXPECT_EQ(selectors[i], QLatin1String(expected[i])) << "rule " << i;
        // Finds a placeholder left unfilled, such as "{accent}". The braces of the rules do not
        // match, because a space follows each opening one.
        EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("\\{[a-z_0-9]+\\}"))));
        EXPECT_FALSE(sheet.contains(QLatin1String("; ;")));
    }
}

// The value of one property in the rule with this selector, "white" as "#FFFFFF".
QString colour_in(const QString& sheet, const char* selector, const char* property)
{
    // The colon and space in the prefix, matched at the start, keep the properties apart: "color"
    // does not match "background-color: ...", and "background" does not either.
    const QString prefix = QLatin1String(property) + QLatin1String(": ");
    for (const QString& declaration : rule(sheet, selector).split(QLatin1String("; "))) {
        // The first declaration with the property wins and its whole value comes back, so "border"
        // yields text like "2px solid #..." and not a bare colour; the focus ring test relies on
        // that.
        if (declaration.startsWith(prefix)) {
            const QString value = declaration.mid(prefix.size());
            // wcag_ratio() reads hexadecimal digits at fixed places and could not read a colour
            // name.
            return value == QLatin1String("white") ? QStringLiteral("#FFFFFF") : value;
        }
    }
    ADD_FAILURE() << selector << " has no " << property;
    // A null string reads as black in wcag_ratio(), because toInt() gives 0 for missing digits;
    // the failure recorded above is what marks the test as failed.
    return QString();
}

// WCAG 2 contrast ratio, written out here rather than taken from the code under test.
double wcag_ratio(const QString& a, const QString& b)
{
    // Gives 0 for black and 1 for white, since the three weights add up to 1.
    const auto luminance = [](const QString& colour) {
        double sum = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            // Channels sit at offsets 1, 3 and 5, after the "#". For "#0078D4" they read 00, 78
            // and D4; 78 is 120, and 120 / 255 gives about 0.471.
            const double c = colour.mid(1 + 2 * i, 2).toInt(nullptr, 16) / 255.0;
            // Undoes the sRGB encoding before weighting, because light adds up linearly and the
            // encoded values do not. The straight branch covers the darkest channels, up to
            // 0.04045, about 10 of 255.
            sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a), lb = luminance(b);
    // Larger over smaller makes the order of the arguments irrelevant. Black and white give 1.05 /
    // 0.05 = 21, equal colours give 1, and the 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every text colour the sheet draws over a background it sets (transparent controls over the window
// behind them), and the sidebar's unread accent, reach 4.5:1 in both themes. Disabled controls are left
// out, as the contrast guideline leaves them out.
TEST_F(StylesheetTest, text_reaches_a_contrast_of_four_and_a_half_on_its_background)
{
    // These constants are looked up by exact match, so they have to repeat the sheet's selector
    // lists character by character, spaces after the commas included.
    const char* const WINDOW = "QMainWindow, QDialog, QWidget";
    const char* const LIST = "QTreeWidget, QListWidget";
    // The import list's alternate rows are drawn in the hover colour.
    const char* const ALTERNATE_ROW = "QTreeWidget::item:hover, QListWidget::item:hover";
    // This selector comes from the dialog rules at the end of the sheet, which is why the full
    // sheet is searched and not the part without them.
    const char* const WIZARD_BAND = "QFrame#wizardHeader";
    struct Place
    {
        const char* selector;
        const char* property;
    };
    // Text and background have separate places because the two can stand in different rules: the
    // hover rule of a plain button sets a background, while its text colour comes from "QWidget
    // QPushButton".
    struct Pair
    {
        const char* name;
        Place text;
        Place background;
    };
    // A row says which rule decides each colour on screen. If a later or more specific rule takes
    // over a colour, its row has to name that rule, or the test goes on measuring a colour that is
    // no longer drawn.
    const Pair pairs[] = {
        {"window", {WINDOW, "color"}, {WINDOW, "background-color"}},
        {"label", {"QLabel", "color"}, {WINDOW, "background-color"}},
        {"list", {"QTreeWidget, QListWidget", "color"}, {"QTreeWidget, QListWidget", "background"}},
        {"list selection",
         {"QTreeWidget::item:selected, QListWidget::item:selected", "color"},
         {"QTreeWidget::item:selected, QListWidget::item:selected", "background"}},
        {"list hover",
         {"QTreeWidget::item, QListWidget::item", "color"},
         {"QTreeWidget::item:hover, QListWidget::item:hover", "background"}},
        {"mail list selection",
         {"QListView#mailList::item:selected", "color"},
         {"QListView#mailList::item:selected", "background"}},
        {"sidebar selection",
         {"QTreeWidget#folderSidebar::item:selected", "color"},
         {"QTreeWidget#folderSidebar::item:selected", "background"}},
        {"sidebar hover",
         {"QTreeWidget::item, QListWidget::item", "color"},
         {"QTreeWidget#folderSidebar::item:hover", "background"}},
        {"text view", {"QTextEdit", "color"}, {"QTextEdit", "background"}},
        {"hint box", {"QLabel#hintBox", "color"}, {"QLabel#hintBox", "background"}},
        {"line edit", {"QLineEdit", "color"}, {"QLineEdit", "background"}},
        {"combo box", {"QComboBox", "color"}, {"QComboBox", "background"}},
        {"combo popup",
         {"QComboBox QAbstractItemView", "color"},
         {"QComboBox QAbstractItemView", "background"}},
        {"combo popup selection",
         {"QComboBox QAbstractItemView", "selection-color"},
         {"QComboBox QAbstractItemView", "selection-background-color"}},
        {"spin box", {"QSpinBox", "color"}, {"QSpinBox", "background"}},
        {"plain button", {"QWidget QPushButton", "color"}, {"QWidget QPushButton", "background"}},
        {"plain button hover", {"QWidget QPushButton", "color"}, {"QPushButton:hover", "background"}},
        {"plain button pressed", {"QWidget QPushButton", "color"}, {"QPushButton:pressed", "background"}},
        {"secondary button",
         {"QPushButton#secondaryBtn", "color"},
         {"QPushButton#secondaryBtn", "background"}},
        {"secondary button hover",
         {"QPushButton#secondaryBtn", "color"},
         {"QPushButton#secondaryBtn:hover", "background"}},
        {"primary button", {"QPushButton#primaryBtn", "color"}, {"QPushButton#primaryBtn", "background"}},
        {"primary button hover",
         {"QPushButton#primaryBtn", "color"},
         {"QPushButton#primaryBtn:hover", "background"}},
        {"clear button",
         {"QPushButton#clearFilterBtn", "color"},
         {"QPushButton#clearFilterBtn", "background"}},
        {"clear button hover",
         {"QPushButton#clearFilterBtn", "color"},
         {"QPushButton#clearFilterBtn:hover", "background"}},
        {"pending senders button",
         {"QPushButton#pendingTrayBtn", "color"},
         {"QPushButton#pendingTrayBtn", "background"}},
        {"pending senders button hover",
         {"QPushButton#pendingTrayBtn", "color"},
         {"QPushButton#pendingTrayBtn:hover", "background"}},
        {"quiet delete button", {MUTED_TEXT, "color"}, {WINDOW, "background-color"}},
        {"quiet delete button hover",
         {"QPushButton#dangerLink:hover", "color"},
         {"QPushButton#dangerLink:hover", "background"}},
        {"page link", {MUTED_TEXT, "color"}, {WINDOW, "background-color"}},
        {"page link hover",
         {"QPushButton#navLinkBtn:hover", "color"},
         {"QPushButton#navLinkBtn:hover", "background"}},
        {"current page link",
         {"QPushButton#navLinkBtn:checked", "color"},
         {"QPushButton#navLinkBtn:checked", "background"}},
        {"tab", {MUTED_TEXT, "color"}, {"QTabBar::tab", "background"}},
        {"current tab", {"QWidget QTabBar::tab:selected", "color"}, {"QTabBar::tab:selected", "background"}},
        {"hovered tab",
         {"QTabBar::tab:hover:!selected", "color"},
         {"QTabBar::tab:hover:!selected", "background"}},
        {"table header", {MUTED_TEXT, "color"}, {"QHeaderView::section", "background"}},
        {"group box", {"QGroupBox", "color"}, {"QGroupBox", "background"}},
        {"group box title", {"QWidget QGroupBox::title", "color"}, {"QGroupBox::title", "background"}},
        {"menu bar", {"QMenuBar::item", "color"}, {"QMenuBar", "background"}},
        {"menu bar hover", {"QMenuBar::item:selected", "color"}, {"QMenuBar::item:selected", "background"}},
        {"menu bar pressed", {"QMenuBar::item:pressed", "color"}, {"QMenuBar::item:pressed", "background"}},
        {"menu", {"QMenu::item", "color"}, {"QMenu", "background"}},
        {"menu selection", {"QMenu::item:selected", "color"}, {"QMenu::item:selected", "background"}},
        {"status bar", {MUTED_TEXT, "color"}, {"QStatusBar", "background"}},
        {"tool button", {"QToolButton", "color"}, {"QToolBar", "background"}},
        {"tool button hover", {"QToolButton", "color"}, {"QToolButton:hover", "background"}},
        {"tool button pressed", {"QToolButton:pressed", "color"}, {"QToolButton:pressed", "background"}},
        {"status pill", {"QLabel#statusPill", "color"}, {"QLabel#statusPill", "background"}},
        {"grey text on the window", {MUTED_TEXT, "color"}, {WINDOW, "background-color"}},
        {"grey text in a card", {MUTED_TEXT, "color"}, {"QFrame#cardFrame", "background"}},
        {"grey text in the banner", {MUTED_TEXT, "color"}, {"QWidget#permittedBanner", "background"}},
        {"card title", {"QLabel#cardTitle", "color"}, {"QFrame#cardFrame", "background"}},
        {"account ok", {"QLabel#statusDotOk", "color"}, {"QFrame#cardFrame", "background"}},
        {"account warning", {"QLabel#statusDotWarn", "color"}, {"QFrame#cardFrame", "background"}},
        {"last fetch ok",
         {"QLabel#statusPill[fetchState=\"ok\"]", "color"},
         {"QLabel#statusPill", "background"}},
        {"last fetch stopped",
         {"QLabel#statusPill[fetchState=\"stopped\"]", "color"},
         {"QLabel#statusPill", "background"}},
        {"last fetch failed",
         {"QLabel#statusPill[fetchState=\"failed\"]", "color"},
         {"QLabel#statusPill", "background"}},
        {"registered address", {"QListWidget#importList::item:disabled", "color"}, {LIST, "background"}},
        {"registered address, alternate row",
         {"QListWidget#importList::item:disabled", "color"},
         {ALTERNATE_ROW, "background"}},
        {"import note", {"QLabel#importNote", "color"}, {WINDOW, "background-color"}},
        {"no file chosen", {"QLabel#importFile[chosen=\"false\"]", "color"}, {WINDOW, "background-color"}},
        {"future step caption", {"QLabel#stepCaption", "color"}, {WIZARD_BAND, "background"}},
        {"done step caption", {"QLabel#stepCaption[step=\"done\"]", "color"}, {WIZARD_BAND, "background"}},
        {"current step caption",
         {"QLabel#stepCaption[step=\"current\"]", "color"},
         {WIZARD_BAND, "background"}},
        {"future step circle", {"QLabel#stepCircle", "color"}, {"QLabel#stepCircle", "background"}},
        {"done step circle",
         {"QLabel#stepCircle[step=\"done\"]", "color"},
         {"QLabel#stepCircle[step=\"done\"]", "background"}},
        {"current step circle",
         {"QLabel#stepCircle[step=\"current\"]", "color"},
         {"QLabel#stepCircle[step=\"current\"]", "background"}},
        {"wizard box", {"QLabel", "color"}, {"QLabel#wizardBox", "background"}},
        {"Gmail note", {"QLabel", "color"}, {"QLabel#wizardGmailNote", "background"}},
        {"values missing",
         {"QLabel#resultCount[resultState=\"missing\"], QLabel#wizardTestResult[resultState=\"missing\"]",
          "color"},
         {WINDOW, "background-color"}},
        {"test running",
         {"QLabel#wizardTestResult[resultState=\"running\"]", "color"},
         {WINDOW, "background-color"}},
        {"test passed",
         {"QLabel#resultCount[resultState=\"ok\"], QLabel#wizardTestResult[resultState=\"ok\"]", "color"},
         {WINDOW, "background-color"}},
        {"test failed",
         {"QLabel#resultCount[resultState=\"failed\"], QLabel#wizardTestResult[resultState=\"failed\"]",
          "color"},
         {WINDOW, "background-color"}},
    };
    // Texts on the new-mail pop-up, which paints its own surface.
    const std::pair<const char*, Place> on_surface[] = {
        {"pop-up title", {"QLabel#toastTitle", "color"}},
        {"pop-up message", {"QLabel#toastMessage", "color"}},
        {"pop-up close button", {"QPushButton#toastClose", "color"}},
        {"pop-up close button hover", {"QPushButton#toastClose:hover", "color"}},
    };
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const shell::AppearanceSettings settings = with({{"theme", theme}});
        const QString sheet = shell::build_stylesheet(settings);
        for (const Pair& pair : pairs) {
            const QString text = colour_in(sheet, pair.text.selector, pair.text.property);
            const QString background = colour_in(sheet, pair.background.selector, pair.background.property);
            // EXPECT lets the loop go on, so one run reports every pair that falls short, with
            // both colours.
            EXPECT_GE(wcag_ratio(text, background), 4.5)
                << pair.name << ": " << text.toStdString() << " on " << background.toStdString();
        }
        // The pop-up paints its background itself, so the sheet has none to look up and the
        // palette's surface colour is used instead.
        const QString surface =
            QLatin1String(shell::palette(QLatin1String(theme) == QLatin1String("dark")).surface);
        for (const auto& [name, text] : on_surface) {
            const QString colour = colour_in(sheet, text.selector, text.property);
            EXPECT_GE(wcag_ratio(colour, surface), 4.5) << name << ": " << colour.toStdString();
        }
        // The sidebar draws unread folders in the accent's text colour, on the window, hovered and selected.
        const QString unread = shell::accent_text_colour(settings);
        // The text colour depends on the accent and the theme, so it has to hold on all three
        // backgrounds tested for an unread row: hover, selection and the plain window below.
        for (const char* row :
             {"QTreeWidget#folderSidebar::item:hover", "QTreeWidget#folderSidebar::item:selected"})
            EXPECT_GE(wcag_ratio(unread, colour_in(sheet, row, "background")), 4.5) << row;
        EXPECT_GE(wcag_ratio(unread, colour_in(sheet, WINDOW, "background-color")), 4.5);
    }
    // An accent that reads well keeps its own colour.
    EXPECT_EQ(shell::accent_text_colour(with({{"theme", "light"}, {"accent_color", "#0050A0"}})),
              QStringLiteral("#0050a0"));
}

TEST_F(StylesheetTest, defaults_fill_the_light_sheet)
{
    // A default-built view has the theme "auto", and the fixture's answer of false turns it into
    // the light sheet.
    const QString sheet = shell::build_stylesheet(shell::AppearanceSettings());
    EXPECT_EQ(rule(sheet, "*"), QStringLiteral("font-family: \"Yu Gothic UI\"; font-size: 9pt"));
    // The expected shades agree with 0.85 of each accent channel for hover and 0.7 for pressed,
    // fractions cut off: for #0078D4, 120 and 212 become 102 and 180, which is #0066b4, then 84
    // and 148, which is #005494.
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
        // Expected colours are taken from the palette and not written out, so a change of a shade
        // there needs no change here; the test checks which entry goes into which rule.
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
        // %2 stands twice in the pattern, and a single argument fills both places, so text and
        // border must share the danger colour.
        EXPECT_EQ(rule(sheet, "QPushButton#dangerLink:hover"),
                  QStringLiteral("background: %1; color: %2; border-color: %2").arg(p.surface2, p.danger));
        EXPECT_EQ(rule(sheet, "QLabel#statusDotOk"),
                  QStringLiteral("color: %1; font-weight: bold").arg(p.ok));
        EXPECT_EQ(rule(sheet, "QLabel#statusDotWarn"),
                  QStringLiteral("color: %1; font-weight: bold").arg(p.warn));
        // This is the plain status bar rule. The group in MUTED_TEXT also ends in QStatusBar, but
        // its selector text differs, so rule() does not confuse the two.
        EXPECT_EQ(rule(sheet, "QStatusBar"),
                  QStringLiteral("background: %1; border-top: 1px solid %2; color: %3; padding: 0 6px")
                      .arg(p.menubar_bg, p.border, p.muted));
    }
    // Dark mode draws text in #D4D4D4 whatever "font_color" says; the system decides "auto".
    platform::set_dark_fallback([] { return std::optional<bool>(true); });
    // No theme is given, so it stays "auto" and the new answer of true decides. TearDown clears
    // that answer again.
    const QString sheet = shell::build_stylesheet(with({{"font_color", "#1A1A1A"}}));
    EXPECT_EQ(rule(sheet, "QLabel"), QStringLiteral("background: transparent; color: #D4D4D4"));
    EXPECT_EQ(rule(sheet, "QSplitter::handle"), QStringLiteral("background: #383838"));
}

TEST_F(StylesheetTest, sizes_accent_and_density)
{
    // Size 12 comes out as 10pt, in the general rule and in the card title, while the body size 14
    // is used as given: the sheet caps the interface font here but not the body font.
    const QString sheet = shell::build_stylesheet(with({{"font_size", 12},
                                                        {"body_font_size", 14},
                                                        {"accent_color", "#4A90D9"},
                                                        {"font_family", "Noto Sans CJK JP"},
                                                        {"font_color", "#202020"}}));
    EXPECT_EQ(rule(sheet, "*"), QStringLiteral("font-family: \"Noto Sans CJK JP\"; font-size: 10pt"));
    EXPECT_EQ(rule(sheet, "QLabel#cardTitle"),
              QStringLiteral("font-size: 10pt; font-weight: bold; color: #202020"));
    EXPECT_EQ(rule(sheet, "QTextEdit#bodyView"), QStringLiteral("font-size: 14pt"));
    // The factors of the default sheet fit this accent too: 74, 144 and 217 times 0.85 give 62.9,
    // 122.4 and 184.45, cut to 62, 122 and 184, which is #3e7ab8. Rounding would give 3f for the
    // first channel.
    EXPECT_EQ(rule(sheet, "QPushButton#primaryBtn:hover"), QStringLiteral("background: #3e7ab8"));
    EXPECT_EQ(rule(sheet, "QPushButton:pressed"), QStringLiteral("background: #336497"));
    EXPECT_EQ(rule(sheet, "QScrollBar::handle:vertical:hover"), QStringLiteral("background: #4A90D9"));

    // Only the three exact words have a step of their own. "Wide" with a capital, an empty text
    // and the number 9 get the 5 of "normal"; the number must not be taken as a padding.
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

// The list density reaches the two lists of the main window as well: the mail list's rows have the
// lists' padding, the sidebar's rows four pixels more (9 at the usual density, as before).
TEST_F(StylesheetTest, the_density_spaces_the_mail_list_and_the_sidebar)
{
    const std::pair<const char*, int> densities[] = {{"compact", 2}, {"normal", 5}, {"wide", 9}, {"odd", 5}};
    for (const auto& [density, padding] : densities) {
        SCOPED_TRACE(density);
        const shell::AppearanceSettings settings = with({{"list_density", density}});
        // The sidebar adds 4 to the list padding: 6 for compact, 9 for normal, 13 for wide.
        EXPECT_EQ(shell::sidebar_item_padding(settings), padding + 4);
        const QString sheet = shell::build_stylesheet(settings);
        EXPECT_EQ(rule(sheet, "QListView#mailList::item"),
                  QStringLiteral("padding: %1px 4px; background: transparent").arg(padding));
        EXPECT_TRUE(rule(sheet, "QTreeWidget#folderSidebar::item")
                        .startsWith(QStringLiteral("padding: %1px 12px;").arg(padding + 4)));
        // A sidebar too short for its rows still draws them close together, whatever the density.
        EXPECT_EQ(rule(sheet, "QWidget QTreeWidget#folderSidebar[compact=\"true\"]::item"),
                  QStringLiteral("padding: 3px 12px; margin: 0px"));
    }
}

// A disabled primary button looks like every other disabled button: the id rule that paints the accent
// would otherwise outrank the plain disabled rule.
TEST_F(StylesheetTest, disabled_primary_buttons_are_grey)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const QString sheet = shell::build_stylesheet(with({{"theme", theme}}));
        const shell::Palette& colours = shell::palette(QLatin1String(theme) == QLatin1String("dark"));
        // Comparing the two rules with each other catches a change made to only one of them; the
        // next check ties both to the palette.
        EXPECT_EQ(rule(sheet, "QPushButton#primaryBtn:disabled"), rule(sheet, "QPushButton:disabled"));
        EXPECT_EQ(rule(sheet, "QPushButton:disabled"),
                  QStringLiteral("background: %1; color: %2")
                      .arg(QLatin1String(colours.disabled_btn), QLatin1String(colours.disabled_txt)));
    }
}

// The focus ring of buttons, the folder tree and the mail list stands out 3:1 from what it is drawn
// between: the window and its surfaces outside, the accent inside a button or a selected row, the
// sidebar's selection band. For both themes and accents light, dark and in between; a mid-tone accent
// leaves no colour apart from both it and the window, and the ring stands out from the window then.
TEST_F(StylesheetTest, the_focus_ring_stands_out_three_to_one)
{
    struct Case
    {
        const char* theme;
        const char* accent;
        bool apart_from_accent;
    };
    // The rows pair each theme with accents near its window colour and far from it, such as
    // #F0F0F0 on light and #202020 on dark, where a ring derived from the accent alone could
    // vanish into the window.
    const Case cases[] = {
        {"light", "#0078D4", true}, {"dark", "#0078D4", true},  {"light", "#4A90D9", true},
        {"dark", "#107C10", true},  {"light", "#C239B3", true}, {"dark", "#202020", true},
        {"light", "#F0F0F0", true}, {"dark", "#F0F0F0", true},  {"light", "#555555", false},
        {"dark", "#A0A0A0", false},
    };
    // All three must carry the same ring. The first covers both kinds of button in one rule, and
    // the id in it keeps it from being outranked by the primary button's own rule.
    const char* const rings[] = {"QPushButton:focus, QPushButton#primaryBtn:focus",
                                 "QWidget QTreeWidget#folderSidebar:focus", "QListView#mailList:focus"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + c.accent);
        const shell::AppearanceSettings settings = with({{"theme", c.theme}, {"accent_color", c.accent}});
        const QString sheet = shell::build_stylesheet(settings);
        const shell::Palette& colours = shell::palette(QLatin1String(c.theme) == QLatin1String("dark"));
        const QString ring = shell::focus_colour(settings);
        // colour_in() returns the border's full value, so width and style are compared along with
        // the colour.
        for (const char* selector : rings)
            EXPECT_EQ(colour_in(sheet, selector, "border"), QStringLiteral("2px solid ") + ring) << selector;
        QStringList next_to = {QLatin1String(colours.bg), QLatin1String(colours.surface),
                               QLatin1String(colours.sel)};
        if (c.apart_from_accent)
            next_to.append(QLatin1String(c.accent));
        // 3:1 is the WCAG minimum for parts of controls, lower than the 4.5:1 asked of text above.
        for (const QString& next : next_to)
            EXPECT_GE(wcag_ratio(ring, next), 3.0) << ring.toStdString() << " next to " << next.toStdString();
    }
    // The ring keeps the accent's hue where it can: darker on the light theme, lighter on the dark one.
    const auto ring_for = [](const char* theme) {
        return shell::focus_colour(with({{"theme", theme}, {"accent_color", "#0078D4"}}));
    };
    // Against black the contrast ratio is (L + 0.05) / 0.05, with L the other colour's luminance,
    // so it grows with L and serves to tell which of two colours is darker.
    const QString black = QStringLiteral("#000000");
    EXPECT_LT(wcag_ratio(ring_for("light"), black), wcag_ratio(QStringLiteral("#0078D4"), black));
    EXPECT_GT(wcag_ratio(ring_for("dark"), black), wcag_ratio(QStringLiteral("#0078D4"), black));
    for (const char* theme : {"light", "dark"}) {
        const QString ring = ring_for(theme);
        // Characters 5 and 6 are blue, 1 and 2 red. The accent #0078D4 has D4 over 00, so blue
        // must still exceed red; a ring of plain grey or black would have them equal and fail.
        EXPECT_GT(ring.mid(5, 2).toInt(nullptr, 16), ring.mid(1, 2).toInt(nullptr, 16)) << ring.toStdString();
    }
}

TEST_F(StylesheetTest, damaged_values_give_the_default_look)
{
    const QString expected = shell::build_stylesheet(shell::AppearanceSettings());
    // The full-width digits in the second map count as digits in Unicode but are not hexadecimal
    // digits a style sheet can read.
    const Settings damaged[] = {
        map_with({{"font_size", "12"},
                  {"body_font_size", 1.5},
                  {"font_family", nullptr},
                  {"font_color", "red"},
                  {"accent_color", "#0078D"},
                  {"list_density", Settings::object()},
                  {"theme", 3}}),
        map_with({{"accent_color", "#０７８ＤＡＡ"}, {"font_color", "#１２３４５６"}}), // full-width digits
        Settings::array(),
        Settings(),
        Settings::object(),
    };
    // The maps that are not objects matter here: an array and a null have no named members at all,
    // and from() still has to give a full set of defaults.
    for (const Settings& settings : damaged) {
        SCOPED_TRACE(settings.dump());
        // In the first map each appearance member is unusable, so the sheets are equal only if
        // each one falls back by itself.
        EXPECT_EQ(shell::build_stylesheet(shell::AppearanceSettings::from(settings)), expected);
    }
}

// The family is written inside quotes; a name that could close them or the rule must not reach the sheet.
TEST_F(StylesheetTest, a_font_family_that_could_escape_its_quotes_gives_the_default)
{
    const QString expected = shell::build_stylesheet(shell::AppearanceSettings());
    // The first name would end the quoted family and its rule, then open a rule that paints the
    // widgets red. The others try an apostrophe, an escaped quote, braces and a line break; a
    // blank or empty name names no font at all.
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
    // 101 letters contain nothing that could close the quotes, so this check tests the length
    // limit alone.
    const shell::AppearanceSettings too_long = with({{"font_family", std::string(101, 'a')}});
    EXPECT_EQ(shell::build_stylesheet(too_long), expected);
    // Accepted names must come through unchanged; brackets, a hyphen and letters outside ASCII are
    // allowed, so a filter that lets only plain letters through would be too strict.
    EXPECT_EQ(with({{"font_family", "Noto Sans CJK JP"}}).font_family, QStringLiteral("Noto Sans CJK JP"));
    EXPECT_EQ(with({{"font_family", "游ゴシック (Yu-Gothic) Medium"}}).font_family,
              QStringLiteral("游ゴシック (Yu-Gothic) Medium"));
}

TEST_F(StylesheetTest, the_log_view_names_the_family_the_window_resolved)
{
#ifdef Q_OS_WIN
    const QString fallback = QStringLiteral("\"Courier New\", monospace");
#else
    // fontconfig maps "Courier New" to any family it likes (Nimbus Mono PS with the URW fonts), so
    // elsewhere the default names only the desktop's fixed-width font.
    const QString fallback = QStringLiteral("monospace");
#endif
    // A usable family replaces the named default but keeps the generic monospace behind it; square
    // brackets are allowed here, while empty, blank and hostile names give the fallback.
    const struct
    {
        const char* family;
        QString families;
    } cases[] = {
        {"DejaVu Sans Mono", QStringLiteral("\"DejaVu Sans Mono\", monospace")},
        {"Nimbus Mono PS [urw]", QStringLiteral("\"Nimbus Mono PS [urw]\", monospace")},
        {"", fallback},
        {"   ", fallback},
        {"X\"; } QWidget { background: red; } * { font-family: \"X", fallback},
        {"Mono; color: red", fallback},
    };
    const shell::AppearanceSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        // The family comes from the caller as a separate argument, not from the settings, so the
        // check on settings values does not cover it and it needs its own.
        const QString sheet = shell::build_stylesheet(settings, QString::fromUtf8(c.family));
        EXPECT_EQ(rule(sheet, "QPlainTextEdit#logView"),
                  QStringLiteral("font-family: %1; font-size: 9pt").arg(c.families));
        // Nothing else of the sheet depends on the family.
        EXPECT_EQ(QString(sheet).replace(c.families, fallback), shell::build_stylesheet(settings));
    }
}

TEST_F(StylesheetTest, without_a_map_the_saved_settings_are_used)
{
    EXPECT_EQ(shell::build_stylesheet(), shell::build_stylesheet(shell::AppearanceSettings()));
    // Saving between the calls shows that the settings are read anew at each call; a sheet kept
    // from the first call would fail the next check.
    shell::save(with({{"theme", "dark"}, {"list_density", "compact"}}));
    EXPECT_EQ(shell::build_stylesheet(),
              shell::build_stylesheet(with({{"theme", "dark"}, {"list_density", "compact"}})));
    // Without this check the test would pass even if the changed settings had no effect, since
    // both sides above would then be the default sheet.
    EXPECT_NE(shell::build_stylesheet(), shell::build_stylesheet(shell::AppearanceSettings()));
}

} // namespace
