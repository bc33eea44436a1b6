// The appearance page over a real config.json: building it writes nothing, each change is saved and
// applied to the whole application at once, the preview follows, other writers' keys survive, and a save
// that fails still gives the look for the session with one warning.
#include "gui/app_state.h"
#include "gui/common/appearance_access.h"
#include "gui/common/ui_font.h"
#include "gui/pages/appearance_page.h"
#include "gui_fixture.h"
#include "shell/paths.h"
#include "shell/stylesheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <string>

using namespace gui_test;

namespace {

// Drives an AppearancePage through its real controls and checks each outcome where it has to land:
// in the file read back from disk, in the stylesheet of the application, in the preview labels and
// in the settings the page holds. The application stylesheet is shared by the whole process, so it
// is cleared between tests, while the config file lives in a DataDir made anew for each one. Tests
// that need particular file contents write them before the page is built. Dialogs are answered or
// counted through a Prompts object, which has to exist before the click that opens one.
shell::AppearanceSettings saved()
{
    return shell::load_appearance_settings();
}

// The raw bytes show whether the file was rewritten at all, which comparing loaded settings could
// not: a save of equal values would go unnoticed there. A file that cannot be opened gives an
// empty array.
QByteArray config_bytes()
{
    QFile file(shell::config_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test declares its AppState before its page, because the page is built on the state and, as
// the later local, is destroyed first.
class AppearancePageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the file of the one before.
    void init() { m_data = std::make_unique<DataDir>(); }
    // The stylesheet belongs to qApp, which outlives the tests; left in place, it would let a
    // later test find a look that its own page never applied.
    void cleanup()
    {
        qApp->setStyleSheet(QString());
        m_data.reset();
    }

    void controls_show_the_file_and_building_saves_nothing_data();
    void controls_show_the_file_and_building_saves_nothing();
    void dark_theme_darkens_the_application_and_locks_the_font_colour();
    void each_spin_step_saves_and_applies();
    void colour_dialog_cancel_changes_nothing_and_a_pick_applies_everywhere();
    void wide_density_spaces_preview_rows_apart_from_the_lists();
    void keys_saved_by_other_writers_survive_a_change();
    void failed_save_applies_for_the_session_and_warns_once();
    void missing_default_font_shows_an_installed_japanese_font();
    void every_control_has_an_accessible_name();

private:
    std::unique_ptr<DataDir> m_data;
};

// Qt Test finds this by the _data suffix and runs the function of the same name once per row. The
// last three columns hold what the page should show, which can differ from what the file says.
void AppearancePageTest::controls_show_the_file_and_building_saves_nothing_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("theme");   // the checked theme button's value, empty for none
    QTest::addColumn<QString>("density"); // the checked density button's value, empty for none
    QTest::addColumn<int>("font_size");
    // Only the theme is in the file, so the normal density and size 9 come from the defaults for
    // absent keys.
    QTest::newRow("defaults") << QByteArray("{\"theme\": \"light\"}") << "light"
                              << "normal" << 9;
    QTest::newRow("dark_wide") << QByteArray(R"({"theme": "dark", "list_density": "wide", "font_size": 7})")
                               << "dark"
                               << "wide" << 7;
    // A value none of the buttons stands for selects none; an oversized font is shown at the maximum.
    QTest::newRow("unknown_values") << QByteArray(
                                           R"({"theme": "sepia", "list_density": "airy", "font_size": 12})")
                                    << ""
                                    << "" << 10;
}

void AppearancePageTest::controls_show_the_file_and_building_saves_nothing()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, theme);
    QFETCH(QString, density);
    QFETCH(int, font_size);
    // The file has to be in place before the state and the page are built, since nothing below
    // asks the page to read it again.
    write_config(config);
    gui::AppState state;
    // The spy is attached before the page exists, so that a signal sent while the page is being
    // built would be counted too.
    QSignalSpy changed(&state, &gui::AppState::appearance_changed);
    gui::AppearancePage page(state);

    // Comparing every button, not just the expected one, also proves that the others are off. For
    // unknown_values the expected string is empty, so all three must be unchecked.
    for (const char* value : {"auto", "light", "dark"})
        QCOMPARE(page.theme_button(QLatin1String(value))->isChecked(), theme == QLatin1String(value));
    for (const char* value : {"compact", "normal", "wide"})
        QCOMPARE(page.density_button(QLatin1String(value))->isChecked(), density == QLatin1String(value));
    QCOMPARE(page.font_size_box()->value(), font_size);
    // No row sets the body size or the colours, so these three are defaults in each run.
    QCOMPARE(page.body_size_box()->value(), 10);
    QCOMPARE(page.accent_button()->text(), QStringLiteral("#0078D4"));
    QCOMPARE(page.font_colour_button()->text(), QStringLiteral("#1A1A1A"));
    // This holds for unknown_values as well: the box shows 10, yet the 12 in the file is not
    // corrected just by opening the page.
    QCOMPARE(config_bytes(), config);
    QCOMPARE(changed.count(), 0);
}

void AppearancePageTest::dark_theme_darkens_the_application_and_locks_the_font_colour()
{
    gui::AppState state;
    QSignalSpy changed(&state, &gui::AppState::appearance_changed);
    gui::AppearancePage page(state);
    QVERIFY(page.font_colour_button()->isEnabled());
    // The page is never shown here, so isVisible() would be false whatever the page did.
    // isVisibleTo() tells whether the note would appear if the page were shown.
    QVERIFY(!page.font_colour_note()->isVisibleTo(&page));

    page.theme_button(QStringLiteral("dark"))->click();
    QCOMPARE(changed.count(), 1); // the button that lost the selection saved nothing
    QCOMPARE(saved().theme, QStringLiteral("dark"));
    // The expected sheet is built from settings loaded afresh, which ties the look on screen to
    // what was really saved.
    QCOMPARE(qApp->styleSheet(), gui::application_stylesheet(shell::load_appearance_settings()));
    QVERIFY(qApp->styleSheet().contains(
        QStringLiteral("QMainWindow, QDialog, QWidget { background-color: #1C1C1C")));
    QVERIFY(!page.font_colour_button()->isEnabled());
    QVERIFY(page.font_colour_note()->isVisibleTo(&page));
    // The preview labels carry stylesheets of their own, so the application sheet being dark does
    // not prove that they followed.
    for (QLabel* label : {page.preview_first_row(), page.preview_second_row(), page.preview_body()})
        QVERIFY2(label->styleSheet().contains(QStringLiteral("color: #D4D4D4;")),
                 qPrintable(label->styleSheet()));
    QVERIFY(page.preview()->styleSheet().contains(QStringLiteral("background: #242424")));

    // Going back to light brings back #1A1A1A, the colour from before: the dark theme puts its own
    // text colour in front without replacing the user's.
    page.theme_button(QStringLiteral("light"))->click();
    QVERIFY(page.font_colour_button()->isEnabled());
    QVERIFY(page.preview_body()->styleSheet().contains(QStringLiteral("color: #1A1A1A;")));
}

void AppearancePageTest::each_spin_step_saves_and_applies()
{
    gui::AppState state;
    gui::AppearancePage page(state);
    QSignalSpy changed(&state, &gui::AppState::appearance_changed);
    // The size starts at the default 9, so a single step reaches the maximum of 10.
    page.font_size_box()->stepUp();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(saved().font_size, 10);
    page.font_size_box()->stepUp(); // at the maximum: no change, no save
    QCOMPARE(changed.count(), 1);

    page.body_size_box()->setFocus();
    // These steps arrive as key events rather than calls. The size goes from 10 to 11 to 12 and
    // each step saves by itself, which takes the signal count from 1 to 3.
    QTest::keyClick(page.body_size_box(), Qt::Key_Up);
    QTest::keyClick(page.body_size_box(), Qt::Key_Up);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(saved().body_font_size, 12);
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QTextEdit#bodyView { font-size: 12pt")));
    QVERIFY(page.preview_body()->styleSheet().contains(QStringLiteral("font-size: 12pt;")));
}

void AppearancePageTest::colour_dialog_cancel_changes_nothing_and_a_pick_applies_everywhere()
{
    gui::AppState state;
    gui::AppearancePage page(state);
    // Building a page does not by itself give this test a sheet to compare with, so one is set
    // first; otherwise the check after the cancel could be comparing two empty strings.
    qApp->setStyleSheet(shell::build_stylesheet(shell::load_appearance_settings()));
    const QString sheet = qApp->styleSheet();
    const QByteArray file = config_bytes();
    QSignalSpy changed(&state, &gui::AppState::appearance_changed);
    {
        // The inner scope ends this Prompts before the answering one below is made, so the two are
        // never alive together.
        Prompts prompts; // no answer: cancelled
        QTest::mouseClick(page.accent_button(), Qt::LeftButton);
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown().at(0).title, QStringLiteral("カラーを選択"));
        // The prompt's text is the colour the dialog starts from, here the current accent.
        QCOMPARE(prompts.shown().at(0).text, QStringLiteral("#0078D4"));
    }
    QCOMPARE(page.accent_button()->text(), QStringLiteral("#0078D4"));
    QCOMPARE(config_bytes(), file);
    QCOMPARE(qApp->styleSheet(), sheet);
    QCOMPARE(changed.count(), 0);

    Prompts prompts;
    // The answer is in upper case, but the button, the file and the stylesheets all have it in
    // lower case, so a picked colour is normalised before it is used.
    prompts.answer(QStringLiteral("#FF8800"));
    QTest::mouseClick(page.accent_button(), Qt::LeftButton);
    QCOMPARE(page.accent_button()->text(), QStringLiteral("#ff8800"));
    // The button's text colour depends on the picked background to stay readable: dark grey on the
    // bright #ff8800 here, white on the dark #102030 below.
    QVERIFY(
        page.accent_button()->styleSheet().startsWith(QStringLiteral("background: #ff8800; color: #333;")));
    QCOMPARE(saved().accent_color, QStringLiteral("#ff8800"));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton#primaryBtn { background: #ff8800;")));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QListWidget::item:selected { background: #ff8800;")));
    QVERIFY(page.preview_first_row()->text().contains(QStringLiteral("color: #ff8800")));
    QCOMPARE(changed.count(), 1);

    prompts.answer(QStringLiteral("#102030"));
    QTest::mouseClick(page.font_colour_button(), Qt::LeftButton);
    QVERIFY(page.font_colour_button()->styleSheet().startsWith(
        QStringLiteral("background: #102030; color: white;")));
    QCOMPARE(saved().font_color, QStringLiteral("#102030"));
}

// The preview rows and the real lists have separate paddings for the same density: wide gives 14px
// 4px in the preview and 9px 10px in a list item. A change to one therefore does not show in the
// other, and both are checked.
void AppearancePageTest::wide_density_spaces_preview_rows_apart_from_the_lists()
{
    gui::AppState state;
    gui::AppearancePage page(state);
    page.density_button(QStringLiteral("wide"))->click();
    QCOMPARE(saved().list_density, QStringLiteral("wide"));
    QVERIFY(page.preview_first_row()->styleSheet().contains(QStringLiteral("padding: 14px 4px;")));
    QVERIFY(page.preview_second_row()->styleSheet().contains(QStringLiteral("padding: 14px 4px;")));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QListWidget::item { padding: 9px 10px;")));
}

void AppearancePageTest::keys_saved_by_other_writers_survive_a_change()
{
    gui::AppState state;
    gui::AppearancePage page(state);
    // The notification settings are saved after the page was built, so the page has not seen them.
    // If a change wrote back the file as it was at construction, both values would be lost.
    shell::NotificationSettings other = shell::load_notification_settings();
    other.notify_sound = false;
    other.suppress_fetch_error = true;
    shell::save(other);
    page.density_button(QStringLiteral("compact"))->click();
    const shell::NotificationSettings notifications = shell::load_notification_settings();
    QCOMPARE(notifications.notify_sound, false);
    QCOMPARE(notifications.suppress_fetch_error, true);
    QCOMPARE(saved().list_density, QStringLiteral("compact"));
    // The page's own copy has to equal the file after a save, since later changes start from it.
    QCOMPARE(page.settings(), saved());
}

void AppearancePageTest::failed_save_applies_for_the_session_and_warns_once()
{
    gui::AppState state;
    gui::AppearancePage page(state);
    // A directory where the file should be: neither replacing nor reading it works.
    QVERIFY(QFile::remove(shell::config_path()));
    QVERIFY(QDir().mkdir(shell::config_path()));
    Prompts prompts;
    // Two changes fail in a row, the theme and then the size from 9 to 8, but only the first may
    // open a warning.
    page.theme_button(QStringLiteral("dark"))->click();
    page.font_size_box()->stepDown();
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::Warning);
    QCOMPARE(prompts.shown().at(0).title, QStringLiteral("外観の設定"));
    // The look of the session is what the page holds, both changes included.
    QCOMPARE(page.settings().theme, QStringLiteral("dark"));
    QCOMPARE(page.settings().font_size, 8);
    // The expected sheet comes from the page's settings and not from saved(), because the file
    // cannot be read at this point.
    QCOMPARE(qApp->styleSheet(), gui::application_stylesheet(page.settings()));
    QVERIFY(!page.font_colour_button()->isEnabled());
    // The window's own drawing (sidebar, status pill) follows the applied look, not the old file.
    prompts.answer(QStringLiteral("#336699"));
    QTest::mouseClick(page.accent_button(), Qt::LeftButton);
    QCOMPARE(gui::accent_color(), QStringLiteral("#336699"));
    QVERIFY(gui::dark_theme());

    // Once the file can be written again, the next change saves the earlier ones with it.
    QVERIFY(QDir().rmdir(shell::config_path()));
    // This click changes only the density, yet the file must then hold all four changes: dark,
    // size 8, #336699 and wide.
    page.density_button(QStringLiteral("wide"))->click();
    // The colour dialog is recorded as a prompt too, so the total of shown prompts no longer
    // equals the number of warnings. Filtering on the warning's title at the start of the line
    // counts the warnings alone.
    const auto warnings = [&prompts] {
        return prompts.lines().filter(QRegularExpression(QStringLiteral("^外観の設定: "))).size();
    };
    QCOMPARE(warnings(), 1);
    const shell::AppearanceSettings look = saved();
    QCOMPARE(look.theme, QStringLiteral("dark"));
    QCOMPARE(look.font_size, 8);
    QCOMPARE(look.list_density, QStringLiteral("wide"));
    QCOMPARE(look.accent_color, QStringLiteral("#336699"));

    // A new failure after a good save is told again.
    QVERIFY(QFile::remove(shell::config_path()));
    QVERIFY(QDir().mkdir(shell::config_path()));
    // The successful save in between ended the silence, so this failure brings the count to 2.
    page.body_size_box()->stepUp();
    QCOMPARE(warnings(), 2);
    // rmdir removes only an empty directory, so this also proves that the failed saves left
    // nothing inside it.
    QVERIFY(QDir().rmdir(shell::config_path()));
}

// The font on show and the font in the settings are separate: the box and the preview use a
// substitute, while the settings keep the default name.
void AppearancePageTest::missing_default_font_shows_an_installed_japanese_font()
{
    // The substitution can be seen only where the default is absent and the expected substitute is
    // present, so other machines skip the test.
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Yu Gothic UI")) ||
        !families.contains(QStringLiteral("Noto Sans CJK JP")))
        QSKIP("needs Noto Sans CJK JP installed and Yu Gothic UI absent");
    const QByteArray config = config_bytes();
    gui::AppState state;
    gui::AppearancePage page(state);
    QCOMPARE(page.font_box()->currentFont().family(), QStringLiteral("Noto Sans CJK JP"));
    QVERIFY(page.preview_body()->styleSheet().startsWith(QStringLiteral("font-family: 'Noto Sans CJK JP';")));
    // Neither the file nor the held settings take over the substitute, so a config opened on this
    // machine does not lose its default font.
    QCOMPARE(config_bytes(), config);
    QCOMPARE(page.settings().font_family, QStringLiteral("Yu Gothic UI"));
    // A name the user chose is shown as chosen, installed or not.
    QCOMPARE(gui::AppearancePage::display_family(QStringLiteral("Some Missing Font")),
             QStringLiteral("Some Missing Font"));
}

void AppearancePageTest::every_control_has_an_accessible_name()
{
    gui::AppState state;
    gui::AppearancePage page(state);
    // Joining the entries into one string makes a failure print them together in a single message.
    QCOMPARE(unnamed_controls(&page).join(u'|'), QString());
}

// QTEST_MAIN creates the QApplication that widgets and stylesheets need. The moc file is included
// below because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(AppearancePageTest)
#include "appearance_page_test.moc"
