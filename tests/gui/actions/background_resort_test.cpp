// Every re-sort the user starts runs off the GUI thread: while a slow one runs, the window goes on
// handling events and says "振り分け中..."; afterwards the mail is where the rules put it.
#include "gui/app_state.h"
#include "gui/dialogs/search_dialog.h"
#include "gui/fetch/reroute_runner.h"
#include "gui/main_window.h"
#include "gui/pages/permission_settings.h"
#include "gui/pages/rules_page.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace gui_test;

class BackgroundResortTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each data row gets a fresh data directory, so folders and rules made by one starter cannot
    // decide where the next one's mail goes.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }
    void a_slow_resort_keeps_the_window_answering_data();
    void a_slow_resort_keeps_the_window_answering();

private:
    std::unique_ptr<DataDir> m_data;
    // Unlike m_data this lives as long as the test object and is shared by all rows; the import
    // starter writes its JSON file here.
    QTemporaryDir m_files;
};

namespace {

const QString BOSS = QStringLiteral("boss@corp.example");

// The folder the mail belongs in once the re-sort has ended; asked only then, as the store is held
// while the run waits.
using Placement = std::function<std::optional<qint64>()>;
// Starts a re-sort from one place of the window.
using Starter = std::function<Placement(MainWindow& w, Prompts& prompts, const QString& files)>;

// For starters that never learn the id of the folder they cause to be made. It takes the first
// root folder, so it fits only where the run leaves a single one.
std::optional<qint64> first_root()
{
    return store::get_root_folders().at(0).id;
}

Placement from_mail_list(MainWindow& w, Prompts& prompts, const QString&)
{
    w.app_state()->set_scope(gui::MailScope::unsorted());
    // The answer and the menu choice are prepared before the context menu opens, since the menu
    // and the name prompt would otherwise wait for input that never comes.
    prompts.answer(QStringLiteral("上司"));
    MenuChoice menu(QStringLiteral("📁 フォルダを作成して振り分ける"));
    list_context_menu(w, 0);
    return first_root;
}

Placement from_search_dialog(MainWindow& w, Prompts&, const QString&)
{
    const qint64 work = store::create_folder(QStringLiteral("仕事"));
    store::add_sender_to_folder(BOSS, QString(), work);
    // The window is the parent and deletes the dialog, which must outlive this function because
    // the run is still going on when it returns.
    auto* dialog = new gui::SearchDialog(*w.app_state(), QStringLiteral("見積"), work, &w);
    dialog->rule_box()->setCurrentIndex(dialog->rule_box()->findData(QStringLiteral("subject")));
    dialog->create_button()->click();
    // The mail must land in the new subfolder and not in 仕事, where the sender rule alone would put
    // it: its subject 見積のご依頼 contains the keyword 見積.
    return [work] { return std::optional<qint64>(store::get_subfolders(work).at(0).id); };
}

Placement from_permission_settings(MainWindow& w, Prompts& prompts, const QString&)
{
    const qint64 folder = store::create_folder(QStringLiteral("上司"));
    // The rule is written straight to the store, and the mail is left unsorted until the button
    // starts the re-sort.
    store::add_sender_to_folder(BOSS, QString(), folder);
    prompts.answer(QStringLiteral("yes"));
    // The cast is unchecked and relies on the window keeping a RulesPage under Page::Rules.
    auto* rules = static_cast<gui::RulesPage*>(MainWindowProbe::page(w, gui::Page::Rules));
    rules->permission_settings()->resort_button()->click();
    return [folder] { return std::optional<qint64>(folder); };
}

Placement from_settings_import(MainWindow& w, Prompts& prompts, const QString& files)
{
    const QString path = files + QStringLiteral("/routing.json");
    QFile file(path);
    // QVERIFY cannot be used in a function that returns a value, so a failure is passed on as an
    // empty Placement, which the test rejects.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The id 7 only links the folder to its assignment within the file. The folder may get another
    // id in the store, so the result is looked up through first_root.
    file.write(R"({"version": 1, "whitelist": [{"address": "boss@corp.example"}],
        "folders": [{"id": 7, "name": "上司", "parent_id": null}],
        "whitelist_folder_assignments": [{"whitelist_address": "boss@corp.example", "folder_id": 7}]})");
    file.close();
    // The answers are queued in the order the import asks for them: first the file path, then the
    // confirmation.
    prompts.answer(path);
    prompts.answer(QStringLiteral("yes"));
    menu_entry(w.menuBar(),
               {QStringLiteral("設定"), QStringLiteral("インポート"), QStringLiteral("一括インポート...")})
        ->trigger();
    return first_root;
}

} // namespace

void BackgroundResortTest::a_slow_resort_keeps_the_window_answering_data()
{
    QTest::addColumn<Starter>("starter");
    QTest::addColumn<QString>("notice"); // the title of the last box, shown once the run has ended
    // Each function is wrapped in Starter because QTest checks the type streamed in against the
    // column type, and a bare function pointer would not match.
    QTest::newRow("mail list: folder for the sender")
        << Starter(from_mail_list) << QStringLiteral("振り分け完了");
    QTest::newRow("search dialog: subfolder with rules")
        << Starter(from_search_dialog) << QStringLiteral("作成完了");
    QTest::newRow("permission settings: re-sort")
        << Starter(from_permission_settings) << QStringLiteral("完了");
    QTest::newRow("settings import") << Starter(from_settings_import) << QStringLiteral("インポート完了");
}

void BackgroundResortTest::a_slow_resort_keeps_the_window_answering()
{
    QFETCH(Starter, starter);
    QFETCH(QString, notice);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 mail =
        add_mail(account, QStringLiteral("1"), BOSS, QString(), QStringLiteral("見積のご依頼"));
    // Takes the mail out of any folder, so that finding it in the expected one at the end proves
    // the run moved it.
    store::update_mail_folder(mail, std::nullopt);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    gui::RerouteRunner& runner = w.app_state()->reroute_runner();
    // From the moment the run starts, another connection holds the store, so the run waits for it.
    store::Connection lock(store::db_path());
    bool locked = false;
    // Taking the lock on this signal lets the starter do its own store writes first; a lock taken
    // earlier would block those on the GUI thread. The exchange guards against a second BEGIN
    // inside the open transaction, which SQLite refuses.
    connect(&runner, &gui::RerouteRunner::started, this, [&] {
        if (!std::exchange(locked, true))
            lock.exec("BEGIN EXCLUSIVE");
    });
    QSignalSpy finished(&runner, &gui::RerouteRunner::finished);
    Prompts prompts;

    const Placement placement = starter(w, prompts, m_files.path());
    QVERIFY(placement != nullptr);
    // Shows that the run started before the starter returned; without the lock the checks below
    // could race against a run that has already ended.
    QVERIFY(locked);
    QVERIFY(runner.is_running());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("振り分け中..."));
    // The event loop runs while the re-sort waits: a timer keeps firing, a typed key lands.
    QTimer ticker;
    QSignalSpy ticks(&ticker, &QTimer::timeout);
    ticker.start(5);
    // Three timeouts can only be counted if the event loop keeps turning while the run waits.
    QTRY_VERIFY(ticks.count() >= 3);
    auto* probe = new QLineEdit(&w);
    probe->show();
    QTest::keyClicks(probe, QStringLiteral("ok"));
    QCOMPARE(probe->text(), QStringLiteral("ok"));
    // Asked again after the timer and the keys, to prove that both were handled during the run and
    // not after it.
    QVERIFY(runner.is_running());
    QCOMPARE(finished.count(), 0);

    // Nothing was written under the lock, so this only releases it. The steps since the lock must
    // stay short, because a waiting SQLite connection gives up when its busy timeout runs out.
    lock.exec("COMMIT");
    QTRY_COMPARE(finished.count(), 1);
    // The second argument of finished carries the failure text, which is empty when the run
    // succeeded.
    QCOMPARE(finished.first().at(1).toString(), QString()); // no failure
    QCOMPARE(store::get_mail(mail)->folder_id, placement());
    // Waits, because the closing box may appear only after finished has been emitted. The last box
    // is taken, as a starter can raise others before it.
    QTRY_COMPARE(prompts.shown().last().title, notice);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("振り分け完了"));
}

QTEST_MAIN(BackgroundResortTest)
#include "background_resort_test.moc"
