#include "shell/stylesheet.h"

#include "shell/dialog_styles.h"
#include "shell/settings.h"

#include <QHash>
#include <QRegularExpression>
#include <stdexcept>

namespace shell {

namespace {

// One rule before filling. Both pointers refer to string literals in the tables, which live as
// long as the program, so nothing is owned here. Keeping the two parts separate lets
// build_stylesheet write the outer braces itself and leaves braces inside the declarations free to
// mark placeholders.
struct Rule
{
    // Copied into the sheet without passing through fill, so a placeholder written here would
    // reach Qt unfilled.
    const char* selector;
    // Ends without a semicolon, because build_stylesheet appends one with the closing brace. A
    // name in braces must be a key from placeholders: a misspelt one makes the whole build throw,
    // whatever the settings are.
    const char* declarations;
};

// The template: placeholders in braces are filled by build_stylesheet. Two rules exist because broad
// rules did not hold in practice: the plain QPushButton rule does not always paint its background, so
// primary buttons carry the object name primaryBtn whose rule sets the same look by id; and labels in a
// card took on a muddy background from the broad rules, so "QFrame#cardFrame QLabel" clears it.
const Rule SHARED[] = {
    {"*", "font-family: \"{ff}\"; font-size: {fs}pt"},
    {"QDialogButtonBox QPushButton", "min-width: 80px"},
    {"QPushButton", "background: {ac}; color: white; border: none; border-radius: 5px; padding: 7px 18px; "
                    "font-weight: bold; min-width: 64px"},
    {"QPushButton:hover", "background: {ac_d}"},
    {"QPushButton:pressed", "background: {ac_dd}"},
    {"QPushButton:disabled", "background: {disabled_btn}; color: {disabled_txt}"},
    {"QPushButton#secondaryBtn", "background: {btn2_bg}; color: {fc}; border: 1px solid {border}; "
                                 "font-weight: normal; border-radius: 5px"},
    {"QPushButton#secondaryBtn:hover", "background: {btn2_hover}; border-color: {border2}"},
    {"QTreeWidget, QListWidget",
     "border: 1px solid {border}; border-radius: 7px; background: {surface}; outline: none; color: {fc}"},
    {"QTreeWidget::item, QListWidget::item",
     "padding: {item_pad}px 10px; border-radius: 4px; min-height: 22px; color: {fc}"},
    {"QTreeWidget::item:hover, QListWidget::item:hover", "background: {hover}"},
    {"QTreeWidget::item:selected, QListWidget::item:selected", "background: {ac}; color: white"},
    {"QTreeWidget#folderSidebar", "border: none; background: transparent"},
    {"QTreeWidget#folderSidebar::item", "padding: {side_pad}px 12px; border-radius: 7px; margin: 1px 0"},
    {"QTreeWidget#folderSidebar::item:hover", "background: {surface2}"},
    {"QTreeWidget#folderSidebar::item:selected", "background: {sel}; color: {fc}"},
    {"QTreeWidget#folderSidebar::branch", "background: transparent; border-image: none; image: none"},
    {"QTextEdit", "border: 1px solid {border}; border-radius: 7px; background: {surface}; padding: 10px; "
                  "font-family: \"{ff}\"; font-size: {fs}pt; color: {fc}"},
    {"QTextEdit#bodyView", "font-size: {bfs}pt"},
    {"QLabel#hintBox", "background: {hint_bg}; border: 1px solid {hint_border}; border-radius: 5px; padding: "
                       "8px 10px; color: {fc}"},
    {"QLabel#fromLabel", "color: {muted}"},
    {"QLabel#dateLabel", "color: {muted}; font-size: 8pt"},
    {"QLabel#emptyHint", "color: {muted}; font-size: 11pt"},
    {"QLabel#nextFetchLabel", "color: {muted}; padding: 0 8px"},
    {"QLabel#resultCount", "color: {muted}; font-size: 8pt"},
    {"QLineEdit", "border: 1px solid {border}; border-radius: 5px; padding: 6px 10px; background: "
                  "{input_bg}; color: {fc}; selection-background-color: {ac}"},
    {"QLineEdit:focus", "border: 2px solid {ac}; padding: 5px 9px"},
    {"QComboBox", "border: 1px solid {border}; border-radius: 5px; padding: 5px 10px; background: "
                  "{input_bg}; color: {fc}"},
    // The vertical padding stays as it is without the focus: Qt sizes the drop-down list by the box's
    // padding when it opens, while the list lays itself out by the padding it was polished with, so one
    // pixel less here left the list two pixels short and its last entry behind a scroll arrow.
    {"QComboBox:focus", "border: 2px solid {ac}; padding: 5px 9px"},
    {"QComboBox::drop-down", "border: none; width: 22px"},
    {"QComboBox QAbstractItemView",
     "background: {surface}; border: 1px solid {border}; color: {fc}; selection-background-color: {ac}; "
     "selection-color: white; outline: none; border-radius: 5px; padding: 2px"},
    {"QSplitter::handle", "background: {border}"},
    {"QScrollBar:vertical", "background: transparent; width: 7px; margin: 2px"},
    {"QScrollBar::handle:vertical", "background: {scrollbar}; border-radius: 3px; min-height: 28px"},
    {"QScrollBar::handle:vertical:hover", "background: {ac}"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height: 0"},
    {"QScrollBar:horizontal", "background: transparent; height: 7px; margin: 2px"},
    {"QScrollBar::handle:horizontal", "background: {scrollbar}; border-radius: 3px; min-width: 28px"},
    {"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal", "width: 0"},
    {"QGroupBox", "border: 1px solid {border}; border-radius: 7px; margin-top: 24px; padding: 12px 10px 10px "
                  "10px; font-weight: bold; color: {fc}; background: {surface}"},
    {"QGroupBox::title", "subcontrol-origin: margin; left: 12px; top: 0px; padding: 3px 8px; color: {ac}; "
                         "font-size: {fs}pt; background: {surface}; border-radius: 3px"},
    {"QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]", "color: {border}; max-height: 1px"},
    {"QCheckBox", "color: {fc}; spacing: 7px"},
    {"QCheckBox::indicator",
     "width: 16px; height: 16px; border: 1.5px solid {border2}; border-radius: 3px; background: {input_bg}"},
    {"QCheckBox::indicator:checked", "background: {ac}; border-color: {ac}; image: url(none)"},
    {"QCheckBox::indicator:hover", "border-color: {ac}"},
    {"QRadioButton", "color: {fc}; spacing: 7px"},
    {"QRadioButton::indicator",
     "width: 16px; height: 16px; border: 1.5px solid {border2}; border-radius: 8px; background: {input_bg}"},
    {"QRadioButton::indicator:checked", "background: {ac}; border-color: {ac}"},
    {"QRadioButton::indicator:hover", "border-color: {ac}"},
    {"QSpinBox", "border: 1px solid {border}; border-radius: 5px; padding: 5px 24px 5px 8px; background: "
                 "{input_bg}; color: {fc}"},
    {"QSpinBox:focus", "border: 2px solid {ac}"},
    {"QSpinBox::up-button",
     "subcontrol-origin: border; subcontrol-position: top right; width: 20px; border-left: 1px solid "
     "{border}; border-bottom: 1px solid {border}; border-top-right-radius: 5px; background: {btn2_bg}"},
    {"QSpinBox::up-button:hover", "background: {hover}"},
    {"QSpinBox::up-button:pressed", "background: {ac}"},
    {"QSpinBox::down-button",
     "subcontrol-origin: border; subcontrol-position: bottom right; width: 20px; border-left: 1px solid "
     "{border}; border-top: 1px solid {border}; border-bottom-right-radius: 5px; background: {btn2_bg}"},
    {"QSpinBox::down-button:hover", "background: {hover}"},
    {"QSpinBox::down-button:pressed", "background: {ac}"},
    {"QSpinBox::up-arrow", "width: 7px; height: 7px"},
    {"QSpinBox::down-arrow", "width: 7px; height: 7px"},
    {"QTabWidget::pane", "border: 1px solid {border}; border-radius: 0 7px 7px 7px; background: {surface}"},
    {"QTabBar::tab", "background: {tab_bg}; border: 1px solid {border}; padding: 6px 18px; border-radius: "
                     "5px 5px 0 0; margin-right: 2px; color: {muted}"},
    {"QTabBar::tab:selected",
     "background: {surface}; border-bottom-color: {surface}; color: {ac}; font-weight: bold"},
    {"QTabBar::tab:hover:!selected", "background: {hover}; color: {fc}"},
    {"QHeaderView::section",
     "background: {tab_bg}; border: none; border-right: 1px solid {border}; border-bottom: 1px solid "
     "{border}; padding: 5px 8px; color: {muted}; font-weight: bold"},
    {"QLabel", "background: transparent; color: {fc}"},
    {"QMenuBar", "background: {menubar_bg}; border-bottom: 1px solid {border}; padding: 2px 4px"},
    {"QMenuBar::item", "padding: 5px 10px; border-radius: 4px; color: {fc}"},
    {"QMenuBar::item:selected", "background: {hover}; color: {fc}"},
    {"QMenuBar::item:pressed", "background: {ac}; color: white"},
    {"QMenu",
     "background: {surface}; border: 1px solid {border}; border-radius: 7px; padding: 4px; color: {fc}"},
    {"QMenu::item", "padding: 6px 24px; border-radius: 4px; color: {fc}"},
    {"QMenu::item:selected", "background: {ac}; color: white"},
    {"QMenu::separator", "height: 1px; background: {border}; margin: 4px 8px"},
    {"QStatusBar",
     "background: {menubar_bg}; border-top: 1px solid {border}; color: {muted}; padding: 0 6px"},
    {"QToolBar",
     "background: {menubar_bg}; border-bottom: 1px solid {border}; spacing: 2px; padding: 2px 6px"},
    {"QToolButton", "background: transparent; border: 1px solid transparent; border-radius: 5px; padding: "
                    "5px 11px; color: {fc}"},
    {"QToolButton:hover", "background: {hover}; border-color: {border}"},
    {"QToolButton:pressed", "background: {ac}; color: white; border-color: {ac}"},
    {"QMainWindow, QDialog, QWidget", "background-color: {bg}; color: {fc}"},
    {"QLabel#statusPill", "border: 1px solid {border}; border-radius: 999px; padding: 4px 12px; background: "
                          "{surface}; color: {fc}"},
    {"QLabel#statusDotOk", "color: {ok}; font-weight: bold"},
    {"QLabel#statusDotWarn", "color: {warn}; font-weight: bold"},
    {"QPushButton#pendingTrayBtn", "background: {sel}; border: 1px solid {ac}; border-radius: 8px; padding: "
                                   "9px 12px; text-align: left; color: {fc}; font-weight: bold"},
    {"QPushButton#pendingTrayBtn:hover", "background: {surface2}"},
    {"QWidget#permittedBanner", "background: {surface}; border: 1px solid {border}; border-radius: 8px"},
    {"QLabel#permittedDot", "color: {ok}"},
    {"QPushButton#dangerLink", "background: transparent; color: {muted}; border: 1px solid {border}; "
                               "border-radius: 6px; padding: 7px 14px; font-weight: normal"},
    {"QPushButton#dangerLink:hover", "background: {surface2}; color: {danger}; border-color: {danger}"},
    {"QPushButton#primaryBtn", "background: {ac}; color: white; border: none; border-radius: 5px; padding: "
                               "7px 18px; font-weight: bold; min-width: 64px"},
    {"QPushButton#primaryBtn:hover", "background: {ac_d}"},
    {"QPushButton#primaryBtn:pressed", "background: {ac_dd}"},
    {"QPushButton#navLinkBtn", "background: transparent; color: {muted}; border: none; border-radius: 6px; "
                               "padding: 8px 12px; text-align: left; font-weight: normal"},
    {"QPushButton#navLinkBtn:hover", "background: {surface2}; color: {fc}"},
    {"QPushButton#navLinkBtn:checked", "background: {sel}; color: {fc}; font-weight: bold"},
    {"QFrame#cardFrame", "background: {surface}; border: 1px solid {border}; border-radius: 10px"},
    {"QFrame#cardFrame QLabel", "background: transparent"},
    {"QLabel#cardTitle", "font-size: {fs}pt; font-weight: bold; color: {fc}"},
    {"QLabel#mutedHint", "color: {muted}; font-size: 8pt"},
};

// Rules added after the template, where its broad rules made controls unreadable or look like something
// else. Most outrank the rule they mend by a leading "QWidget" (a widget inside another), which keeps
// the template's state rules (":hover", ":disabled", ids) above them.
const Rule MENDS[] = {
    // "QMainWindow, QDialog, QWidget" comes after "QPushButton" and took a plain button's background and
    // white text, leaving bold text on the window's grey (and dark text on the hover accent).
    {"QWidget QPushButton", "background: {ac}; color: white; border: none"},
    // The mail list's clear button: a small framed button, as wide as it is laid out.
    {"QPushButton#clearFilterBtn",
     "background: {btn2_bg}; color: {fc}; border: 1px solid {border}; "
     "border-radius: 5px; padding: 0px; min-width: 26px; max-width: 26px; font-weight: normal"},
    {"QPushButton#clearFilterBtn:hover", "background: {btn2_hover}; border-color: {border2}"},
    // The same grey boxes as in cards, inside the white banner above the body.
    {"QWidget#permittedBanner QLabel", "background: transparent"},
    {"QMenu::item:disabled", "color: {disabled_txt}"},
    {"QComboBox:disabled", "background: {disabled_btn}; color: {disabled_txt}"},
    // A styled drop-down or spin button loses the style's arrow; the sheet draws one of its own.
    {"QComboBox::down-arrow", "image: url({combo_arrow}); width: 10px; height: 10px"},
    {"QComboBox::down-arrow:disabled", "image: none"},
    {"QWidget QSpinBox::up-arrow", "image: url({spin_up_arrow})"},
    {"QWidget QSpinBox::down-arrow", "image: url({combo_arrow})"},
    {"QComboBox::item", "padding: 0px 8px; min-height: 22px; max-height: 26px"},
    {"QWidget QCheckBox::indicator:checked", "image: url(:/look/check.svg)"},
    // The selected folder's row is one band: square cells, and the branch area in the same colour.
    {"QWidget QTreeWidget#folderSidebar::item", "border-radius: 0px"},
    {"QTreeWidget#folderSidebar::branch:selected", "background: {sel}"},
    // Rows closer together when every folder would not fit otherwise (a short window, many folders).
    {"QWidget QTreeWidget#folderSidebar[compact=\"true\"]::item", "padding: 3px 12px; margin: 0px"},
    // The mail list is a plain list view, which the template's list rules do not reach: its rows follow
    // the list density and its selection is the accent, as in the other lists. Unselected rows name a
    // background too, so that the sheet lays out every row alike (else the selected one moved right).
    {"QListView#mailList::item", "padding: {item_pad}px 4px; background: transparent"},
    {"QListView#mailList::item:selected", "background: {ac}; color: white"},
    // An id outranks the plain disabled rule above, which left a disabled primary button in the accent.
    {"QPushButton#primaryBtn:disabled", "background: {disabled_btn}; color: {disabled_txt}"},
    // Focus is a 2 px ring in a colour that stands out 3:1 from the window, its surfaces and the accent
    // (focus_colour). The controls keep their size: the ring takes the place of padding, or of a border
    // that is there but transparent until the focus comes.
    {"QPushButton:focus, QPushButton#primaryBtn:focus", "border: 2px solid {focus}; padding: 5px 16px"},
    {"QWidget QTreeWidget#folderSidebar", "border: 2px solid transparent; border-radius: 7px"},
    {"QWidget QTreeWidget#folderSidebar:focus", "border: 2px solid {focus}"},
    {"QListView#mailList", "border: 1px solid {border}; border-radius: 7px; padding: 1px; outline: none"},
    {"QListView#mailList:focus", "border: 2px solid {focus}; padding: 0px"},
    // Qt's own file and print dialogs: the program's wide button padding cut their button texts short
    // ("プロパティ" is laid out at its minimum width, which min-width decides) and squeezed the icons of
    // their tool buttons. Less padding, and a minimum that holds the dialogs' longer button texts.
    {"QFileDialog QPushButton, QPrintDialog QPushButton, QPageSetupDialog QPushButton, QPrintPreviewDialog "
     "QPushButton",
     "padding: 4px 8px; min-width: 90px"},
    {"QFileDialog QPushButton:focus, QPrintDialog QPushButton:focus, QPageSetupDialog QPushButton:focus, "
     "QPrintPreviewDialog QPushButton:focus",
     "padding: 2px 6px"},
    {"QFileDialog QToolButton, QPrintDialog QToolButton, QPageSetupDialog QToolButton, QPrintPreviewDialog "
     "QToolButton",
     "padding: 2px"},
    // The accent and the grey as text reach 4.5:1 on every background they are drawn on.
    {"QWidget QTabBar::tab:selected", "color: {ac_text}"},
    {"QWidget QGroupBox::title", "color: {ac_text}"},
    {"QWidget QTabBar::tab, QWidget QHeaderView::section, QWidget QPushButton#navLinkBtn, QWidget "
     "QLabel#fromLabel, QWidget QLabel#dateLabel, QWidget QLabel#emptyHint, QWidget QLabel#nextFetchLabel, "
     "QWidget QLabel#resultCount, QWidget QLabel#mutedHint, QWidget QPushButton#dangerLink, QStatusBar",
     "color: {muted_text}"},
};

// The looks of single widgets, which select them by object name or by a property the widget sets, so
// that they follow the theme and the settings like the rest of the window.
const Rule SINGLE_WIDGETS[] = {
    // The log keeps its columns: the fixed-width family the window chose (build_stylesheet), and the
    // generic one where that is not installed.
    {"QPlainTextEdit#logView", "font-family: {log_ff}; font-size: 9pt"},
    // The reading pane's HTML switch is 24 px high, with no room for the buttons' vertical padding.
    {"QPushButton#secondaryBtn[slim=\"true\"]", "padding: 0px 12px"},
    // The badge paints the account's own colour under its text.
    {"QLabel#accountBadge", "padding: 2px 8px; color: white; font-size: 8pt"},
    {"QLabel#mailSubject", "font-size: 11pt; font-weight: bold"},
    // The status pill after the last fetch: ok, stopped by the user, failed.
    {"QLabel#statusPill[fetchState=\"ok\"]", "color: {ok}"},
    {"QLabel#statusPill[fetchState=\"stopped\"]", "color: {muted}"},
    {"QLabel#statusPill[fetchState=\"failed\"]", "color: {danger}"},
    // The address book import: registered addresses are listed greyed out and cannot be chosen.
    {"QListWidget#importList::item:disabled", "color: {muted_text}"},
    {"QLabel#importNote", "color: {muted_text}; font-size: 11px"},
    {"QLabel#importFile", "font-size: 12px"},
    {"QLabel#importFile[chosen=\"false\"]", "color: {muted_text}"},
    {"QLabel#importCount", "font-weight: bold"},
    // The new-mail pop-up paints its own surface; its parts are drawn on it.
    {"QFrame#toastAccent", "background: {ac}; border-radius: 2px"},
    {"QLabel#toastTitle", "color: {fc}; font-weight: bold; background: transparent"},
    {"QLabel#toastMessage", "color: {muted}; font-size: 8pt; background: transparent"},
    {"QPushButton#toastClose",
     "background: transparent; color: {muted}; border: none; padding: 0px; min-width: 0px"},
    {"QPushButton#toastClose:hover", "color: {fc}"},
};

// The log view's family list: the given family, then the generic fixed-width one. A name that cannot
// be quoted safely gives the platform's default list.
QString log_families(const QString& fixed_family)
{
    if (is_quotable_family(fixed_family))
        return QStringLiteral("\"%1\", monospace").arg(fixed_family);
#ifdef Q_OS_WIN
    return QStringLiteral("\"Courier New\", monospace");
#else
    return QStringLiteral("monospace");
#endif
}

QHash<QString, QString> placeholders(const AppearanceSettings& settings, const QString& fixed_family)
{
    const bool dark = is_dark(settings);
    const Palette& colours = palette(dark);
    const QString& accent = settings.accent_color;
    QHash<QString, QString> values{
        {QStringLiteral("ff"), settings.font_family},
        {QStringLiteral("log_ff"), log_families(fixed_family)},
        {QStringLiteral("fs"), QString::number(interface_font_size(settings))},
        {QStringLiteral("bfs"), QString::number(body_font_size(settings))},
        {QStringLiteral("fc"), font_colour(settings, dark)},
        {QStringLiteral("ac"), accent},
        {QStringLiteral("ac_d"), darken(accent, 0.85)},
        {QStringLiteral("ac_dd"), darken(accent, 0.7)},
        {QStringLiteral("item_pad"), QString::number(item_padding(settings))},
        {QStringLiteral("side_pad"), QString::number(sidebar_item_padding(settings))},
        {QStringLiteral("focus"), focus_colour(settings)},
        {QStringLiteral("ac_text"), accent_text_colour(settings)},
        {QStringLiteral("muted_text"), muted_text_colour(dark)},
        {QStringLiteral("combo_arrow"), dark ? QStringLiteral(":/look/combo-arrow-dark.svg")
                                             : QStringLiteral(":/look/combo-arrow-light.svg")},
        {QStringLiteral("spin_up_arrow"),
         dark ? QStringLiteral(":/look/spin-up-dark.svg") : QStringLiteral(":/look/spin-up-light.svg")},
    };
    for (const PaletteToken& token : PALETTE_TOKENS)
        values.insert(QLatin1String(token.name), QLatin1String(colours.*token.colour));
    return values;
}

// Swaps each {name} for its value in one pass from left to right. With item_pad 5, "padding:
// {item_pad}px 10px" matches from index 9 up to 19: the nine characters before it are copied, then
// "5", and done becomes 19, so "px 10px" follows as the tail. Matching runs over the template and
// not over the result, so braces inside a value, for instance in a font name, are not filled in
// turn.
QString fill(const char* declarations, const QHash<QString, QString>& values)
{
    // Static, so the pattern is compiled at the first call and reused for the rules after it.
    // Names hold lower-case letters, digits and underscores only; {Ac} or {item-pad} would not
    // match and would stay in the sheet as text, without the exception below.
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-z_0-9]+)\\}"));
    const QString text = QString::fromUtf8(declarations);
    QString filled;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text)) {
        const auto value = values.constFind(match.captured(1));
        // An unknown name is a mistake in the rule tables and not in the user's settings, hence an
        // exception instead of a fallback. It passes through build_stylesheet too, so no partly
        // filled sheet is returned.
        if (value == values.constEnd())
            throw std::logic_error("unknown style sheet placeholder");
        // The literal stretch since the previous placeholder, empty when two placeholders touch or
        // one opens the text.
        filled += QStringView(text).mid(done, match.capturedStart() - done);
        filled += *value;
        done = match.capturedEnd();
    }
    // Brings in what follows the last placeholder, such as the unit in {fs}pt. Without a match
    // done is still 0 and the whole text is copied here.
    filled += QStringView(text).mid(done);
    return filled;
}

} // namespace

int item_padding(const AppearanceSettings& settings)
{
    const QString& density = settings.list_density;
    if (density == QLatin1String("compact"))
        return 2;
    if (density == QLatin1String("wide"))
        return 9;
    return 5;
}

int sidebar_item_padding(const AppearanceSettings& settings)
{
    return item_padding(settings) + 4;
}

QString build_stylesheet(const AppearanceSettings& settings, const QString& fixed_family)
{
    const QHash<QString, QString> values = placeholders(settings, fixed_family);
    QString sheet;
    const auto add = [&sheet, &values](const Rule& rule) {
        sheet += QString::fromUtf8(rule.selector);
        sheet += QLatin1String(" { ");
        sheet += fill(rule.declarations, values);
        sheet += QLatin1String("; }\n");
    };
    for (const Rule& rule : SHARED)
        add(rule);
    for (const Rule& rule : MENDS)
        add(rule);
    for (const Rule& rule : SINGLE_WIDGETS)
        add(rule);
    sheet += dialog_rules(is_dark(settings));
    return sheet;
}

QString build_stylesheet(const AppearanceSettings& settings)
{
    return build_stylesheet(settings, QString());
}

QString build_stylesheet()
{
    return build_stylesheet(load_appearance_settings());
}

} // namespace shell
