// A dismissed sender taken back, against the throwaway Dovecot of scripts/with-test-session: a real
// fetch lists the sender, 今後表示しない hides it from the next fetch too, 元に戻す puts it back as it
// was, and a permit then brings every mail of the sender at the next fetch; the server stays unchanged.
#include "gui/pages/dismissed_senders_section.h"
#include "gui_fixture.h"
#include "store/accounts.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <QTest>

using namespace gui_test;

namespace {

// Takes one sender through the whole path in a real MainWindow: mails are delivered to the server,
// fetched, dismissed, restored and at last permitted, with the page, the local database and the
// mailbox checked along the way. The order matters, because each step relies on the counts left by
// the one before. The server connection is looked up once for the run, while the local data is new
// for each test. Rows are looked up again after each click, as the pointers lead into the page's
// own list, which the clicks change.
const gui::PendingPage::Row* row_of(const gui::PendingPage& page, const QString& address)
{
    for (const gui::PendingPage::Row& row : page.rows()) {
        if (row.address == address)
            return &row;
    }
    return nullptr;
}

// COUNT(*) without grouping gives exactly one result row even when nothing matches, so a single
// step is enough and an unknown sender reads as 0.
qint64 stored_from(const QString& address)
{
    store::Connection& db = store::get_connection();
    store::Statement query(db, "SELECT COUNT(*) FROM received_mails WHERE sender_address = ?1");
    query.bind(1, address);
    query.step();
    return query.int64(0);
}

} // namespace

class DismissedSendersDovecotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { m_data = std::make_unique<DataDir>(); }
    void cleanup() { m_data.reset(); }

    void a_dismissed_sender_is_restored_and_then_permitted();

private:
    std::unique_ptr<DataDir> m_data;
    // Empty when no test server is configured, in which case the test skips itself.
    std::optional<test_support::TestImapServer> m_server;
};

// Runs once, ahead of the tests, so the server's CA is trusted before the first TLS connection is
// made.
void DismissedSendersDovecotTest::initTestCase()
{
    m_server = test_support::test_imap_server();
    if (m_server)
        m_server->trust_ca_for_this_process();
}

void DismissedSendersDovecotTest::a_dismissed_sender_is_restored_and_then_permitted()
{
    if (!m_server)
        QSKIP("no test IMAP server (TSUGUMI_TEST_IMAP_* unset)");
    const test_support::TestImapServer& server = *m_server;
    // The run id goes into both the address and the subject, which keeps this run's mails apart
    // from others in the same mailbox.
    const QString run = test_support::new_run_id();
    const QString sender = QStringLiteral("stranger-%1@else.example").arg(run);
    // The number fills every %3, so mail 2 is sent at 10:02 and ends in 2 in both subject and
    // body. The minute is written as 0%3, so n has to be a single digit.
    const auto deliver = [&](int n) {
        server.deliver(server.user,
                       QStringLiteral("From: 見知らぬ人 <%1>\r\nSubject: お知らせ %2 %3\r\n"
                                      "Date: Mon, 1 Jan 2024 10:0%3:00 +0900\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n\r\n本文 %3\r\n")
                           .arg(sender, run)
                           .arg(n)
                           .toUtf8());
    };
    deliver(1);
    deliver(2);
    // The account is stored before the window is built, so the window has it from the start.
    store::save_account(server.user, server.password, server.host, server.tls_port, true);
    MainWindow w;
    // The click only starts the fetch; the wait keeps the event loop running until the controller
    // is done, for at most 60 seconds.
    const auto fetch = [&] {
        QTest::mouseClick(w.fetch_bar()->fetch_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.fetch_controller()->is_running(), 60000);
    };
    fetch();
    w.show_page(gui::Page::Pending);
    gui::PendingPage* page = w.pending_page();
    QVERIFY(row_of(*page, sender) != nullptr);
    QCOMPARE(row_of(*page, sender)->count->text(), QStringLiteral("2"));
    row_of(*page, sender)->dismiss->click();
    QVERIFY(row_of(*page, sender) == nullptr);

    // The next mail of a dismissed sender neither lists it again nor counts.
    deliver(3);
    fetch();
    w.show_page(gui::Page::Pending);
    QVERIFY(row_of(*page, sender) == nullptr);
    const gui::DismissedSendersSection::Row* dismissed = nullptr;
    for (const gui::DismissedSendersSection::Row& row : page->dismissed_section()->rows()) {
        if (row.address == sender)
            dismissed = &row;
    }
    QVERIFY(dismissed != nullptr);
    // Three mails have been delivered by now, but the count stays at the 2 seen before the
    // dismissal.
    QCOMPARE(dismissed->count->text(), QStringLiteral("2"));

    dismissed->restore->click();
    QVERIFY(row_of(*page, sender) != nullptr);
    QCOMPARE(row_of(*page, sender)->count->text(), QStringLiteral("2"));
    // Restoring only lists the sender again; no mail is stored before a permit.
    QCOMPARE(stored_from(sender), 0);

    // Taken after the last delivery, so that a difference later could come only from the permit
    // and its fetch.
    const QByteArray before = server.mailbox_state_of_subject(server.user, run);
    row_of(*page, sender)->permit->click();
    fetch();
    // The three are the two counted mails and the one that arrived while the sender was dismissed.
    QCOMPARE(stored_from(sender), 3);
    QVERIFY(row_of(*page, sender) == nullptr);
    // Read-only: this run's messages on the server are as they were.
    QCOMPARE(server.mailbox_state_of_subject(server.user, run), before);
}

QTEST_MAIN(DismissedSendersDovecotTest)
#include "dismissed_senders_dovecot_test.moc"
