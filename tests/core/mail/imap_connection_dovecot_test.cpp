// The connection against a real Dovecot on loopback (tests/support/dovecot): certificate and host-name
// checks, STARTTLS with LOGINDISABLED, LOGIN quoting and pipelining as a real server sees them.
#include "mail/imap_connection.h"
#include "mail/receive_error.h"
#include "support/qt_print.h"
#include "support/test_imap_server.h"

#include <gtest/gtest.h>

using mail::ImapConnection;
using mail::ImapConnectionOptions;
using mail::ReceiveError;

namespace {

class DovecotConnection : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the next line, which dereferences the result and so needs a server to
        // be there.
        SKIP_WITHOUT_TEST_IMAP_SERVER();
        m_server = *test_support::test_imap_server();
        // Without a certificate the tests that trust the test CA could not be told apart from
        // those that leave it out.
        ASSERT_FALSE(m_server.ca_certificates().isEmpty()) << m_server.ca_file.toStdString();
    }

    // The SSL flag picks the port along with the mode. With trust_test_ca false the extra list
    // stays unset, which makes the server's issuer unknown to the client.
    ImapConnectionOptions options(const QString& host, bool use_ssl, bool trust_test_ca = true) const
    {
        ImapConnectionOptions o;
        o.host = host;
        o.port = use_ssl ? m_server.tls_port : m_server.plain_port;
        o.use_ssl = use_ssl;
        if (trust_test_ca)
            o.extra_ca_certificates = m_server.ca_certificates();
        o.read_timeout_ms = 10000;
        return o;
    }

    // Only ReceiveError is turned into text; another exception passes through and fails the test.
    // The fixed text for no error is not empty, so a missing failure shows up readably in the
    // comparisons.
    static QString error_of(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const ReceiveError& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }

    test_support::TestImapServer m_server;
};

TEST_F(DovecotConnection, implicit_tls_verified_with_the_test_ca)
{
    // Both names go through the host-name check, so the certificate has to cover each of them.
    for (const QString& host : {m_server.host, QStringLiteral("localhost")}) {
        ImapConnection c(options(host, true));
        c.open();
        EXPECT_TRUE(c.is_encrypted()) << host.toStdString();
        c.login(m_server.user, m_server.password);
        c.logout();
        EXPECT_FALSE(c.is_open());
    }
}

TEST_F(DovecotConnection, tls_refused_for_unknown_ca_and_wrong_host_name)
{
    // Builds the message up to the detail heading. The detail itself varies, so the checks below
    // pass an empty part, compare the beginning, and then search the whole for one telling word.
    const auto tls_text = [&](const QString& detail_part) {
        return QStringLiteral("SSL接続に失敗しました。\n・ポート番号とSSL/"
                              "TLS設定を確認してください\n（ポート %1 / SSL=ON）\n詳細: ")
                   .arg(m_server.tls_port) +
               detail_part;
    };
    ImapConnection unknown_ca(options(m_server.host, true, false));
    const QString unknown = error_of([&] { unknown_ca.open(); });
    EXPECT_TRUE(unknown.startsWith(tls_text({}))) << unknown.toStdString();
    EXPECT_TRUE(unknown.contains(QStringLiteral("issuer"), Qt::CaseInsensitive)) << unknown.toStdString();

    // The CA is trusted here, which leaves the host name as the reason for the refusal.
    ImapConnection wrong_name(options(m_server.wrong_name_host, true));
    const QString wrong = error_of([&] { wrong_name.open(); });
    EXPECT_TRUE(wrong.startsWith(tls_text({}))) << wrong.toStdString();
    EXPECT_TRUE(wrong.contains(QStringLiteral("host name"), Qt::CaseInsensitive)) << wrong.toStdString();
}

TEST_F(DovecotConnection, tls_to_the_plain_port_gives_the_tls_text)
{
    ImapConnectionOptions o = options(m_server.host, true);
    // Keeps SSL on but points it at the port that begins in plain text, so the handshake meets a
    // server not speaking TLS.
    o.port = m_server.plain_port;
    ImapConnection c(o);
    const QString text = error_of([&] { c.open(); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("SSL接続に失敗しました。"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("（ポート %1 / SSL=ON）").arg(m_server.plain_port)));
}

// The plain port seen from another address announces STARTTLS and LOGINDISABLED: the client upgrades,
// after which login is allowed.
TEST_F(DovecotConnection, starttls_upgrades_before_login)
{
    ImapConnection c(options(m_server.starttls_host, false));
    c.open();
    EXPECT_TRUE(c.is_encrypted());
    // The capabilities must be those announced after the upgrade; a list kept from before it would
    // still hold LOGINDISABLED and STARTTLS.
    EXPECT_FALSE(c.has_capability("LOGINDISABLED"));
    EXPECT_FALSE(c.has_capability("STARTTLS"));
    c.login(m_server.user, m_server.password);
    c.logout();
}

TEST_F(DovecotConnection, starttls_with_unknown_ca_fails_closed)
{
    ImapConnection c(options(m_server.starttls_host, false, false));
    const QString text = error_of([&] { c.open(); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("SSL接続に失敗しました。"))) << text.toStdString();
    // The text names the configured setting, which is off even though the failure came from the
    // STARTTLS upgrade. The connection must end closed and not carry on unencrypted.
    EXPECT_TRUE(text.contains(QStringLiteral("SSL=OFF")));
    EXPECT_FALSE(c.is_open());
}

TEST_F(DovecotConnection, login_with_quoted_password_and_refusal)
{
    ImapConnection quoted(options(m_server.host, true));
    quoted.open();
    quoted.login(m_server.user2, m_server.password2); // holds '"', '\\' and a space
    EXPECT_TRUE(quoted.is_open());
    quoted.logout();

    ImapConnection refused(options(m_server.host, true));
    refused.open();
    EXPECT_EQ(error_of([&] { refused.login(m_server.user, QStringLiteral("not-the-password")); }),
              QStringLiteral("認証に失敗しました。\nメールアドレス（%1）とパスワードを確認してください。")
                  .arg(m_server.user));
    // A refused login closes the connection without a logout, so another attempt needs a new one.
    EXPECT_FALSE(refused.is_open());
}

TEST_F(DovecotConnection, pipelined_fetches_are_answered_in_order)
{
    // Puts at least three messages in the mailbox; the fetches below count on UIDs 1 to 3 being
    // among them.
    for (int i = 0; i < 3; ++i)
        m_server.deliver(
            m_server.user,
            QStringLiteral("From: p%1@example.test\r\nSubject: pipe %1\r\n\r\nbody\r\n").arg(i).toUtf8());
    ImapConnection c(options(m_server.host, true));
    c.open();
    c.login(m_server.user, m_server.password);
    ASSERT_EQ(c.execute("EXAMINE INBOX").status(), "OK");
    std::vector<QByteArray> commands;
    for (int uid = 1; uid <= 3; ++uid)
        commands.push_back("UID FETCH " + QByteArray::number(uid) + " (UID BODY.PEEK[HEADER])");
    // IMAP answers a UID that does not exist with a plain OK and no data, so this fourth command
    // adds a completion but no header.
    commands.push_back("UID FETCH 999999 (UID BODY.PEEK[HEADER])");
    const std::vector<QByteArray> tags = c.send_all(commands);
    std::vector<QByteArray> done;
    int headers = 0;
    // Ends on the number of tagged completions, not of headers. An untagged fetch reads as "*", a
    // number and FETCH, hence the look at the third token after the size check.
    while (done.size() < tags.size()) {
        const mail::ImapResponse r = c.read_response();
        if (r.is_untagged() && r.tokens.size() > 2 && r.tokens[2].is_atom("FETCH"))
            ++headers;
        else if (!r.tag().isEmpty())
            done.push_back(r.tag() + ' ' + r.status());
    }
    // The completions are listed as they arrived and the tags as they were sent, so equality
    // proves the order as well as the status.
    EXPECT_EQ(done,
              (std::vector<QByteArray>{tags[0] + " OK", tags[1] + " OK", tags[2] + " OK", tags[3] + " OK"}));
    // A lower bound, because a server may also send FETCH responses nobody asked for, such as flag
    // changes.
    EXPECT_GE(headers, 3);
    c.logout();
}

} // namespace
