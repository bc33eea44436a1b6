/*
 * Reads the description of a running Dovecot from the environment and changes or inspects its
 * mailboxes from outside the program under test. test_imap_server() builds the value that the
 * other methods work from: most of them run doveadm against its config file and wait for it to
 * end, while deliver_dated() writes into the maildir itself. Failures are reported through
 * GoogleTest rather than returned, so these methods have to be called from a running test.
 */
#include "support/test_imap_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

} // namespace

std::optional<TestImapServer> test_imap_server()
{
    TestImapServer server;
    server.host = env("TSUGUMI_TEST_IMAP_HOST");
    server.starttls_host = env("TSUGUMI_TEST_IMAP_STARTTLS_HOST");
    server.wrong_name_host = env("TSUGUMI_TEST_IMAP_WRONG_NAME_HOST");
    // An unset or non-numeric port reads as 0, which the check below takes as no server. The cast
    // keeps the low 16 bits, so 65536 would also become 0.
    server.tls_port = static_cast<quint16>(env("TSUGUMI_TEST_IMAP_TLS_PORT").toUInt());
    server.plain_port = static_cast<quint16>(env("TSUGUMI_TEST_IMAP_PLAIN_PORT").toUInt());
    server.ca_file = env("TSUGUMI_TEST_IMAP_CA_FILE");
    server.config = env("TSUGUMI_TEST_IMAP_CONFIG");
    server.user = env("TSUGUMI_TEST_IMAP_USER");
    server.password = env("TSUGUMI_TEST_IMAP_PASSWORD");
    server.user2 = env("TSUGUMI_TEST_IMAP_USER2");
    server.password2 = env("TSUGUMI_TEST_IMAP_PASSWORD2");
    server.user3 = env("TSUGUMI_TEST_IMAP_USER3");
    server.password3 = env("TSUGUMI_TEST_IMAP_PASSWORD3");
    server.user4 = env("TSUGUMI_TEST_IMAP_USER4");
    server.password4 = env("TSUGUMI_TEST_IMAP_PASSWORD4");
    server.user5 = env("TSUGUMI_TEST_IMAP_USER5");
    server.password5 = env("TSUGUMI_TEST_IMAP_PASSWORD5");
    server.user6 = env("TSUGUMI_TEST_IMAP_USER6");
    server.password6 = env("TSUGUMI_TEST_IMAP_PASSWORD6");
    server.user7 = env("TSUGUMI_TEST_IMAP_USER7");
    server.password7 = env("TSUGUMI_TEST_IMAP_PASSWORD7");
    server.oauth_url = env("TSUGUMI_TEST_OAUTH_URL");
    server.oauth_user = env("TSUGUMI_TEST_OAUTH_USER");
    server.oauth_user2 = env("TSUGUMI_TEST_OAUTH_USER2");
    server.oauth_user3 = env("TSUGUMI_TEST_OAUTH_USER3");
    server.mail_dir = env("TSUGUMI_TEST_IMAP_MAIL_DIR");
    // These four values decide whether a server counts as described. Every other field may still
    // be empty in the returned value, so code that needs one of them has to check it, as
    // test_oauth() does for the OAuth fields.
    if (server.host.isEmpty() || server.tls_port == 0 || server.plain_port == 0 || server.ca_file.isEmpty())
        return std::nullopt;
    return server;
}

QList<QSslCertificate> TestImapServer::ca_certificates() const
{
    return QSslCertificate::fromPath(ca_file);
}

void TestImapServer::trust_ca_for_this_process() const
{
    // Starting from the current default keeps certificates that were added earlier. Configurations
    // already copied from the old default don't change, so call this before making the connections
    // that need it.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(ca_certificates());
    QSslConfiguration::setDefaultConfiguration(tls);
}

void TestImapServer::deliver(const QString& to_user, const QByteArray& message, const QString& mailbox) const
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"), {QStringLiteral("-c"), config, QStringLiteral("save"),
                                              QStringLiteral("-u"), to_user, QStringLiteral("-m"), mailbox});
    // A failed ASSERT returns from this method alone. The calling test goes on, with the failure
    // recorded, unless it checks for a fatal failure itself.
    ASSERT_TRUE(doveadm.waitForStarted(10000));
    doveadm.write(message);
    // doveadm save reads the message from standard input until it ends. Without the close it would
    // keep waiting for more, and the wait below would run into its 30 seconds.
    doveadm.closeWriteChannel();
    ASSERT_TRUE(doveadm.waitForFinished(30000));
    ASSERT_EQ(doveadm.exitCode(), 0) << doveadm.readAllStandardError().toStdString();
}

void TestImapServer::deliver_dated(const QString& to_user, const QByteArray& message,
                                   const QDateTime& internal_date) const
{
    const QString maildir = mail_dir + '/' + to_user + QStringLiteral("/Maildir");
    // The owner of new/ is copied to the message file further down. The same call also proves that
    // the maildir exists, since nothing here creates it.
    struct stat owner = {};
    ASSERT_EQ(::stat(QFile::encodeName(maildir + QStringLiteral("/new")).constData(), &owner), 0)
        << "no maildir yet: " << maildir.toStdString();
    // Written in tmp/ and moved into new/, as a delivery agent does, owned like the rest of the mail.
    static std::atomic<int> serial{0};
    // The name starts with the internal date in seconds. The current milliseconds, a counter and
    // the process ID keep it unique among threads and among test programs running at once, even
    // for equal dates: the first message might be 1700000000.M1750000000123Q1P42.tsugumi-test.
    const QString name = QStringLiteral("%1.M%2Q%3P%4.tsugumi-test")
                             .arg(internal_date.toSecsSinceEpoch())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++serial)
                             .arg(QCoreApplication::applicationPid());
    const QString temporary = maildir + QStringLiteral("/tmp/") + name;
    {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << temporary.toStdString();
        ASSERT_EQ(file.write(message), message.size());
        ASSERT_TRUE(file.flush()); // a later write would set the time anew
        ASSERT_TRUE(file.setFileTime(internal_date, QFileDevice::FileModificationTime));
    }
    const QByteArray path = QFile::encodeName(temporary);
    // The owner is set while the file is still in tmp/, so the server never meets a message in
    // new/ that it can't read. Giving a file to another user needs the privilege to do so.
    ASSERT_EQ(::chown(path.constData(), owner.st_uid, owner.st_gid), 0);
    // The rename makes the message visible in one step, with its content, time and owner complete.
    // It doesn't replace an existing file: a name clash fails the test.
    ASSERT_TRUE(QFile::rename(temporary, maildir + QStringLiteral("/new/") + name));
}

void TestImapServer::expunge(const QString& of_user, const QString& uid) const
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"),
                  {QStringLiteral("-c"), config, QStringLiteral("expunge"), QStringLiteral("-u"), of_user,
                   QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("uid"), uid});
    // This also returns false when doveadm could not be started, so no separate check for the
    // start is needed.
    ASSERT_TRUE(doveadm.waitForFinished(30000));
    ASSERT_EQ(doveadm.exitCode(), 0) << doveadm.readAllStandardError().toStdString();
}

void TestImapServer::set_keyword(const QString& of_user, const QString& uid, const QString& keyword,
                                 bool add) const
{
    QProcess doveadm;
    // The user's INBOX is always the one searched, and the same command line serves both
    // directions: just the word add or remove differs.
    doveadm.start(QStringLiteral("doveadm"),
                  {QStringLiteral("-c"), config, QStringLiteral("flags"),
                   add ? QStringLiteral("add") : QStringLiteral("remove"), QStringLiteral("-u"), of_user,
                   keyword, QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("uid"), uid});
    ASSERT_TRUE(doveadm.waitForFinished(30000));
    ASSERT_EQ(doveadm.exitCode(), 0) << doveadm.readAllStandardError().toStdString();
}

namespace {

// Returns a value, so the ASSERT macros, which need a void function, can't be used here. A failure
// is recorded with ADD_FAILURE and the result is empty.
QByteArray doveadm_fetch(const QString& config, const QString& of_user, const QStringList& query)
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"),
                  QStringList{QStringLiteral("-c"), config, QStringLiteral("fetch"), QStringLiteral("-u"),
                              of_user, QStringLiteral("uid flags")} +
                      query);
    // The exit code is looked at only once the process has ended in time; before that it would
    // mean nothing.
    if (!doveadm.waitForFinished(30000) || doveadm.exitCode() != 0) {
        ADD_FAILURE() << "doveadm fetch failed: " << doveadm.readAllStandardError().toStdString();
        return {};
    }
    return doveadm.readAllStandardOutput();
}

} // namespace

QByteArray TestImapServer::mailbox_state_of_subject(const QString& of_user, const QString& marker,
                                                    const QString& mailbox) const
{
    // A marker that matches no message is no failure in itself, so compare with a state known to
    // hold the message before relying on equality.
    return doveadm_fetch(
        config, of_user,
        {QStringLiteral("mailbox"), mailbox, QStringLiteral("header"), QStringLiteral("subject"), marker});
}

} // namespace test_support
