#pragma once

#include "oauth/providers.h"
#include "oauth/sign_in.h"
#include "support/test_imap_server.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace test_support {

// The test OAuth 2.0 provider beside the test Dovecot (tests/support/oauth/test-oauth-provider). Its
// client IDs choose its behaviour: "wrong-state", "foreign-port", "stall-token", "short-lived"; any
// other is well-behaved.
struct TestOAuth
{
    TestImapServer server;

    // A provider entry for the test Dovecot's host.
    oauth::Provider provider(const QString& client_id = QStringLiteral("tsugumi-test"),
                             const QByteArray& mechanism = "XOAUTH2") const;
    // The provider as a provider file's JSON, for TSUGUMI_OAUTH_PROVIDER_FILE.
    QByteArray provider_json(const QString& client_id = QStringLiteral("tsugumi-test"),
                             const QByteArray& mechanism = "XOAUTH2") const;
    // Revokes a token (refresh or access) at the provider; blocks until it answered.
    void revoke(const QString& token) const;
    // Whether the provider says the token is active, as Dovecot asks it.
    bool is_active(const QString& access_token) const;
};

// The provider, or nothing outside scripts/with-test-session.
std::optional<TestOAuth> test_oauth();

// The user's browser in the tests: asks for the authorization URL and follows the provider's redirect
// to wherever it points, as a browser would, on the thread's event loop (the sign-in runs it while it
// waits). The status of the last answer is kept.
class TestBrowser
{
public:
    TestBrowser();
    ~TestBrowser();
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;

    std::function<void(const QUrl&)> opener();
    // The URLs asked for, in order.
    const QList<QUrl>& visited() const { return m_visited; }

private:
    void visit(const QUrl& url, int redirects_left);

    std::unique_ptr<QNetworkAccessManager> m_network;
    QList<QUrl> m_visited;
};

// Signs in at the test provider with the test browser and returns the tokens (not stored).
oauth::StoredTokens sign_in_for_test(const TestOAuth& oauth, const oauth::Provider& provider,
                                     const QString& email);

} // namespace test_support

#define SKIP_WITHOUT_TEST_OAUTH()                                                                            \
    do {                                                                                                     \
        if (!test_support::test_oauth())                                                                     \
            GTEST_SKIP() << "no test OAuth provider (TSUGUMI_TEST_OAUTH_* unset)";                           \
    } while (0)
