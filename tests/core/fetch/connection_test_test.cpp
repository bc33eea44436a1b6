// The connection test against the throwaway Dovecot of scripts/with-test-session, and against a port that
// accepts and never greets. The test CA is trusted by this process through Qt's default TLS configuration,
// as a user's system store would trust a real server's.
#include "fetch/connection_test.h"
#include "support/qt_print.h"
#include "support/test_imap_server.h"

#include <QMutex>
#include <QSslConfiguration>
#include <QTcpServer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct Outcome
{
    int successes = 0;
    QStringList errors;
};

// Runs one test to its end; the signals are recorded on the test's own thread.
Outcome run_test(fetch::ConnectionTest& test)
{
    Outcome outcome;
    QMutex mutex;
    QObject::connect(
        &test, &fetch::ConnectionTest::success, &test,
        [&] {
            QMutexLocker lock(&mutex);
            ++outcome.successes;
        },
        Qt::DirectConnection);
    QObject::connect(
        &test, &fetch::ConnectionTest::error, &test,
        [&](const QString& message) {
            QMutexLocker lock(&mutex);
            outcome.errors.append(message);
        },
        Qt::DirectConnection);
    test.start();
    EXPECT_TRUE(test.wait(120000));
    return outcome;
}

struct ServerCase
{
    const char* name;
    std::function<fetch::ConnectionTest*(const test_support::TestImapServer&)> make;
    QString error_part; // empty: the test succeeds
};

void PrintTo(const ServerCase& row, std::ostream* out)
{
    *out << row.name;
}

const ServerCase SERVER_CASES[] = {
    {"tls_with_the_right_password",
     [](const auto& s) { return new fetch::ConnectionTest(s.host, s.tls_port, true, s.user, s.password); },
     QString()},
    {"tls_with_a_wrong_password",
     [](const auto& s) {
         return new fetch::ConnectionTest(s.host, s.tls_port, true, s.user, s.password + QStringLiteral("x"));
     },
     QStringLiteral("認証に失敗しました")},
    // The plain port speaks IMAP in the clear: a TLS handshake there cannot succeed.
    {"tls_against_the_plain_port",
     [](const auto& s) { return new fetch::ConnectionTest(s.host, s.plain_port, true, s.user, s.password); },
     QStringLiteral("SSL")},
    {"starttls_on_the_plain_port",
     [](const auto& s) {
         return new fetch::ConnectionTest(s.starttls_host, s.plain_port, false, s.user, s.password);
     },
     QString()},
    {"password_with_quote_backslash_and_space",
     [](const auto& s) { return new fetch::ConnectionTest(s.host, s.tls_port, true, s.user2, s.password2); },
     QString()},
    {"password_with_leading_and_trailing_space",
     [](const auto& s) { return new fetch::ConnectionTest(s.host, s.tls_port, true, s.user5, s.password5); },
     QString()},
    // LOGIN cannot carry them: AUTHENTICATE PLAIN sends them in UTF-8, and the server judges them.
    {"japanese_password_signs_in",
     [](const auto& s) { return new fetch::ConnectionTest(s.host, s.tls_port, true, s.user7, s.password7); },
     QString()},
    {"wrong_japanese_password_is_refused_by_the_server",
     [](const auto& s) {
         return new fetch::ConnectionTest(s.host, s.tls_port, true, s.user7, QStringLiteral("パスワード"));
     },
     QStringLiteral("認証に失敗しました")},
};

class AgainstDovecot : public testing::TestWithParam<ServerCase>
{
protected:
    static void SetUpTestSuite()
    {
        if (const auto server = test_support::test_imap_server())
            server->trust_ca_for_this_process();
    }
};

TEST_P(AgainstDovecot, reports_exactly_one_outcome)
{
    SKIP_WITHOUT_TEST_IMAP_SERVER();
    const auto server = test_support::test_imap_server();
    std::unique_ptr<fetch::ConnectionTest> test(GetParam().make(*server));
    const Outcome outcome = run_test(*test);
    if (GetParam().error_part.isEmpty()) {
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.errors, QStringList());
    } else {
        EXPECT_EQ(outcome.successes, 0);
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors[0].contains(GetParam().error_part)) << outcome.errors[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ConnectionTest, AgainstDovecot, testing::ValuesIn(SERVER_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The kernel completes the connection to a listening port whether or not anybody accepts it, so this
// server never sends a greeting.
TEST(ConnectionTestLimit, a_server_that_never_greets_ends_in_an_error_within_the_limit)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    for (const bool ssl : {false, true}) {
        SCOPED_TRACE(ssl ? "tls" : "plain");
        fetch::ConnectionTest test(QStringLiteral("127.0.0.1"), silent.serverPort(), ssl,
                                   QStringLiteral("a@example.test"), QStringLiteral("secret"));
        test.set_time_limit_ms(300);
        const Outcome outcome = run_test(test);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.errors,
                  QStringList{fetch::ConnectionTest::time_out_text(QStringLiteral("127.0.0.1"), 1)});
    }
}

TEST(ConnectionTestLimit, a_stop_request_ends_the_wait_with_an_error)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    fetch::ConnectionTest test(QStringLiteral("127.0.0.1"), silent.serverPort(), false,
                               QStringLiteral("a@example.test"), QStringLiteral("secret"));
    test.request_stop();
    const Outcome outcome = run_test(test);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.errors.size(), 1);
}

} // namespace
