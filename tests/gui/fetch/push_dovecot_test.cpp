// Push against the throwaway Dovecot: the window started as at login fetches once, then idles; a message
// delivered while it idles is stored and announced within seconds, its stranger waits on the pending
// list, and the server's messages are as they were (flags and \Recent), IDLE running under EXAMINE.
#include "fetch_fixture.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace gui_test;

class PushDovecotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void mail_delivered_while_idling_is_stored_and_announced_within_seconds();

private:
    std::unique_ptr<DataDir> m_data;
    std::optional<test_support::TestImapServer> m_server;
};

void PushDovecotTest::initTestCase()
{
    m_server = test_support::test_imap_server();
    if (m_server)
        m_server->trust_ca_for_this_process();
}

void PushDovecotTest::mail_delivered_while_idling_is_stored_and_announced_within_seconds()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    const test_support::TestImapServer& server = *m_server;
    const QString run = test_support::new_run_id();
    const QString boss = QStringLiteral("boss-%1@corp.example").arg(run);
    const QString stranger = QStringLiteral("stranger-%1@else.example").arg(run);
    const auto mail = [&](const QString& from, const QString& subject) {
        return QStringLiteral("From: %1\r\nSubject: %2 %3\r\nDate: Mon, 1 Jan 2024 10:00:00 +0900\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n本文 %3\r\n")
            .arg(from, subject, run)
            .toUtf8();
    };
    // Mail of before the start: the start's fetch reads it, not a timer a whole interval later.
    server.deliver(server.user, mail(boss, QStringLiteral("起動前")));
    const qint64 account =
        store::save_account(server.user, server.password, server.host, server.tls_port, true);
    store::add_whitelist(boss);
    MainWindow w;
    gui::FetchController& controller = *w.fetch_controller();
    QElapsedTimer clock;
    qint64 announced_at = -1;
    connect(&controller, &gui::FetchController::new_mail, &w, [&] {
        if (clock.isValid() && announced_at < 0)
            announced_at = clock.elapsed();
    });
    const auto stored = [&](const QString& subject) {
        for (const store::MailRow& row : store::get_mails())
            if (row.subject == QStringLiteral("%1 %2").arg(subject, run))
                return true;
        return false;
    };
    w.show_at_startup(false);
    QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("起動前")), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(controller.push_status(account).state, fetch::PushState::Active, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.is_running(), 60000);

    const auto waiting = [&] {
        for (const store::PendingSender& pending : store::get_pending_senders())
            if (pending.sender_address == stranger)
                return true;
        return false;
    };
    // A stranger's mail while idling: its sender waits for a decision.
    server.deliver(server.user, mail(stranger, QStringLiteral("広告")));
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.is_running(), 60000);

    // A permitted sender's mail while idling: stored and announced (the toast) within seconds.
    server.deliver(server.user, mail(boss, QStringLiteral("到着")));
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("到着")), 30000);
    const qint64 stored_after = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(announced_at >= 0, 30000);
    qInfo().noquote() << QStringLiteral("delivery to stored: %1 ms, to the toast: %2 ms")
                             .arg(stored_after)
                             .arg(announced_at);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.is_running(), 60000);
    const QByteArray delivered = server.mailbox_state_of_subject(server.user, run);
    // Nothing of this run was marked read, and the new messages are still \Recent for the next client
    // that selects the mailbox.
    QVERIFY2(!delivered.contains("\\Seen"), delivered.constData());
    QCOMPARE(delivered.count("\\Recent"), 3);
    QCOMPARE(controller.push_status(account).state, fetch::PushState::Active);
    w.fetch_bar()->update_next_fetch();
    QVERIFY2(w.fetch_bar()->status_pill()->text().endsWith(QStringLiteral("プッシュ受信中")),
             qPrintable(w.fetch_bar()->status_pill()->text()));
    // Read-only: flags and \Recent of this run's messages as they were, after more time idling.
    QTest::qWait(1000);
    QCOMPARE(server.mailbox_state_of_subject(server.user, run), delivered);
}

QTEST_MAIN(PushDovecotTest)
#include "push_dovecot_test.moc"
