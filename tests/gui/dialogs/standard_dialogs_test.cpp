/*
 * Checks two things about the dialogs Qt supplies: the language of their standard buttons and the
 * folder in which a file dialog starts. The button test reads a real modal box from a timer that
 * fires while the box blocks the caller. The two folder tests instead put a Prompts object in
 * place, which records what would have been shown and answers with a cancel, and then compare the
 * recorded folder with the expected one. init() and cleanup() give each run its own DataDir.
 */
#include "gui/common/qt_translation.h"
#include "gui/dialogs/mailer_import_dialog.h"
#include "gui/dialogs/notification_dialog.h"
#include "gui/pages/permission_settings.h"
#include "gui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <functional>

using namespace gui_test;

// The dialogs that Qt itself draws, as a Japanese user meets them: Japanese standard buttons, and file
// dialogs that open in the user's own folders rather than in the process's working directory.
class StandardDialogsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void standard_buttons_are_japanese();
    void file_dialogs_open_in_the_users_folders();
    void a_proposed_path_opens_in_its_own_folder();

private:
    std::unique_ptr<DataDir> m_data;
};

namespace {

// A button's text as shown, its mnemonic dropped: "はい(&Y)" reads はい.
QString shown_text(const QAbstractButton* button)
{
    // The match begins at the parenthesis, so "(&Y)" goes as a whole; the second branch serves
    // texts such as "&OK", which becomes "OK".
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    // text() hands out a copy, so the button itself keeps its mnemonic.
    return button->text().remove(mnemonic);
}

QStringList shown_texts(const QList<QAbstractButton*>& buttons)
{
    QStringList texts;
    for (const QAbstractButton* button : buttons)
        texts.append(shown_text(button));
    // The order of the buttons in a box depends on the platform's layout, so the texts are
    // compared sorted: い comes before は, and the Latin "OK" before キャンセル.
    texts.sort();
    return texts;
}

} // namespace

void StandardDialogsTest::standard_buttons_are_japanese()
{
    // Without the catalogue Qt's buttons stay English, which says nothing about this program, so
    // the test is skipped rather than failed.
    if (!gui::install_qt_translation(*qApp))
        QSKIP("Qt's Japanese translation (qtbase_ja.qm, Debian package qt6-translations-l10n) is not "
              "installed");

    // The real question box of the window, read while it is open and answered with its No button.
    QStringList question;
    // Queued before the box opens, because ask_yes_no() returns only after an answer; the box's
    // own event loop then runs this.
    QTimer::singleShot(0, [&question] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // Read before the click, which ends the box.
        question = shown_texts(box->buttons());
        box->button(QMessageBox::No)->click();
    });
    const bool yes = gui::ask_yes_no(nullptr, QStringLiteral("削除確認"), QStringLiteral("削除しますか？"));
    QVERIFY(!yes);
    QCOMPARE(question, (QStringList{QStringLiteral("いいえ"), QStringLiteral("はい")}));

    gui::NotificationDialog dialog;
    QCOMPARE(shown_texts(dialog.button_box()->buttons()),
             (QStringList{QStringLiteral("OK"), QStringLiteral("キャンセル")}));
}

void StandardDialogsTest::file_dialogs_open_in_the_users_folders()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Were the two folders the same, the checks below could not tell a mix-up of Documents and
    // Downloads from a correct answer.
    QVERIFY(!documents.isEmpty() && !downloads.isEmpty() && documents != downloads);
    QCOMPARE(gui::user_folder(gui::FileFolder::Documents), documents);
    QCOMPARE(gui::user_folder(gui::FileFolder::Downloads), downloads);

    MainWindow w;
    // Declared before the page and the dialog that are built on it, so it is destroyed after them.
    gui::AppState state;
    gui::RulesPage rules(state);
    gui::MailerImportDialog contacts(state);
    // Returns an opener that looks its entry up when called. The path is captured by value because
    // the argument is a temporary that is gone by then.
    const auto menu = [&w](const QStringList& path) {
        return [&w, path] {
            QAction* action = menu_entry(w.menuBar(), path);
            QVERIFY2(action != nullptr, qPrintable(path.join(u'>')));
            action->trigger();
        };
    };
    struct Case
    {
        const char* name;
        std::function<void()> open;
        gui::PromptKind kind;
        QString folder;
    };
    const Case cases[] = {
        {"settings export",
         menu(
             {QStringLiteral("設定"), QStringLiteral("エクスポート"), QStringLiteral("一括エクスポート...")}),
         gui::PromptKind::SaveFile, documents},
        {"settings import",
         menu({QStringLiteral("設定"), QStringLiteral("インポート"), QStringLiteral("一括インポート...")}),
         gui::PromptKind::OpenFile, documents},
        {"receive log", menu({QStringLiteral("ログ"), QStringLiteral("受信ログをCSVに出力")}),
         gui::PromptKind::SaveFile, documents},
        {"whitelist export", [&rules] { rules.permission_settings()->export_button()->click(); },
         gui::PromptKind::SaveFile, documents},
        {"whitelist import", [&rules] { rules.permission_settings()->import_button()->click(); },
         gui::PromptKind::OpenFile, documents},
        {"contact import", [&contacts] { contacts.choose_button()->click(); }, gui::PromptKind::OpenFile,
         documents},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so at(0) is the first prompt of this case and not of an earlier
        // one.
        Prompts prompts; // every dialog is cancelled
        c.open();
        QVERIFY2(!prompts.shown().isEmpty(), c.name);
        QVERIFY2(prompts.shown().at(0).kind == c.kind, c.name);
        QCOMPARE(prompts.shown().at(0).folder, c.folder);
        // Were the working directory the documents folder itself, the comparison above would prove
        // nothing; this catches that.
        QVERIFY2(prompts.shown().at(0).folder != QDir::currentPath(), c.name);
    }
}

void StandardDialogsTest::a_proposed_path_opens_in_its_own_folder()
{
    struct Case
    {
        const char* name;
        QString proposed;
        gui::FileFolder start;
        QString folder;
    };
    // The test creates no such folder: what counts is the part of the path before the file name.
    const QString elsewhere = m_data->path() + QStringLiteral("/elsewhere");
    // The two bare names go to whichever folder the caller asks for. The absolute path is given
    // Downloads as its start and must still open in its own folder.
    const Case cases[] = {
        {"bare name, documents", QStringLiteral("a.csv"), gui::FileFolder::Documents,
         gui::user_folder(gui::FileFolder::Documents)},
        {"bare name, downloads", QStringLiteral("請求書.pdf"), gui::FileFolder::Downloads,
         gui::user_folder(gui::FileFolder::Downloads)},
        {"absolute path", elsewhere + QStringLiteral("/a.csv"), gui::FileFolder::Downloads, elsewhere},
    };
    for (const Case& c : cases) {
        Prompts prompts;
        // The cancelled prompt yields no path, hence the negation.
        QVERIFY(!gui::ask_save_path(nullptr, QStringLiteral("保存先"), c.proposed, QString(), c.start));
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(prompts.shown().at(0).text, c.proposed); // the proposal is shown as the caller gave it
        QVERIFY2(prompts.shown().at(0).folder == c.folder, c.name);
    }
}

QTEST_MAIN(StandardDialogsTest)
#include "standard_dialogs_test.moc"
