// The OAuth 2.0 sign-in end to end: the test provider's authorization and token endpoints, the
// credential store of the private session, and the test Dovecot checking the tokens at the provider.
#include "mail/mail_receiver.h"
#include "mail/receive_error.h"
#include "oauth/account_tokens.h"
#include "oauth/oauth_error.h"
#include "oauth/sign_in.h"
#include "oauth/token_store.h"
#include "support/qt_print.h"
#include "support/test_oauth.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using test_support::TestOAuth;

// Common ground for the sign-in tests. The user comes from the test server and tokens are stored
// under that user, so tests in one session share a single store entry. There is no clean-up
// afterwards, so a test that depends on the stored state has to set it first.
class OAuthSignIn : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the next line, which dereferences test_oauth() without checking it.
        SKIP_WITHOUT_TEST_OAUTH();
        m_oauth = *test_support::test_oauth();
        m_user = m_oauth.server.oauth_user;
    }

    // Used both for the sign-in itself and for the token requests of a receiver. The failure cases
    // pass a shorter limit in order to reach it quickly.
    oauth::HttpOptions http(int timeout_ms = 10000) const
    {
        return {m_oauth.server.ca_certificates(), timeout_ms};
    }

    // Signs in and stores the tokens, as the window does after the browser step.
    oauth::StoredTokens signed_in(const oauth::Provider& provider)
    {
        oauth::StoredTokens tokens = test_support::sign_in_for_test(m_oauth, provider, m_user);
        oauth::save_tokens(m_user, tokens);
        return tokens;
    }

    std::unique_ptr<mail::MailReceiver> receiver(const oauth::Provider& provider) const
    {
        // The last argument stays empty because the login comes from set_oauth_login() below.
        auto r = std::make_unique<mail::MailReceiver>(m_oauth.server.host, m_oauth.server.tls_port, true,
                                                      m_user, QString());
        r->set_extra_ca_certificates(m_oauth.server.ca_certificates());
        // Takes the provider and user but no tokens. Building the receiver works even when nothing
        // is stored, and the error appears once a session opens; the tests on missing and revoked
        // tokens rely on this.
        r->set_oauth_login(oauth::account_login(provider, m_user, http()));
        return r;
    }

    // The subjects of the fetched mail that carry `marker`.
    QStringList fetched_subjects(mail::MailReceiver& r, const QString& marker) const
    {
        mail::ReceiverSession session(r);
        QStringList subjects;
        // The callback answers true whatever it is asked, so picking out this test's mail is left
        // to the marker check.
        for (const mail::MailMessage& m :
             r.fetch_new_mails([](const QString&, const QString&) { return true; })) {
            if (m.subject.contains(marker))
                subjects << m.subject;
        }
        return subjects;
    }

    // Runs the action and returns the message of its ReceiveError. Other exception types pass
    // through and fail the test. Without an error, kind keeps the caller's value and the returned
    // text matches none of the expected messages, so a missing error fails the checks too.
    static QString receive_error(const std::function<void()>& action,
                                 mail::ReceiveError::Kind* kind = nullptr)
    {
        try {
            action();
        } catch (const mail::ReceiveError& e) {
            if (kind)
                *kind = e.kind();
            return e.message();
        }
        return QStringLiteral("(no error)");
    }

    TestOAuth m_oauth;
    QString m_user;
};

// Adds only WithParamInterface, because OAuthSignIn already brings testing::Test and TestWithParam
// would bring it a second time.
class EachMechanism : public OAuthSignIn, public testing::WithParamInterface<const char*>
{
};

TEST_P(EachMechanism, signs_in_and_fetches_with_the_stored_token)
{
    const oauth::Provider provider = m_oauth.provider(QStringLiteral("tsugumi-test"), GetParam());
    const oauth::StoredTokens tokens = signed_in(provider);
    EXPECT_FALSE(tokens.access_token.isEmpty());
    EXPECT_FALSE(tokens.refresh_token.isEmpty());
    // The wide margin also keeps the token from expiring during the test, which the last check
    // needs: an expired token would be refreshed and differ.
    EXPECT_GT(tokens.expires_at, QDateTime::currentDateTimeUtc().addSecs(3000));
    EXPECT_EQ(tokens.client_id, QStringLiteral("tsugumi-test")) << "a refresh must name the same client";

    // A fresh marker for each run separates this mail from what the other mechanism or an earlier
    // run left in the same mailbox, so exactly one subject must match.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_oauth.server.deliver(m_user, "From: a@example.test\r\nSubject: " + marker.toUtf8() + "\r\n\r\nhi\r\n");
    auto r = receiver(provider);
    EXPECT_EQ(fetched_subjects(*r, marker), QStringList{marker});
    EXPECT_EQ(oauth::load_tokens(m_user)->access_token, tokens.access_token)
        << "a valid token is not refreshed";
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, EachMechanism, testing::Values("XOAUTH2", "OAUTHBEARER"));

TEST_F(OAuthSignIn, an_expiring_token_is_refreshed_before_use)
{
    const oauth::Provider provider = m_oauth.provider(QStringLiteral("short-lived"));
    const oauth::StoredTokens first = signed_in(provider);
    QThread::msleep(1100); // past its one second
    // Shows that the first token is already dead at the provider, so the session below can succeed
    // only with a new one.
    EXPECT_FALSE(m_oauth.is_active(first.access_token));
    auto r = receiver(provider);
    EXPECT_NO_THROW(mail::ReceiverSession session(*r));
    const oauth::StoredTokens now = *oauth::load_tokens(m_user);
    EXPECT_NE(now.access_token, first.access_token);
    EXPECT_EQ(now.refresh_token, first.refresh_token)
        << "a refresh without a new refresh token keeps the old";
}

// A token the server refuses although it looks valid (revoked at the provider) is refreshed once.
TEST_F(OAuthSignIn, a_refused_token_is_refreshed_once_and_tried_again)
{
    const oauth::Provider provider = m_oauth.provider();
    oauth::StoredTokens tokens = signed_in(provider);
    // Only the access token is replaced. The expiry time still lies in the future, so nothing
    // local calls for a refresh and the refusal has to come from the server. The refresh token is
    // still good, which makes the second try possible.
    tokens.access_token = QStringLiteral("at-not-known-to-the-provider");
    oauth::save_tokens(m_user, tokens);
    auto r = receiver(provider);
    EXPECT_NO_THROW(mail::ReceiverSession session(*r));
    // Reads the store rather than the receiver: the refreshed token must have been saved, or the
    // next login would start with the refused one again.
    EXPECT_TRUE(m_oauth.is_active(oauth::load_tokens(m_user)->access_token));
}

TEST_F(OAuthSignIn, a_revoked_refresh_token_asks_for_a_new_sign_in_without_a_loop)
{
    const oauth::Provider provider = m_oauth.provider();
    const oauth::StoredTokens tokens = signed_in(provider);
    // The store itself is not changed, so its tokens still look usable and needs_sign_in() stays
    // false until a login has failed.
    m_oauth.revoke(tokens.refresh_token);
    EXPECT_FALSE(oauth::needs_sign_in(m_user)) << "nothing has failed yet";
    // The second pass starts from the state that the first failure left behind, with a new
    // receiver, and must end in the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = receiver(provider);
        // Starts as a different kind, so SignInNeeded can only come from the caught error.
        mail::ReceiveError::Kind kind = mail::ReceiveError::Kind::Failure;
        const QString text = receive_error([&] { mail::ReceiverSession session(*r); }, &kind);
        EXPECT_TRUE(text.contains(QStringLiteral("もう一度サインインしてください"))) << text.toStdString();
        EXPECT_EQ(kind, mail::ReceiveError::Kind::SignInNeeded);
        EXPECT_FALSE(r->is_connected());
    }
    EXPECT_TRUE(oauth::needs_sign_in(m_user));
    // The failure must leave the stored entry in place, with its client id.
    EXPECT_EQ(oauth::load_tokens(m_user)->client_id, QStringLiteral("tsugumi-test"));
}

TEST_F(OAuthSignIn, no_tokens_at_all_asks_for_a_sign_in)
{
    // An earlier test may have left tokens under the same user.
    oauth::delete_tokens(m_user);
    auto r = receiver(m_oauth.provider());
    mail::ReceiveError::Kind kind = mail::ReceiveError::Kind::Failure;
    EXPECT_TRUE(receive_error([&] { mail::ReceiverSession session(*r); }, &kind)
                    .contains(QStringLiteral("もう一度サインインしてください")));
    EXPECT_EQ(kind, mail::ReceiveError::Kind::SignInNeeded);
}

struct FailedSignIn
{
    // Selects the provider's misbehaviour and also names the test case.
    const char* client_id;
    int timeout_ms;      // of the redirect wait
    int http_timeout_ms; // of the token request
    // A part of the expected message, in UTF-8.
    const char* error_part;
};

// Each ends in an error within a bounded time and stores nothing: a redirect carrying another state
// (its code is never exchanged), a redirect that went to another port than the one listening, a token
// endpoint that never answers.
const FailedSignIn FAILED_SIGN_INS[] = {
    {"wrong-state", 10000, 10000, "state"},
    {"foreign-port", 1500, 10000, "時間内に完了しませんでした"},
    {"stall-token", 10000, 1500, "応答しませんでした"},
};

class SignInFailure : public OAuthSignIn, public testing::WithParamInterface<FailedSignIn>
{
};

TEST_P(SignInFailure, ends_in_an_error_within_its_bound)
{
    test_support::TestBrowser browser;
    oauth::SignInOptions options;
    options.open_browser = browser.opener();
    options.http = http(GetParam().http_timeout_ms);
    options.timeout_ms = GetParam().timeout_ms;
    QElapsedTimer clock;
    clock.start();
    try {
        oauth::sign_in(m_oauth.provider(QString::fromLatin1(GetParam().client_id)), m_user, options);
        ADD_FAILURE() << "the sign-in succeeded";
    } catch (const oauth::OAuthError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().error_part)))
            << e.message().toStdString();
    }
    // The shorter limit of each row is the one that counts, plus 3 seconds of slack: 13000 ms for
    // wrong-state and 4500 ms for the other two. A wait that used the 10000 ms limit there would
    // fail.
    EXPECT_LT(clock.elapsed(), std::min(GetParam().timeout_ms, GetParam().http_timeout_ms) + 3000);
    // The error must come after the browser step, not from a refusal before it.
    EXPECT_FALSE(browser.visited().isEmpty());
}

// GoogleTest allows no hyphens in test names, so wrong-state becomes wrong_state.
INSTANTIATE_TEST_SUITE_P(SignIn, SignInFailure, testing::ValuesIn(FAILED_SIGN_INS), [](const auto& row) {
    std::string name = row.param.client_id;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// The user closed the browser and pressed キャンセル: the wait ends at once, not at its time limit.
TEST_F(OAuthSignIn, a_cancel_ends_the_wait_for_the_redirect)
{
    test_support::TestBrowser browser;
    oauth::SignInOptions options;
    options.open_browser = browser.opener();
    options.http = http();
    QElapsedTimer clock;
    clock.start();
    // Captures the clock by reference, so the clock has to outlive the sign_in() call. It turns
    // true after 300 ms.
    options.cancelled = [&clock] { return clock.elapsed() > 300; };
    try {
        // With this client the redirect never reaches the listening port, so only the cancel can
        // end the wait early.
        oauth::sign_in(m_oauth.provider(QStringLiteral("foreign-port")), m_user, options);
        ADD_FAILURE() << "the sign-in succeeded";
    } catch (const oauth::OAuthError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("サインインを中止しました。"));
    }
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(OAuthSignIn, a_provider_without_a_client_id_is_refused_before_the_browser_opens)
{
    bool opened = false;
    oauth::SignInOptions options;
    // Only records the call, so a browser step that came too early would show up in the flag.
    options.open_browser = [&](const QUrl&) { opened = true; };
    EXPECT_THROW(oauth::sign_in(m_oauth.provider(QString()), m_user, options), oauth::OAuthError);
    EXPECT_FALSE(opened);
}

} // namespace
