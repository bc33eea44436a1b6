/*
 * Tests how OAuth provider entries are parsed from JSON, looked up by IMAP host and turned into an
 * authorization URL, along with the PKCE helpers. One valid entry feeds most of the tests: it is
 * parsed as it stands, damaged in one place per refused case, or written to a temporary file that
 * an environment variable names. That variable is process-wide, so the test that sets it also
 * clears it before the built-in table is checked.
 */
#include "oauth/oauth_error.h"
#include "oauth/pkce.h"
#include "oauth/providers.h"
#include "oauth/sign_in.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The mechanism is in lower case on purpose: the parser must return it in upper case. An empty
// client_secret is accepted.
const QByteArray GOOD =
    R"({"name": "Self", "imap_host": "imap.self.example", "authorization_endpoint": "https://id.self.example/auth",
        "token_endpoint": "https://id.self.example/token", "scope": "imap offline", "sasl_mechanism": "oauthbearer",
        "client_id": "abc", "client_secret": ""})";

TEST(ProviderFile, a_complete_entry_is_read)
{
    const oauth::Provider p = oauth::parse_provider(GOOD);
    EXPECT_EQ(p.name, QStringLiteral("Self"));
    EXPECT_EQ(p.imap_host, QStringLiteral("imap.self.example"));
    EXPECT_EQ(p.token_endpoint, QStringLiteral("https://id.self.example/token"));
    EXPECT_EQ(p.sasl_mechanism, QByteArray("OAUTHBEARER"));
    EXPECT_EQ(p.client_id, QStringLiteral("abc"));
    // The entry has no such key, so true is what the parser gives without one.
    EXPECT_TRUE(p.requires_oauth);
}

struct BadEntry
{
    const char* name;
    // Must occur in GOOD exactly as written; otherwise the entry stays valid and the case fails as
    // accepted.
    QByteArray from; // replaced in GOOD
    QByteArray to;
    // Text the error message must contain, compared with case.
    const char* error_part;
};

const BadEntry BAD_ENTRIES[] = {
    {"not_json", "{", "[", "JSON"},
    {"plain_http_token_endpoint", "https://id.self.example/token", "http://id.self.example/token", "https"},
    {"plain_http_authorization", "https://id.self.example/auth", "http://id.self.example/auth", "https"},
    {"no_host_in_endpoint", "https://id.self.example/auth", "https:///auth", "https"},
    {"unknown_mechanism", "oauthbearer", "PLAIN", "PLAIN"},
    {"missing_client_id", R"("client_id": "abc",)", "", "client_id"},
    {"number_as_scope", R"("imap offline")", "7", "scope"},
};

class BadProviderEntry : public testing::TestWithParam<BadEntry>
{
};

TEST_P(BadProviderEntry, is_refused_with_the_reason)
{
    QByteArray json = GOOD;
    // Replaces every occurrence, so a pattern should be long enough to hit only the intended
    // field.
    json.replace(GetParam().from, GetParam().to);
    try {
        oauth::parse_provider(json);
        ADD_FAILURE() << "accepted: " << json.toStdString();
    } catch (const oauth::OAuthError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String(GetParam().error_part))) << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ProviderFile, BadProviderEntry, testing::ValuesIn(BAD_ENTRIES),
                         [](const auto& row) { return std::string(row.param.name); });

// The file's entry stands in for a built-in provider of the same host; a broken file leaves the
// built-in table as it is.
TEST(ProviderFile, named_by_the_environment_comes_before_the_built_in_table)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("provider.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray json = GOOD;
    // The host is written in mixed case and looked up in lower case, so the match must ignore
    // case.
    file.write(json.replace("imap.self.example", "IMAP.gmail.com"));
    // Closing flushes the buffered text, which the lookup then reads by path.
    file.close();
    qputenv(oauth::PROVIDER_FILE_VARIABLE, path.toUtf8());
    EXPECT_EQ(oauth::provider_for_host(QStringLiteral("imap.gmail.com"))->name, QStringLiteral("Self"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{");
    file.close();
    // The variable still names the same path, so this also shows that the earlier entry is not
    // kept once the file changes.
    EXPECT_EQ(oauth::provider_for_host(QStringLiteral("imap.gmail.com"))->name, QStringLiteral("Google"));
    qunsetenv(oauth::PROVIDER_FILE_VARIABLE);
    EXPECT_FALSE(oauth::provider_for_host(QStringLiteral("imap.self.example")));
}

TEST(BuiltInProviders, carry_the_scopes_and_mechanism_of_each_service)
{
    const auto google = oauth::provider_for_host(QStringLiteral("imap.gmail.com"));
    // The leading space and capitals check that the host is normalised before the lookup.
    const auto microsoft = oauth::provider_for_host(QStringLiteral(" Outlook.Office365.com"));
    ASSERT_TRUE(google && microsoft);
    EXPECT_EQ(google->scope, QStringLiteral("https://mail.google.com/"));
    EXPECT_EQ(microsoft->scope,
              QStringLiteral("https://outlook.office.com/IMAP.AccessAsUser.All offline_access"));
    EXPECT_EQ(google->sasl_mechanism, QByteArray("XOAUTH2"));
    EXPECT_TRUE(microsoft->requires_oauth) << "Microsoft takes no password for IMAP";
    EXPECT_FALSE(google->requires_oauth) << "Google still takes an app password";
    EXPECT_TRUE(google->client_id.isEmpty() && microsoft->client_id.isEmpty()) << "no credential is shipped";
}

// RFC 7636 appendix B.
TEST(Pkce, the_s256_challenge_matches_the_published_example)
{
    EXPECT_EQ(oauth::s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QByteArray verifier = oauth::random_url_token(32);
    // 32 bytes are 256 bits; at 6 bits per base64 character that makes 43 characters without
    // padding.
    EXPECT_EQ(verifier.size(), 43) << "RFC 7636 wants 43 to 128 characters";
    EXPECT_NE(verifier, oauth::random_url_token(32));
    EXPECT_FALSE(verifier.contains('+') || verifier.contains('/') || verifier.contains('='));
}

// What the provider reads back: a space of the scope is a space (not '+'), the redirect is whole.
TEST(AuthorizationUrl, carries_every_parameter_encoded)
{
    oauth::Provider p = oauth::parse_provider(GOOD);
    // A '+' in the id makes the encoding check at the end meaningful.
    p.client_id = QStringLiteral("id+1");
    const QUrl url = oauth::authorization_url(p, QStringLiteral("me+x@self.example"),
                                              QStringLiteral("http://127.0.0.1:4711/"), "st", "ch");
    EXPECT_EQ(url.host(), QStringLiteral("id.self.example"));
    const QUrlQuery query(url);
    const auto value = [&](const char* key) {
        // QUrlQuery leaves '+' as it is, so a scope sent as "imap+offline" would fail the
        // comparison below.
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    EXPECT_EQ(value("response_type"), QStringLiteral("code"));
    EXPECT_EQ(value("client_id"), QStringLiteral("id+1"));
    EXPECT_EQ(value("scope"), QStringLiteral("imap offline"));
    EXPECT_EQ(value("redirect_uri"), QStringLiteral("http://127.0.0.1:4711/"));
    EXPECT_EQ(value("state"), QStringLiteral("st"));
    EXPECT_EQ(value("code_challenge"), QStringLiteral("ch"));
    EXPECT_EQ(value("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(value("login_hint"), QStringLiteral("me+x@self.example"));
    // The decoded comparison above passes for a bare '+' as well as for %2B, so only the encoded
    // URL can tell them apart.
    EXPECT_FALSE(url.toString(QUrl::FullyEncoded).contains(QLatin1String("id+1")))
        << "'+' would read as a space";
}

} // namespace
