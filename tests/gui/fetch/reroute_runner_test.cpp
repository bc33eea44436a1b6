// The one re-sort runner: a request while a run goes is served by one more run after it (the running
// one may have read the rules before the change), each requester hears the end of its own run after
// finished, and a requester that is gone hears nothing.
#include "gui/fetch/reroute_runner.h"
#include "gui_fixture.h"
#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace gui_test;

class RerouteRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }
    void a_request_during_a_run_gets_a_run_of_its_own();
    void a_failed_run_tells_its_requester();

private:
    std::unique_ptr<DataDir> m_data;
};

void RerouteRunnerTest::a_request_during_a_run_gets_a_run_of_its_own()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    const qint64 mail = add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
                                 QStringLiteral("件名"));
    gui::RerouteRunner runner;
    QSignalSpy started(&runner, &gui::RerouteRunner::started);
    QSignalSpy finished(&runner, &gui::RerouteRunner::finished);
    QStringList heard; // who heard the end of a run, and how many runs had finished by then
    const auto note = [&](const QString& who) {
        return [&heard, &finished, who](int, const QString&) {
            heard.append(QStringLiteral("%1 after %2").arg(who).arg(finished.count()));
        };
    };

    store::Connection lock(store::db_path());
    lock.exec("BEGIN EXCLUSIVE"); // the first run waits for the store
    runner.request(&runner, note(QStringLiteral("first")));
    QVERIFY(runner.is_running());
    QVERIFY(!runner.start()); // a plain start is refused while one runs
    // The rule that the running run may have missed; its requester waits for the next run.
    lock.exec("COMMIT");
    const qint64 folder = store::create_folder(QStringLiteral("上司"));
    store::add_sender_to_folder(QStringLiteral("boss@corp.example"), QString(), folder);
    runner.request(&runner, note(QStringLiteral("second")));
    {
        auto gone = std::make_unique<QObject>();
        runner.request(gone.get(), note(QStringLiteral("gone")));
    }

    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(!runner.is_running());
    QCOMPARE(started.count(), 2);
    QCOMPARE(heard, (QStringList{QStringLiteral("first after 1"), QStringLiteral("second after 2")}));
    QCOMPARE(store::get_mail(mail)->folder_id, std::optional<qint64>(folder));
}

void RerouteRunnerTest::a_failed_run_tells_its_requester()
{
    const qint64 account = add_account(QStringLiteral("me@example.jp"));
    add_mail(account, QStringLiteral("1"), QStringLiteral("boss@corp.example"), QString(),
             QStringLiteral("件名"));
    store::get_connection().exec("DROP TABLE whitelist"); // read by the re-sort
    gui::RerouteRunner runner;
    QString error;
    bool called = false;
    runner.request(&runner, [&](int, const QString& text) {
        called = true;
        error = text;
    });
    QTRY_VERIFY(called);
    QVERIFY2(!error.isEmpty(), "the failure's text reaches the requester");
    QVERIFY(runner.start()); // the runner takes the next run
    QTRY_VERIFY(!runner.is_running());
}

QTEST_MAIN(RerouteRunnerTest)
#include "reroute_runner_test.moc"
