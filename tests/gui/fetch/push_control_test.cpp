// The window's fetch control with push: announcements of new mail during a fetch become one fetch after
// it, a fetch that push started leaves the timer alone, the timer fetches only the accounts push does
// not serve, and the pill and the account cards say which is which. Scripted workers; the push
// connection goes to the scripted server.
#include "fetch/push_setting.h"
#include "fetch_fixture.h"
#include "gui/common/ui_prompts.h"
#include "gui/pages/account_card.h"
#include "gui/pages/accounts_page.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/permissions.h"
#include "support/fake_imap_server.h"

#include <QLabel>
#include <QTcpServer>
#include <QTest>

using namespace gui_test;

namespace {

// One row of the first test. The scripted worker turns begun into progress signals on its own
// thread, then stays in its run while the test replays announced as mail_arrived on the push
// object; comparing the two lists gives the accounts that need a second fetch.
struct Announcements
{
    QStringList begun;     // the accounts the running fetch has begun
    QStringList announced; // announcements of new mail while it runs, in order
};

} // namespace

// Lets QtTest carry the struct in a QVariant, as addColumn and QFETCH need. It specializes a
// template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Announcements)

class PushControlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init and cleanup around each data row too, so accounts saved by one row go into
    // a DataDir that the next row does not share.
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void announcements_during_a_fetch_become_one_fetch_after_it_data();
    void announcements_during_a_fetch_become_one_fetch_after_it();
    void a_push_fetch_leaves_the_timer_alone();
    void the_start_fetches_once_and_a_hidden_start_again_when_first_shown_data();
    void the_start_fetches_once_and_a_hidden_start_again_when_first_shown();
    void the_timer_fetches_only_the_accounts_push_does_not_serve();

private:
    std::unique_ptr<DataDir> m_data;
};

void PushControlTest::announcements_during_a_fetch_become_one_fetch_after_it_data()
{
    QTest::addColumn<Announcements>("run");
    QTest::addColumn<QStringList>("fetched_after");
    // A hundred EXISTS of one account are one fetch; an account the run has not reached yet is read
    // by the run itself.
    QStringList storm;
    for (int i = 0; i < 100; ++i)
        storm << QStringLiteral("a@example.jp");
    // 101 announcements: the hundred for a, already begun, fold into one entry, and the one for b
    // adds none because b is not in begun.
    QTest::newRow("storm of one account, the other still ahead")
        << Announcements{{"a@example.jp"}, storm + QStringList{"b@example.jp"}}
        << QStringList{"a@example.jp"};
    // Announced in the reverse of the begun order, so the row also pins the order of the second
    // fetch: b, a as announced, not a, b as begun.
    QTest::newRow("both begun") << Announcements{{"a@example.jp", "b@example.jp"},
                                                 {"b@example.jp", "a@example.jp"}}
                                << QStringList{"b@example.jp", "a@example.jp"};
    QTest::newRow("nothing announced") << Announcements{{"a@example.jp"}, {}} << QStringList{};
}

void PushControlTest::announcements_during_a_fetch_become_one_fetch_after_it()
{
    QFETCH(Announcements, run);
    QFETCH(QStringList, fetched_after);
    const qint64 a = add_account(QStringLiteral("a@example.jp"));
    const qint64 b = add_account(QStringLiteral("b@example.jp"));
    // Every address but a's maps to b, so a row that names a third account would silently be
    // counted as b.
    const auto id_of = [&](const QString& email) { return email == QLatin1String("a@example.jp") ? a : b; };
    store::add_whitelist(QStringLiteral("@corp.example"));
    MainWindow w;
    // run is captured by reference and read on the worker's thread, so it must stay unchanged
    // until that worker has ended.
    ScriptedWorkers workers([&run](ScriptedFetch& worker) {
        // The total is 2 for the two accounts; with only a begun the worker reports 1 of 2 and b
        // is still ahead.
        for (int i = 0; i < run.begun.size(); ++i)
            Q_EMIT worker.progress(run.begun[i], i + 1, 2);
        // Keeps the run open so that the announcements below fall inside it.
        worker.wait_for_stop_or_release();
        Q_EMIT worker.new_mails(0);
    });
    gui::FetchController& controller = *w.fetch_controller();
    controller.fetch(std::nullopt);
    QCOMPARE(workers.count(), 1);
    // Signals from the worker's thread are queued and need the event loop. Announced any earlier,
    // a begun account could still look unreached.
    QTest::qWait(100); // the worker's progress reaches the controller
    for (const QString& email : run.announced)
        Q_EMIT controller.push().mail_arrived(id_of(email));
    QCOMPARE(workers.count(), 1);

    // Each worker copies the script when it is made, so the held one keeps its own. The swap must
    // come before the release, or the follow-up worker would get the waiting script and never end
    // by itself.
    workers.set_script([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
    workers.last()->released.store(true);
    QTRY_VERIFY(!controller.is_running());
    // The controller may be idle for a moment between the two runs. The pause gives a follow-up
    // time to start, and the second check waits for its end.
    QTest::qWait(100);
    QTRY_VERIFY(!controller.is_running());
    if (fetched_after.isEmpty()) {
        QCOMPARE(workers.count(), 1);
        return;
    }
    QCOMPARE(workers.count(), 2);
    QList<qint64> expected;
    for (const QString& email : fetched_after)
        expected << id_of(email);
    // The lists are compared in order, and the optional must hold a value: nullopt would be a
    // fetch of all accounts.
    QCOMPARE(workers.ids(1), std::optional<QList<qint64>>(expected));
}

void PushControlTest::a_push_fetch_leaves_the_timer_alone()
{
    const qint64 a = add_account(QStringLiteral("a@example.jp"));
    store::add_whitelist(QStringLiteral("@corp.example"));
    MainWindow w;
    ScriptedWorkers workers([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
    gui::FetchController& controller = *w.fetch_controller();
    // Five minutes ahead, so the planned time cannot come due while the test runs.
    const QDateTime planned = QDateTime::currentDateTime().addSecs(300);
    controller.set_next_fetch_at(planned);
    Q_EMIT controller.push().mail_arrived(a);
    // No event loop runs in between: an announcement to an idle controller has to make its worker
    // at once.
    QCOMPARE(workers.count(), 1);
    QCOMPARE(workers.ids(0), std::optional<QList<qint64>>(QList<qint64>{a}));
    QTRY_VERIFY(!controller.is_running());
    QCOMPARE(controller.next_fetch_at(), std::optional<QDateTime>(planned));
}

void PushControlTest::the_start_fetches_once_and_a_hidden_start_again_when_first_shown_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("accounts");
    // Both counts are running totals: the hidden row's 2 is the fetch at start plus one when the
    // window first shows.
    QTest::addColumn<int>("at_start");
    QTest::addColumn<int>("after_showing");
    QTest::newRow("plain start") << false << true << 1 << 1;
    QTest::newRow("--hidden in the tray") << true << true << 1 << 2;
    // No account: nothing to fetch, and no "アカウント未設定" box at start.
    QTest::newRow("no account") << true << false << 0 << 0;
}

void PushControlTest::the_start_fetches_once_and_a_hidden_start_again_when_first_shown()
{
    QFETCH(bool, hidden);
    QFETCH(bool, accounts);
    QFETCH(int, at_start);
    QFETCH(int, after_showing);
    if (accounts) {
        // Push off: this test is about the fetches, not the connections.
        const qint64 id = add_account(QStringLiteral("a@example.jp"));
        fetch::set_push_enabled(id, false);
    }
    store::add_whitelist(QStringLiteral("@corp.example"));
    // Reports a tray whatever desktop the test runs on, so the hidden row does not depend on it.
    TrayProbe tray([] { return true; });
    QStringList boxes;
    gui::set_prompt_handler([&](const gui::Prompt& prompt) -> std::optional<QString> {
        boxes << prompt.title;
        return std::nullopt;
    });
    MainWindow w;
    ScriptedWorkers workers([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
    w.show_at_startup(hidden);
    QCOMPARE(workers.count(), at_start);
    QTRY_VERIFY(!w.fetch_controller()->is_running());
    // In the other rows the window is already visible, and toggling would hide it.
    if (hidden)
        w.toggle_window();
    QVERIFY(w.isVisible());
    QCOMPARE(workers.count(), after_showing);
    QTRY_VERIFY(!w.fetch_controller()->is_running());
    // Shown once more: no further fetch.
    w.toggle_window();
    w.toggle_window();
    QCOMPARE(workers.count(), after_showing);
    gui::set_prompt_handler({});
    QCOMPARE(boxes, QStringList());
}

void PushControlTest::the_timer_fetches_only_the_accounts_push_does_not_serve()
{
    test_support::FakeImapServer server({
        "S: * OK [CAPABILITY IMAP4rev1 IDLE] ready",
        "C: A0001 LOGIN \"push@example.jp\" \"pw\"",
        "S: A0001 OK Logged in",
        "C: A0002 EXAMINE \"INBOX\"",
        "S: * 0 EXISTS",
        "S: A0002 OK [READ-ONLY] done",
        "C: A0003 IDLE",
        "S: + idling",
        "C: DONE",
        "C: A0004 LOGOUT",
    });
    quint16 closed_port = 0;
    {
        // Listening without a port number picks a free one; the probe closes at the end of the
        // block, so connecting to that port is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closed_port = probe.serverPort();
    }
    const qint64 pushing = store::save_account(QStringLiteral("push@example.jp"), QStringLiteral("pw"),
                                               QStringLiteral("127.0.0.1"), server.port(), false);
    const qint64 away = store::save_account(QStringLiteral("away@example.jp"), QStringLiteral("pw"),
                                            QStringLiteral("127.0.0.1"), closed_port, false);
    store::add_whitelist(QStringLiteral("@corp.example"));
    {
        MainWindow w;
        ScriptedWorkers workers([](ScriptedFetch& worker) { Q_EMIT worker.new_mails(0); });
        gui::FetchController& controller = *w.fetch_controller();
        w.show_at_startup(false);
        // The start fetches every account once.
        QCOMPARE(workers.count(), 1);
        QVERIFY(!workers.ids(0).has_value());
        QTRY_COMPARE_WITH_TIMEOUT(controller.push_status(pushing).state, fetch::PushState::Active, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(controller.push_status(away).state, fetch::PushState::Lost, 10000);
        QTRY_VERIFY(!controller.is_running());
        // Counted afresh instead of assumed to be 1; as indexes start at 0, it is also the index
        // of the next worker.
        const int before = workers.count();

        controller.fetch(std::nullopt, true); // what the timer does
        QTRY_VERIFY(!controller.is_running());
        QCOMPARE(workers.count(), before + 1);
        QCOMPARE(workers.ids(before), std::optional<QList<qint64>>(QList<qint64>{away}));

        w.fetch_bar()->update_next_fetch();
        QVERIFY2(w.fetch_bar()->status_pill()->text().contains(QStringLiteral("プッシュ受信中 1/2")),
                 qPrintable(w.fetch_bar()->status_pill()->text()));
        QVERIFY(w.fetch_bar()->status_pill()->toolTip().contains(
            QStringLiteral("push@example.jp: プッシュ受信中")));
        gui::AccountsPage* page = w.accounts_page();
        page->refresh();
        QMap<qint64, QString> receiving;
        for (gui::AccountCard* card : page->cards())
            receiving[card->account_id()] = card->detail(QStringLiteral("受信方式"));
        // A missing card yields an empty string from value(), which fails the comparison instead
        // of crashing.
        QCOMPARE(receiving.value(pushing), QStringLiteral("プッシュ受信中"));
        QVERIFY2(receiving.value(away).startsWith(QStringLiteral("タイマー受信（接続が切れたため再接続中）")),
                 qPrintable(receiving.value(away)));
    }
    // Read after the block has destroyed the window, since the script ends with the DONE and
    // LOGOUT that finish the idling.
    QCOMPARE(server.result(), QString());
}

QTEST_MAIN(PushControlTest)
#include "push_control_test.moc"
