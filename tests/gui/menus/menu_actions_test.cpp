/*
 * Triggers entries of a real MainWindow's menu bar and checks what they leave behind: prompts, a
 * CSV file, the log dialog and an autostart file. Before each test init() sets up a new data
 * directory and points XDG_CONFIG_HOME at a temporary one; cleanup() puts the environment back. A
 * test finds its action with entry() and triggers it, while a Prompts object supplies queued
 * answers and records the prompts in the order shown. Answers must be queued, and a dialog handler
 * installed, before the trigger that needs them.
 */
#include "gui/common/appearance_access.h"
#include "gui/common/ui_font.h"
#include "gui/menus/log_viewer.h"
#include "gui_fixture.h"
#include "platform/autostart.h"
#include "shell/paths.h"
#include "shell/stylesheet.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <algorithm>

using namespace gui_test;

// The receive log, the log viewer, automatic start and the about box of the menu bar.
class MenuActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void receive_log_goes_to_a_dated_csv_in_documents();
    void log_viewer_shows_the_last_500_lines_scrolled_to_the_end();
    void log_viewer_without_a_log_file_only_says_so();
    void autostart_entry_switches_the_file_and_reverts_on_failure();
    void about_box_names_the_program_and_its_version();

private:
    // Held by pointer so that each test gets a newly built directory and cleanup() decides when it
    // goes.
    std::unique_ptr<DataDir> m_data;
    std::unique_ptr<QTemporaryDir> m_config; // XDG_CONFIG_HOME of the test
    // qgetenv() returns an empty array both for an unset and for an empty variable, so
    // m_had_config is needed beside the value to restore the right one of the two.
    QByteArray m_saved_config;
    bool m_had_config = false;
};

namespace {

// Ends the program when the path matches nothing, so callers may use the result without a null
// check. QVERIFY is no option here: it leaves the function with a plain return, which does not fit
// a function with a return value.
QAction* entry(MainWindow& w, const QStringList& path)
{
    QAction* action = menu_entry(w.menuBar(), path);
    if (action == nullptr)
        qFatal("no menu entry %s", qPrintable(path.join(u'>')));
    return action;
}

} // namespace

void MenuActionsTest::init()
{
    m_data = std::make_unique<DataDir>();
    m_config = std::make_unique<QTemporaryDir>();
    // Both facts about the old variable must be taken before qputenv() below overwrites it.
    m_had_config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_saved_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
}

// Qt Test runs this after a failed test too, so a failure does not leave the changed variable to
// the next test.
void MenuActionsTest::cleanup()
{
    if (m_had_config)
        qputenv("XDG_CONFIG_HOME", m_saved_config);
    else
        qunsetenv("XDG_CONFIG_HOME");
    m_config.reset();
    m_data.reset();
}

// Runs the export twice, once to a writable path and once to a directory that does not exist. Each
// run shows a save dialog and then a message, which makes four prompts: 0 and 2 are the dialogs, 1
// is the success and 3 the error.
void MenuActionsTest::receive_log_goes_to_a_dated_csv_in_documents()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    // Three mails give the 3 in the success message and, with the header, the four line ends
    // counted in the file.
    for (const char* uid : {"1", "2", "3"})
        add_mail(account, QString::fromLatin1(uid), QStringLiteral("a@example.jp"), QStringLiteral("A"),
                 QStringLiteral("件名 %1").arg(QString::fromLatin1(uid)));
    MainWindow w;
    const QString path = m_config->filePath(QStringLiteral("log.csv"));
    Prompts prompts;
    prompts.answer(path);
    entry(w, {QStringLiteral("ログ"), QStringLiteral("受信ログをCSVに出力")})->trigger();
    // The parent directories are missing, so the file cannot be created there.
    prompts.answer(m_config->filePath(QStringLiteral("no/such/dir/log.csv")));
    entry(w, {QStringLiteral("ログ"), QStringLiteral("受信ログをCSVに出力")})->trigger();

    QCOMPARE(prompts.shown().size(), 4);
    QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::SaveFile);
    QCOMPARE(prompts.shown().at(0).title, QStringLiteral("受信ログの保存先"));
    QCOMPARE(prompts.shown().at(0).text,
             gui::documents_file(QStringLiteral("受信ログ_%1.csv")
                                     .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))));
    QCOMPARE(prompts.lines().at(1), QStringLiteral("出力完了: 3 件を出力しました。\n") + path);
    QVERIFY2(prompts.lines().at(3).startsWith(QStringLiteral("エラー: 出力に失敗しました:\n")),
             qPrintable(prompts.lines().at(3)));
    // Opened without QIODevice::Text, which could turn CRLF into LF and spoil the count.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count("\r\n"), 4); // the header and three rows
}

// Writes 1200 numbered lines and expects the last 500, 701 to 1200, in the view and on the
// clipboard.
void MenuActionsTest::log_viewer_shows_the_last_500_lines_scrolled_to_the_end()
{
    QByteArray log;
    QString expected;
    for (int line = 1; line <= 1200; ++line) {
        const QByteArray text =
            QByteArray("2024-05-10 09:30:00,000 [INFO] test: line ") + QByteArray::number(line);
        // An undecodable byte on the last line is shown as the replacement character.
        log += text + (line == 1200 ? "\xFF" : "") + '\n';
        if (line > 700)
            expected +=
                QString::fromLatin1(text) + (line == 1200 ? QStringLiteral("\uFFFD") : QString()) + u'\n';
    }
    QFile file(shell::log_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();

    // What the dialog showed while it ran; checked once it has returned.
    struct Seen
    {
        // The defaults are values that the checks further down reject, so a field that was not
        // filled in cannot pass: a point size of 0 is not 9, and a maximum of -1 is not above 0.
        QString title, text, first_line, clipboard, family;
        QStringList unnamed;
        int point_size = 0, scroll = -1, scroll_max = -1;
        bool read_only = false, fixed_pitch = false, cursor_at_end = false;
    };
    // Stays empty unless the handler got the log viewer with a text view inside, which the
    // has_value() check reports.
    std::optional<Seen> seen;
    // With the program's style sheet, which gives every widget the interface font.
    qApp->setStyleSheet(gui::application_stylesheet(shell::load_appearance_settings()));
    MainWindow w;
    gui::set_dialog_handler([&seen](QDialog& dialog) {
        auto* viewer = qobject_cast<gui::LogViewerDialog*>(&dialog);
        auto* view = dialog.findChild<QPlainTextEdit*>();
        // QVERIFY cannot be used in a lambda that returns int. Leaving early keeps seen empty, and
        // the test fails after the trigger instead.
        if (viewer == nullptr || view == nullptr)
            return int(QDialog::Rejected);
        // The scroll range depends on the laid-out size of the view, so the dialog is shown and
        // its events are processed before anything is read.
        viewer->show();
        QCoreApplication::processEvents();
        Seen s;
        s.title = viewer->windowTitle();
        s.text = view->toPlainText();
        s.first_line = view->document()->firstBlock().text();
        s.read_only = view->isReadOnly();
        s.point_size = view->font().pointSize();
        s.family = view->font().family();
        s.fixed_pitch = QFontInfo(view->font()).fixedPitch();
        s.scroll = view->verticalScrollBar()->value();
        s.scroll_max = view->verticalScrollBar()->maximum();
        s.cursor_at_end = view->textCursor().atEnd();
        s.unnamed = unnamed_controls(viewer);
        // The copy button is found by its label and clicked before the clipboard is read.
        for (QPushButton* button : viewer->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("全文コピー"))
                button->click();
        }
        s.clipboard = QGuiApplication::clipboard()->text();
        seen = s;
        return int(QDialog::Rejected);
    });
    Prompts prompts;
    entry(w, {QStringLiteral("ログ"), QStringLiteral("アプリログを表示")})->trigger();
    // Handler and style sheet outlive this function, and the handler refers to the local seen.
    // Both are reset before the first check, because a failing QCOMPARE returns at once and would
    // leave them to the next test.
    gui::set_dialog_handler({});
    qApp->setStyleSheet(QString());
    QCOMPARE(prompts.lines(), QStringList());
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, QStringLiteral("アプリログ（末尾 500 行）"));
    QCOMPARE(seen->text, expected);
    QCOMPARE(seen->first_line, QStringLiteral("2024-05-10 09:30:00,000 [INFO] test: line 701"));
    QVERIFY(seen->read_only);
    QCOMPARE(seen->point_size, 9);
    // The sheet's family is the one chosen for the log; it is drawn fixed-pitch wherever the machine
    // has a family with Latin letters that is drawn fixed-pitch at all. The runs with the fonts of
    // tests/gui/menus/fonts repeat this on machines with other fonts.
    QCOMPARE(seen->family, gui::fixed_font_family());
    const QStringList families = QFontDatabase::families();
    // QFontInfo describes the font that is really used for a family, so a family counts only if it
    // is drawn fixed-pitch on this machine.
    const bool any_fixed = std::any_of(families.begin(), families.end(), [](const QString& family) {
        return QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin) &&
               QFontInfo(QFont(family)).fixedPitch();
    });
    if (any_fixed)
        QVERIFY(seen->fixed_pitch);
    // Shows that the text is longer than the view; with a maximum of 0 the comparison of position
    // and maximum would hold without any scrolling.
    QVERIFY(seen->scroll_max > 0);
    QCOMPARE(seen->scroll, seen->scroll_max);
    QVERIFY(seen->cursor_at_end);
    QCOMPARE(seen->unnamed, QStringList());
    QCOMPARE(seen->clipboard, expected);
}

// The handler counts dialogs, so the test can tell that the message appears in place of the
// viewer, not along with it.
void MenuActionsTest::log_viewer_without_a_log_file_only_says_so()
{
    QFile::remove(shell::log_path());
    MainWindow w;
    int runs = 0;
    gui::set_dialog_handler([&runs](QDialog&) {
        ++runs;
        return int(QDialog::Rejected);
    });
    Prompts prompts;
    entry(w, {QStringLiteral("ログ"), QStringLiteral("アプリログを表示")})->trigger();
    gui::set_dialog_handler({});
    QCOMPARE(runs, 0);
    QCOMPARE(prompts.lines(), QStringList{QStringLiteral("アプリログ: ログファイルが見つかりません。")});
}

// Three stages share one configuration directory: switch on, switch off, and a switch-on that
// fails. Each builds its own window, so the initial check mark has to come from what is on disk.
void MenuActionsTest::autostart_entry_switches_the_file_and_reverts_on_failure()
{
    const QString file_path = m_config->filePath(QStringLiteral("autostart/tsugumipost.desktop"));
    {
        MainWindow w;
        QAction* autostart = entry(w, {QStringLiteral("設定"), QStringLiteral("ログイン時に自動起動")});
        QVERIFY(autostart->isCheckable());
        QVERIFY(!autostart->isChecked());
        Prompts prompts;
        autostart->trigger();
        QVERIFY(autostart->isChecked());
        QFile file(file_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The newlines on both sides make this match a whole line, not the tail of another key or
        // the start of a longer command.
        const QByteArray exec =
            "\nExec=" + platform::autostart_exec_line(QCoreApplication::applicationFilePath()).toUtf8() +
            '\n';
        QVERIFY(file.readAll().contains(exec));
        file.close();
        QVERIFY(QCoreApplication::applicationFilePath().size() > 0);
    }
    {
        MainWindow w; // built while the file exists: checked
        QAction* autostart = entry(w, {QStringLiteral("設定"), QStringLiteral("ログイン時に自動起動")});
        QVERIFY(autostart->isChecked());
        Prompts prompts;
        autostart->trigger();
        QVERIFY(!autostart->isChecked());
        QVERIFY(!QFile::exists(file_path));
        QCOMPARE(prompts.lines(), QStringList());
    }
    // A plain file where the directory belongs: the file cannot be written, also by root.
    QFile blocker(m_config->filePath(QStringLiteral("autostart")));
    // The directory from the first stage has to go, or no plain file could be created under its
    // name.
    QVERIFY(QDir(m_config->filePath(QStringLiteral("autostart"))).removeRecursively());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainWindow w;
    QAction* autostart = entry(w, {QStringLiteral("設定"), QStringLiteral("ログイン時に自動起動")});
    Prompts prompts;
    autostart->trigger();
    // trigger() flips a checkable action, so an unchecked entry here means that the mark was taken
    // back after the failed write.
    QVERIFY(!autostart->isChecked());
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::Warning);
    QVERIFY2(prompts.lines().at(0).startsWith(QStringLiteral("エラー: 自動起動の設定に失敗しました:\n")),
             qPrintable(prompts.lines().at(0)));
}

// The text is compared in full, version number included, so any change to the box must be repeated
// here.
void MenuActionsTest::about_box_names_the_program_and_its_version()
{
    MainWindow w;
    Prompts prompts;
    entry(w, {QStringLiteral("ヘルプ"), QStringLiteral("このアプリについて")})->trigger();
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().at(0).kind, gui::PromptKind::Information);
    QCOMPARE(prompts.lines().at(0),
             QStringLiteral(
                 "ツグミポスト について: ツグミポスト v1.1\n\n"
                 "ホワイトリストに登録した送信者のメールのみを受信する\n受信専用メーラーです。\n\n"
                 "・IMAPのみ対応（メインメーラーへの影響ゼロ）\n・複数アカウント対応\n"
                 "・フォルダ + キーワードによる自動振り分け\n・ドメイン単位での許可設定（@example.com）"));
}

// Supplies main() with the application object the widgets need. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MenuActionsTest)
#include "menu_actions_test.moc"
