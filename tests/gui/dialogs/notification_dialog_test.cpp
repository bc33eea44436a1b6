/*
 * Tests the notification settings dialog from the outside: a test seeds the config file through
 * ConfigDir, drives the dialog's own widgets, and then compares the dialog's result and what is on
 * disk. Before each test, init makes a new ConfigDir and installs a sound backend that counts
 * plays in m_plays; cleanup undoes both. A seed has to be written before the dialog is
 * constructed, because the controls are expected to show the file as it was then. Saved settings
 * are parsed straight from the file's bytes, so the dialog is not asked to vouch for its own work.
 */
#include "config_dir.h"
#include "gui/dialogs/notification_dialog.h"
#include "gui/tray/notification_sound.h"
#include "shell/appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

class NotificationDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void shows_the_settings_when_opened_data();
    void shows_the_settings_when_opened();
    void ok_writes_its_keys_over_what_was_saved_meanwhile();
    void ok_without_a_file_writes_defaults_and_its_keys();
    void cancel_saves_nothing_data();
    void cancel_saves_nothing();
    void test_button_plays_even_when_the_sound_is_off();
    void a_failed_save_is_shown_and_the_dialog_stays_open();
    void notes_speak_of_this_platform();

private:
    // Held by pointer because one test object serves all the slots: init replaces the directory
    // and cleanup destroys it between tests.
    std::unique_ptr<ConfigDir> m_config;
    // Raised by the lambda that init installs. It is zeroed there too, since the object outlives a
    // single test.
    int m_plays = 0;
};

namespace {

// Field order matters: controls() fills the struct by position and all four are bool, so two
// swapped fields would still compile.
struct Controls
{
    bool tray;
    bool sound;
    bool to_tray;
    bool suppress;
};

Controls controls(const gui::NotificationDialog& dialog)
{
    return {dialog.notify_tray_check()->isChecked(), dialog.notify_sound_check()->isChecked(),
            dialog.close_to_tray_radio()->isChecked(), dialog.suppress_error_check()->isChecked()};
}

// Every control the other way round from the defaults.
void flip_every_control(gui::NotificationDialog& dialog)
{
    dialog.notify_tray_check()->setChecked(false);
    dialog.notify_sound_check()->setChecked(false);
    // The tray choice is flipped through the other radio button, because Qt ignores
    // setChecked(false) on the checked button of an exclusive group.
    dialog.quit_radio()->setChecked(true);
    dialog.suppress_error_check()->setChecked(true);
}

shell::Settings saved_settings()
{
    // The bytes need a named variable: parse takes two iterators, and both must point into the
    // same living buffer.
    const QByteArray bytes = ConfigDir::read();
    return shell::Settings::parse(bytes.begin(), bytes.end());
}

// The saved member as JSON text, or "missing".
QString member(const shell::Settings& settings, const char* key)
{
    const auto found = settings.find(key);
    // dump() keeps the JSON type visible: the string dark comes back with its quotes, so the
    // number 12 and the string "12" do not compare equal.
    return found == settings.end() ? QStringLiteral("missing") : QString::fromStdString(found->dump());
}

} // namespace

void NotificationDialogTest::init()
{
    m_config = std::make_unique<ConfigDir>();
    QVERIFY(m_config->valid());
    m_plays = 0;
    gui::set_notification_sound_backend({[this] {
                                             ++m_plays;
                                             return true;
                                         },
                                         [] {}});
}

void NotificationDialogTest::cleanup()
{
    // The counting lambda captures this, so it is taken out after each test and cannot outlive the
    // test object.
    gui::set_notification_sound_backend({});
    m_config.reset();
}

void NotificationDialogTest::shows_the_settings_when_opened_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("to_tray");
    QTest::addColumn<bool>("suppress");
    // A null QByteArray stands for "write no file". The test asks isNull(), so an empty but
    // non-null value would write an empty file instead.
    QTest::newRow("no file: defaults") << QByteArray() << true << true << true << false;
    QTest::newRow("every setting the other way")
        << QByteArray(R"({"notify_tray": false, "notify_sound": false, "close_to_tray": false,
                          "suppress_fetch_error": true})")
        << false << false << false << true;
    // A loose conversion would show here: 0 would turn the sound off and "yes" would turn
    // suppression on, but the row expects true and false.
    QTest::newRow("wrong types: defaults")
        << QByteArray(R"({"notify_tray": "no", "notify_sound": 0, "close_to_tray": null,
                          "suppress_fetch_error": "yes"})")
        << true << true << true << false;
    // The text breaks off after a readable "notify_tray": false. The expected true means that
    // nothing is salvaged from a file that does not parse.
    QTest::newRow("damaged file: defaults")
        << QByteArray(R"({"notify_tray": false,)") << true << true << true << false;
}

void NotificationDialogTest::shows_the_settings_when_opened()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, tray);
    QFETCH(bool, sound);
    QFETCH(bool, to_tray);
    QFETCH(bool, suppress);
    if (!config.isNull())
        QVERIFY(ConfigDir::write(config));
    gui::NotificationDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("通知の設定"));
    // Two booleans that differ mean exactly one radio button is checked; both or neither would
    // fail.
    QCOMPARE_NE(dialog.close_to_tray_radio()->isChecked(), dialog.quit_radio()->isChecked());
    const Controls shown = controls(dialog);
    QCOMPARE(shown.tray, tray);
    QCOMPARE(shown.sound, sound);
    QCOMPARE(shown.to_tray, to_tray);
    QCOMPARE(shown.suppress, suppress);
}

void NotificationDialogTest::ok_writes_its_keys_over_what_was_saved_meanwhile()
{
    // This first file has none of the dialog's keys, so the dialog opens on defaults, and flipping
    // the controls then changes all four.
    QVERIFY(ConfigDir::write(R"({"theme": "light", "font_size": 9})"));
    gui::NotificationDialog dialog;
    // While the dialog is open, another window saves its own settings.
    QVERIFY(ConfigDir::write(R"({"theme": "dark", "font_size": 12, "accent_color": "#C42B1C",
                                 "notify_tray": true, "custom_key": "kept"})"));
    flip_every_control(dialog);
    dialog.button_box()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const shell::Settings saved = saved_settings();
    QCOMPARE(member(saved, "notify_tray"), QStringLiteral("false"));
    QCOMPARE(member(saved, "notify_sound"), QStringLiteral("false"));
    QCOMPARE(member(saved, "close_to_tray"), QStringLiteral("false"));
    QCOMPARE(member(saved, "suppress_fetch_error"), QStringLiteral("true"));
    // These values come from the second write. "light" or 9 here would mean the dialog had saved
    // the copy it read when it opened.
    QCOMPARE(member(saved, "theme"), QStringLiteral("\"dark\""));
    QCOMPARE(member(saved, "font_size"), QStringLiteral("12"));
    QCOMPARE(member(saved, "accent_color"), QStringLiteral("\"#C42B1C\""));
    QCOMPARE(member(saved, "custom_key"), QStringLiteral("\"kept\""));
}

void NotificationDialogTest::ok_without_a_file_writes_defaults_and_its_keys()
{
    gui::NotificationDialog dialog;
    dialog.close_to_tray_radio()->setChecked(true);
    dialog.notify_sound_check()->setChecked(false);
    dialog.button_box()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Comparing whole dumps also catches an extra or a missing member, which looking up single
    // keys would not.
    shell::Settings expected = shell::DEFAULT;
    expected["notify_sound"] = false;
    QCOMPARE(saved_settings().dump(), expected.dump()); // the defaults' member order is kept
}

void NotificationDialogTest::cancel_saves_nothing_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("by_button");
    // The uneven spacing is deliberate: parsing and writing the file again would change the bytes
    // even if no value changed.
    const QByteArray written = R"({"notify_sound": true,   "theme": "light", "other": [1, 2]})";
    QTest::newRow("cancel button") << written << true;
    QTest::newRow("window closed") << written << false;
    QTest::newRow("no file stays absent") << QByteArray() << true;
}

void NotificationDialogTest::cancel_saves_nothing()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, by_button);
    if (!config.isNull())
        QVERIFY(ConfigDir::write(config));
    gui::NotificationDialog dialog;
    dialog.show();
    // The controls are changed first, so a save made by mistake would leave different values in
    // the file.
    flip_every_control(dialog);
    if (by_button)
        dialog.button_box()->button(QDialogButtonBox::Cancel)->click();
    else
        dialog.close();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ConfigDir::read(), config); // byte for byte, or still no file
}

void NotificationDialogTest::test_button_plays_even_when_the_sound_is_off()
{
    gui::NotificationDialog dialog;
    dialog.notify_sound_check()->setChecked(false);
    // A real mouse event is sent, so a test button disabled along with the sound would leave the
    // count at 0.
    QTest::mouseClick(dialog.test_sound_button(), Qt::LeftButton);
    QCOMPARE(m_plays, 1);
    QVERIFY(ConfigDir::read().isNull()); // playing saves nothing
}

void NotificationDialogTest::a_failed_save_is_shown_and_the_dialog_stays_open()
{
    // A directory where "config.json" should be: loading gives the defaults, saving cannot succeed.
    QVERIFY(QDir().mkpath(shell::config_path()));
    gui::NotificationDialog dialog;
    dialog.show();
    flip_every_control(dialog);

    QString shown;
    // The click on OK below does not return until the message box is closed, so the code that
    // closes it must be queued beforehand; the timer fires inside the box's own event loop. If no
    // box is active, shown stays empty and the text check fails.
    QTimer::singleShot(0, this, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    dialog.button_box()->button(QDialogButtonBox::Ok)->click();

    QVERIFY2(shown.startsWith(QStringLiteral("通知の設定を保存できませんでした。")), qPrintable(shown));
    QVERIFY(dialog.isVisible());
    QCOMPARE_NE(dialog.result(), int(QDialog::Accepted));
    // The directory is still in place, so the failed save did not remove or replace what stood at
    // the path.
    QVERIFY(QFileInfo(shell::config_path()).isDir());
}

void NotificationDialogTest::notes_speak_of_this_platform()
{
    gui::NotificationDialog dialog;
    QStringList notes;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        notes.append(label->text());
#ifdef Q_OS_WIN
    QVERIFY(notes.contains(QStringLiteral("※ Windows のシステムサウンド「メール通知」を使用します")));
#else
    // On the list, contains() needs an entry equal to the whole note; on a single note below it
    // searches for a substring, so the word is caught anywhere in a text.
    QVERIFY(notes.contains(QStringLiteral("※ デスクトップのサウンドテーマの新着メール音を使用します")));
    for (const QString& note : notes)
        QVERIFY2(!note.contains(QLatin1String("Windows")), qPrintable(note));
#endif
    // The window comes back from the tray icon; the task bar has no entry while it is hidden.
    QVERIFY(notes.contains(QStringLiteral("※ トレイ格納時はトレイアイコンをダブルクリックで再表示できます")));
    for (const QString& note : notes)
        QVERIFY2(!note.contains(QStringLiteral("タスクバー")), qPrintable(note));
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class, or the program would not link.
QTEST_MAIN(NotificationDialogTest)
#include "notification_dialog_test.moc"
