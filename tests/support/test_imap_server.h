#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <optional>

namespace test_support {

// The throwaway Dovecot that scripts/with-test-session starts (tests/support/dovecot/start-dovecot),
// described by the TSUGUMI_TEST_IMAP_* environment.
struct TestImapServer
{
    QString host;            // 127.0.0.1: the client counts as local, plain login allowed
    QString starttls_host;   // 127.0.0.2: the plain port announces STARTTLS and LOGINDISABLED
    QString wrong_name_host; // 127.0.0.3: reachable, but not named by the certificate
    quint16 tls_port = 0;
    quint16 plain_port = 0;
    QString ca_file;
    QString config;
    QString user;
    QString password;
    QString user2; // a password holding '"', '\\' and a space
    QString password2;
    QString user3; // the fetch-worker tests' own mailbox
    QString password3;
    QString user4; // the command-line tests' own mailbox
    QString password4;
    QString user5; // a password with a leading and a trailing space besides '"' and '\\'
    QString password5;
    QString user6; // the first-use window tests' own mailbox and keyring entry
    QString password6;
    QString user7; // a Japanese password
    QString password7;
    QString oauth_url; // the test OAuth 2.0 provider (tests/support/oauth), "https://127.0.0.1:port"
    // Sign in with the provider's access tokens alone (XOAUTH2, OAUTHBEARER): the core tests', the fetch
    // worker's and the command line's own, as their keyring entries must not meet.
    QString oauth_user;
    QString oauth_user2;
    QString oauth_user3;
    QString mail_dir; // the users' homes, each with its Maildir

    QList<QSslCertificate> ca_certificates() const;
    // Adds the server's test CA to this process's default TLS configuration, so that connections made
    // the way the program makes them trust the server (the system's store is left alone).
    void trust_ca_for_this_process() const;
    // Puts one message into the user's mailbox with doveadm; fails the test when that fails.
    void deliver(const QString& to_user, const QByteArray& message, const QString& mailbox = "INBOX") const;
    // Writes the message straight into the user's maildir with `internal_date` as its file's modification
    // time, which Dovecot takes as the message's INTERNALDATE. The mailbox must exist (deliver() once).
    void deliver_dated(const QString& to_user, const QByteArray& message,
                       const QDateTime& internal_date) const;
    // Expunges one message with doveadm, as another mail program would.
    void expunge(const QString& of_user, const QString& uid) const;
    // Adds (or with add = false removes) a keyword of one INBOX message with doveadm, as another mail
    // program would.
    void set_keyword(const QString& of_user, const QString& uid, const QString& keyword,
                     bool add = true) const;
    // UID and flags of the messages of the mailbox (INBOX unless given) whose Subject contains `marker`,
    // as doveadm lists them, to compare before and after. Tests share the mailboxes and run at the same
    // time, so each compares the messages it marked.
    QByteArray mailbox_state_of_subject(const QString& of_user, const QString& marker,
                                        const QString& mailbox = QStringLiteral("INBOX")) const;
};

// The server, or nothing when the environment does not describe one.
std::optional<TestImapServer> test_imap_server();

} // namespace test_support

// Skips the test when no test IMAP server runs (tests outside scripts/with-test-session).
#define SKIP_WITHOUT_TEST_IMAP_SERVER()                                                                      \
    do {                                                                                                     \
        if (!test_support::test_imap_server())                                                               \
            GTEST_SKIP() << "no test IMAP server (TSUGUMI_TEST_IMAP_* unset)";                               \
    } while (0)
