// Every question before a delete has いいえ as its default button, so that Return or a hurried click
// keeps what was there; other questions keep はい as theirs.
#include "gui/pages/account_card.h"
#include "gui/pages/permission_settings.h"
#include "gui/pages/subfolder_panel.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/permissions.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <functional>

using namespace gui_test;

namespace {

// Checks the default answer of delete questions at two levels. The first test runs a trigger for
// each kind of delete in a real main window filled by add_deletables(), and reads the recorded
// prompt instead of a box. The second opens the real message box and presses Return in it, once
// for a delete question and once for another yes-or-no question. Both are table driven: the rows
// carry the functions to run, and each row starts with a data directory of its own.
struct Ask
{
    // Takes the parent, the title and the text, and returns true when the answer was yes.
    std::function<bool(QWidget*, const QString&, const QString&)> run;
};

// A window with one account, a mail, a folder with a subfolder and an assigned sender, and a subject
// keyword: something for each kind of delete.
struct Deletables
{
    // The id the triggers need to select or delete the top folder. The other items are found by
    // their text.
    qint64 folder = 0;
};

// The parent folder is created first because the subfolder and the sender's assignment both need
// its id.
Deletables add_deletables()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    Deletables made;
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
             QStringLiteral("報告"));
    made.folder = store::create_folder(QStringLiteral("仕事"));
    store::create_folder(QStringLiteral("請求"), made.folder);
    store::add_sender_to_folder(QStringLiteral("boss@corp.example"), QString(), made.folder);
    store::add_subject_keyword(QStringLiteral("合言葉123"));
    return made;
}

void select_text(QListWidget* list, const QString& text)
{
    // The loop doesn't stop at a match, so the last matching row ends up selected. Without a match
    // the selection stays as it was.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().contains(text))
            list->setCurrentRow(row);
    }
}

using Trigger = std::function<void(MainWindow&, const Deletables&)>;

} // namespace

// Column types must be known to Qt's meta-type system for addColumn() and QFETCH. The macro has to
// stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Ask)

class DeleteQuestionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void delete_questions_default_to_no_data();
    void delete_questions_default_to_no();
    void message_box_default_button_data();
    void message_box_default_button();

private:
    std::unique_ptr<DataDir> m_data;
};

void DeleteQuestionsTest::delete_questions_default_to_no_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("first_line");

    // The lambda is wrapped in Trigger because the type streamed into a row must be the column's
    // own.
    QTest::newRow("folder from the sidebar") << Trigger([](MainWindow& w, const Deletables& made) {
        w.sidebar()->quick_delete_folder(made.folder, QStringLiteral("仕事"));
    }) << QStringLiteral("フォルダ「仕事」を削除しますか？");
    QTest::newRow("folder on the rules page") << Trigger([](MainWindow& w, const Deletables& made) {
        w.rules_page()->select_folder(made.folder);
        w.rules_page()->delete_folder_button()->click();
    }) << QStringLiteral("フォルダ「仕事」を削除しますか？");
    // The parent folder must be selected before the panel's list is searched for the subfolder.
    QTest::newRow("subfolder") << Trigger([](MainWindow& w, const Deletables& made) {
        w.rules_page()->select_folder(made.folder);
        gui::SubfolderPanel* panel = w.rules_page()->subfolder_panel();
        select_text(panel->subfolder_list(), QStringLiteral("請求"));
        panel->delete_subfolder_button()->click();
    }) << QStringLiteral("サブフォルダ「請求」を削除しますか？");
    QTest::newRow("sender") << Trigger([](MainWindow& w, const Deletables& made) {
        w.rules_page()->select_folder(made.folder);
        select_text(w.rules_page()->sender_list(), QStringLiteral("boss@corp.example"));
        w.rules_page()->delete_sender_button()->click();
    }) << QStringLiteral("この送信元を削除しますか？");
    QTest::newRow("mail") << Trigger([](MainWindow& w, const Deletables&) {
        // The choice is set up before the menu opens, since the call below is the one that brings
        // the menu up.
        const MenuChoice choice(QStringLiteral("🗑 削除"));
        list_context_menu(w, 0);
    }) << QStringLiteral("このメールをローカルから削除しますか？");
    QTest::newRow("account") << Trigger([](MainWindow& w, const Deletables&) {
        w.show_page(gui::Page::Accounts);
        w.accounts_page()->cards().first()->delete_button()->click();
    }) << QStringLiteral("アカウント「me@example.jp」を削除しますか？");
    QTest::newRow("subject keyword") << Trigger([](MainWindow& w, const Deletables&) {
        w.show_page(gui::Page::Rules);
        gui::PermissionSettings* settings = w.rules_page()->permission_settings();
        select_text(settings->keyword_list(), QStringLiteral("合言葉123"));
        settings->delete_keyword_button()->click();
    }) << QStringLiteral("「合言葉123」を削除しますか？");
}

void DeleteQuestionsTest::delete_questions_default_to_no()
{
    QFETCH(Trigger, trigger);
    QFETCH(QString, first_line);
    // Stored before the window is built, so the window finds the data when it opens.
    const Deletables made = add_deletables();
    MainWindow w;
    // Must exist before the trigger runs, as it records the question the trigger asks.
    Prompts prompts;
    trigger(w, made);
    // Exactly one prompt: the delete asked, and nothing further was shown after it.
    QCOMPARE(prompts.shown().size(), 1);
    const gui::Prompt& question = prompts.shown()[0];
    QCOMPARE(question.kind, gui::PromptKind::Question);
    QCOMPARE(question.title, QStringLiteral("削除確認"));
    // Only the text up to the first line break is compared, so a question may go on with further
    // lines.
    QCOMPARE(question.text.section(QLatin1Char('\n'), 0, 0), first_line);
    QVERIFY(question.no_by_default);
}

// The real box: its default button, and what Return answers.
void DeleteQuestionsTest::message_box_default_button_data()
{
    QTest::addColumn<Ask>("ask");
    QTest::addColumn<int>("default_button");
    QTest::addColumn<bool>("return_answers_yes");

    // The button is cast to int because the column is one, and a streamed enum would not match its
    // type.
    QTest::newRow("delete question") << Ask{gui::ask_delete} << int(QMessageBox::No) << false;
    QTest::newRow("other question") << Ask{gui::ask_yes_no} << int(QMessageBox::Yes) << true;
}

void DeleteQuestionsTest::message_box_default_button()
{
    QFETCH(Ask, ask);
    QFETCH(int, default_button);
    QFETCH(bool, return_answers_yes);
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Stays -1 when no message box is found, which matches neither expected button and fails the
    // comparison.
    int found_default = -1;
    // ask.run() blocks until the box is answered, so the check is queued beforehand and runs
    // inside the box's own event loop.
    QTimer::singleShot(0, &parent, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        found_default = box->standardButton(box->defaultButton());
        // The key goes to the box and not to a button, so the answer shows which button Return
        // picks by default.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTimer guard; // a box that the check above missed still closes
    connect(&guard, &QTimer::timeout, &parent, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // The timer repeats every 3 seconds until it is destroyed, so it closes whatever modal widget
    // is still open at each tick.
    guard.start(3000);
    const bool answer = ask.run(&parent, QStringLiteral("削除確認"), QStringLiteral("削除しますか？"));
    QCOMPARE(found_default, default_button);
    QCOMPARE(answer, return_answers_yes);
}

QTEST_MAIN(DeleteQuestionsTest)
#include "delete_questions_test.moc"
