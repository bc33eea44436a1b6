// Runs on a session bus on which no Secret Service answers (see CMakeLists.txt). The fetch worker reads
// each account's password only when it comes to that account: a password the credential store cannot
// give fails that account with the store's message, without a login attempt with an empty password,
// and the other accounts are fetched as usual.
#include "fetch/fetch_thread.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "support/qt_print.h"
#include "support/temp_data_dir.h"
#include "support/test_imap_server.h"
#include "support/unique_names.h"

#include <gtest/gtest.h>

namespace {

qint64 insert_account(const QString& email, const QString& password, const QString& host, int port, bool ssl,
                      const QString& created_at)
{
    store::Connection& db = store::get_connection();
    store::Statement insert(db, "INSERT INTO mail_accounts (email, password, imap_host, imap_port, use_ssl,"
                                " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, email);
    insert.bind(2, password);
    insert.bind(3, host);
    insert.bind(4, port);
    insert.bind(5, ssl);
    insert.bind(6, created_at);
    insert.run();
    return db.last_insert_rowid();
}

class FetchWithoutCredentialStore : public test_support::StoreTest
{
};

TEST_F(FetchWithoutCredentialStore, an_unreadable_password_fails_only_its_account)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const test_support::TestImapServer server = *test_support::test_imap_server();
    const QString run = test_support::new_run_id();
    // The password is in the credential store, which cannot be read. Were it logged in with an empty
    // password, Dovecot would refuse it with the authentication message instead.
    const QString locked = QStringLiteral("locked-%1@example.test").arg(run);
    insert_account(locked, QStringLiteral("__keyring__"), server.host, server.tls_port, true,
                   QStringLiteral("2024-01-01T00:00:00"));
    // A row of an older database with its password in clear needs no credential store.
    insert_account(server.user3, server.password3, server.host, server.tls_port, true,
                   QStringLiteral("2024-01-02T00:00:00"));
    store::add_whitelist(QStringLiteral("boss-%1@corp.example").arg(run));
    server.deliver(
        server.user3,
        QStringLiteral("From: boss-%1@corp.example\r\nSubject: Q1 %1\r\n\r\nbody\r\n").arg(run).toUtf8());
    const QByteArray before = server.mailbox_state_of_subject(server.user3, run);

    fetch::FetchThread worker;
    worker.set_extra_ca_certificates(server.ca_certificates());
    QStringList events;
    QObject::connect(
        &worker, &fetch::FetchThread::progress, &worker,
        [&](const QString& email, int index, int total) {
            events << QStringLiteral("progress %1 %2/%3").arg(email).arg(index).arg(total);
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &fetch::FetchThread::account_error, &worker,
        [&](const QString& email, const QString& message) {
            events << QStringLiteral("error %1: %2").arg(email, message);
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &fetch::FetchThread::new_mails, &worker,
        [&](int count) { events << QStringLiteral("new_mails %1").arg(count); }, Qt::DirectConnection);
    worker.start();
    ASSERT_TRUE(worker.wait(120000));

    ASSERT_EQ(events.size(), 4) << events.join('\n').toStdString();
    EXPECT_EQ(events[0], QStringLiteral("progress %1 1/2").arg(locked));
    EXPECT_TRUE(events[1].startsWith(
        QStringLiteral("error %1: %1 のパスワードを資格情報ストアから読めません: ").arg(locked)))
        << events[1].toStdString();
    EXPECT_EQ(events.mid(2), (QStringList{QStringLiteral("progress %1 2/2").arg(server.user3),
                                          QStringLiteral("new_mails 1")}));
    EXPECT_EQ(store::get_mails().size(), 1u);
    EXPECT_EQ(server.mailbox_state_of_subject(server.user3, run), before);
}

} // namespace
