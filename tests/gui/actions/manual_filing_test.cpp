// A mail the user filed by hand stays where it was put, whichever way it was moved and whichever of the
// window's re-sorts runs afterwards; the other mail of the same sender is still sorted by the rules.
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

#include <QComboBox>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace gui_test;

namespace {

const QString BOSS = QStringLiteral("boss@corp.example");

// The mails of one run: filed is moved by hand, stray lies out of its routed place (仕事) without having
// been filed, so the re-sort must move it; newcomer is an unsorted mail of another sender, the newest.
struct Mails
{
    qint64 work = 0;  // the folder BOSS is assigned to
    qint64 hobby = 0; // where the user files the mail
    qint64 filed = 0;
    qint64 stray = 0;
    qint64 newcomer = 0;
};

// Files the mail by one of the user's ways; where it lies afterwards.
using Move = std::function<std::optional<qint64>(MainWindow& w, const Mails& mails)>;

int row_of(MainWindow& w, qint64 mail)
{
    return w.mail_page()->list_column()->model()->row_of(mail).value_or(-1);
}

std::optional<qint64> by_menu_into_a_folder(MainWindow& w, const Mails& mails)
{
    MenuChoice menu(QStringLiteral("📁 趣味"));
    list_context_menu(w, row_of(w, mails.filed));
    return mails.hobby;
}

std::optional<qint64> by_menu_to_unsorted(MainWindow& w, const Mails& mails)
{
    MenuChoice menu(QStringLiteral("📂 未分類"));
    list_context_menu(w, row_of(w, mails.filed));
    return std::nullopt;
}

std::optional<qint64> by_drag_onto_a_folder(MainWindow& w, const Mails& mails)
{
    click_row(w, row_of(w, mails.filed));
    QTreeWidget* tree = w.sidebar()->tree();
    if (!drop_on(tree, tree_row(tree, QStringLiteral("📁 趣味")), dragged_payload(w)))
        return mails.work; // nothing moved: the check fails
    return mails.hobby;
}

// Starts a re-sort from one place of the window.
using Resort = std::function<void(MainWindow& w, Prompts& prompts, const Mails& mails, const QString& files)>;

void from_the_toolbar(MainWindow& w, Prompts&, const Mails&, const QString&)
{
    w.fetch_bar()->reroute_action()->trigger();
}

void from_the_rules_page(MainWindow& w, Prompts& prompts, const Mails&, const QString&)
{
    prompts.answer(QStringLiteral("yes"));
    MainWindowProbe::rules_page(w)->permission_settings()->resort_button()->click();
}

void from_the_search_dialog(MainWindow& w, Prompts&, const Mails& mails, const QString&)
{
    // A subfolder of 仕事 for the mail found by its subject: the filed mail is among what the search finds.
    auto* dialog = new gui::SearchDialog(*w.app_state(), QStringLiteral("見積"), mails.work, &w);
    dialog->rule_box()->setCurrentIndex(dialog->rule_box()->findData(QStringLiteral("subject")));
    dialog->create_button()->click();
}

void from_a_folder_for_a_sender(MainWindow& w, Prompts& prompts, const Mails& mails, const QString&)
{
    w.app_state()->set_scope(gui::MailScope::unsorted());
    prompts.answer(QStringLiteral("お店"));
    MenuChoice menu(QStringLiteral("📁 フォルダを作成して振り分ける"));
    list_context_menu(w, row_of(w, mails.newcomer));
}

void from_a_settings_import(MainWindow& w, Prompts& prompts, const Mails&, const QString& files)
{
    const QString path = files + QStringLiteral("/settings.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"version": 1, "whitelist": [{"address": "friend@home.example"}]})");
    file.close();
    prompts.answer(path);
    prompts.answer(QStringLiteral("yes")); // keep the data there is, and re-sort
    menu_entry(w.menuBar(),
               {QStringLiteral("設定"), QStringLiteral("インポート"), QStringLiteral("一括インポート...")})
        ->trigger();
}

} // namespace

class ManualFilingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }
    void mail_filed_by_hand_stays_through_every_resort_data();
    void mail_filed_by_hand_stays_through_every_resort();

private:
    std::unique_ptr<DataDir> m_data;
    QTemporaryDir m_files;
};

void ManualFilingTest::mail_filed_by_hand_stays_through_every_resort_data()
{
    QTest::addColumn<Move>("move");
    QTest::addColumn<Resort>("resort");
    const std::pair<const char*, Move> moves[] = {
        {"menu into a folder", by_menu_into_a_folder},
        {"menu to unsorted", by_menu_to_unsorted},
        {"drag onto a folder", by_drag_onto_a_folder},
    };
    const std::pair<const char*, Resort> resorts[] = {
        {"振り分け実行", from_the_toolbar},          {"rules page", from_the_rules_page},
        {"search dialog", from_the_search_dialog},   {"folder for a sender", from_a_folder_for_a_sender},
        {"settings import", from_a_settings_import},
    };
    for (const auto& [move_name, move] : moves) {
        for (const auto& [resort_name, resort] : resorts)
            QTest::addRow("%s, then %s", move_name, resort_name) << move << resort;
    }
}

void ManualFilingTest::mail_filed_by_hand_stays_through_every_resort()
{
    QFETCH(Move, move);
    QFETCH(Resort, resort);
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    Mails mails;
    mails.work = store::create_folder(QStringLiteral("仕事"));
    mails.hobby = store::create_folder(QStringLiteral("趣味"));
    store::add_sender_to_folder(BOSS, QString(), mails.work);
    mails.filed =
        add_mail(account, QStringLiteral("1"), BOSS, QString(), QStringLiteral("見積のご依頼"),
                 QStringLiteral("2024-05-10T09:00:00+09:00"), QStringLiteral("本文"), false, mails.work);
    mails.stray =
        add_mail(account, QStringLiteral("2"), BOSS, QString(), QStringLiteral("ご挨拶"),
                 QStringLiteral("2024-05-09T09:00:00+09:00"), QStringLiteral("本文"), false, mails.hobby);
    mails.newcomer = add_mail(account, QStringLiteral("3"), QStringLiteral("news@shop.example"), QString(),
                              QStringLiteral("セール"), QStringLiteral("2024-05-11T09:00:00+09:00"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Prompts prompts;
    QSignalSpy finished(&w.app_state()->reroute_runner(), &gui::RerouteRunner::finished);

    const std::optional<qint64> filed_into = move(w, mails);
    QCOMPARE(store::get_mail(mails.filed)->folder_id, filed_into);
    resort(w, prompts, mails, m_files.path());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toString(), QString()); // no failure

    QCOMPARE(store::get_mail(mails.filed)->folder_id, filed_into);
    QCOMPARE(store::get_mail(mails.stray)->folder_id, std::optional<qint64>(mails.work)); // it did run
}

QTEST_MAIN(ManualFilingTest)
#include "manual_filing_test.moc"
