/*
 * Talks to the test OAuth provider in two roles. TestOAuth describes the provider and posts forms
 * to it, blocking on a local event loop until the answer comes. TestBrowser plays the user's part:
 * the sign-in calls its opener with a URL, and each finished reply leads to the next redirect.
 * sign_in_for_test() joins the two and returns the tokens.
 */
#include "support/test_oauth.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

namespace test_support {

namespace {

QNetworkRequest request_to(const TestOAuth& oauth, const QString& path)
{
    // The test CA is added to this request's own configuration, so it works whether or not the
    // process default trusts the CA.
    QNetworkRequest request{QUrl(oauth.server.oauth_url + path)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(oauth.server.ca_certificates());
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

QByteArray post(const TestOAuth& oauth, const QString& path, const QByteArray& form)
{
    QNetworkAccessManager network;
    // Declared after the manager and therefore destroyed before it, which keeps the manager from
    // deleting the reply a second time.
    std::unique_ptr<QNetworkReply> reply(network.post(request_to(oauth, path), form));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 10 seconds if no answer comes. The caller then gets whatever bytes have
    // arrived, perhaps none, and no error.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->readAll();
}

} // namespace

oauth::Provider TestOAuth::provider(const QString& client_id, const QByteArray& mechanism) const
{
    oauth::Provider p;
    p.name = QStringLiteral("Test provider");
    p.imap_host = server.host;
    p.authorization_endpoint = server.oauth_url + QStringLiteral("/authorize");
    p.token_endpoint = server.oauth_url + QStringLiteral("/token");
    p.scope = QStringLiteral("imap offline_access");
    p.sasl_mechanism = mechanism;
    p.client_id = client_id;
    p.requires_oauth = true;
    return p;
}

QByteArray TestOAuth::provider_json(const QString& client_id, const QByteArray& mechanism) const
{
    const oauth::Provider p = provider(client_id, mechanism);
    QJsonObject object;
    object.insert(QStringLiteral("name"), p.name);
    object.insert(QStringLiteral("imap_host"), p.imap_host);
    object.insert(QStringLiteral("authorization_endpoint"), p.authorization_endpoint);
    object.insert(QStringLiteral("token_endpoint"), p.token_endpoint);
    object.insert(QStringLiteral("scope"), p.scope);
    object.insert(QStringLiteral("sasl_mechanism"), QString::fromLatin1(p.sasl_mechanism));
    object.insert(QStringLiteral("client_id"), p.client_id);
    object.insert(QStringLiteral("client_secret"), QString());
    return QJsonDocument(object).toJson();
}

void TestOAuth::revoke(const QString& token) const
{
    // Encoding keeps characters with a meaning in forms intact: a token a+b is sent as a%2Bb,
    // where a bare plus would be read as a space.
    post(*this, QStringLiteral("/revoke"), "token=" + QUrl::toPercentEncoding(token));
}

bool TestOAuth::is_active(const QString& access_token) const
{
    const QByteArray answer =
        post(*this, QStringLiteral("/introspect"), "token=" + QUrl::toPercentEncoding(access_token));
    // An answer that is empty, not JSON or without the member counts as false, so a timeout looks
    // the same as an inactive token.
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("active")).toBool();
}

std::optional<TestOAuth> test_oauth()
{
    std::optional<TestImapServer> server = test_imap_server();
    if (!server || server->oauth_url.isEmpty() || server->oauth_user.isEmpty())
        return std::nullopt;
    return TestOAuth{*server};
}

TestBrowser::TestBrowser()
    : m_network(std::make_unique<QNetworkAccessManager>())
{
}

// Defined here, where QNetworkAccessManager is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
TestBrowser::~TestBrowser() = default;

std::function<void(const QUrl&)> TestBrowser::opener()
{
    // The function holds a pointer to this browser, which must outlive every call of it. Five
    // redirects allow at most six URLs for each call.
    return [this](const QUrl& url) { visit(url, 5); };
}

void TestBrowser::visit(const QUrl& url, int redirects_left)
{
    m_visited << url;
    QNetworkRequest request(url);
    // Redirects are followed by hand so that each hop passes through visit() and is recorded and
    // counted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (const std::optional<TestImapServer> server = test_imap_server()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(server->ca_certificates());
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = m_network->get(request);
    // get() returns at once, so this runs later, from the thread's event loop. Without a running
    // loop no redirect is followed.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, redirects_left] {
        // The reply is still emitting its signal here, so its deletion is left to the event loop.
        reply->deleteLater();
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty() && redirects_left > 0)
            visit(reply->url().resolved(QUrl(QString::fromUtf8(location))), redirects_left - 1);
    });
}

oauth::StoredTokens sign_in_for_test(const TestOAuth& oauth, const oauth::Provider& provider,
                                     const QString& email)
{
    // Lives until sign_in() has returned, as the opener passed in the options points to it.
    TestBrowser browser;
    oauth::SignInOptions options;
    options.open_browser = browser.opener();
    options.http.extra_ca_certificates = oauth.server.ca_certificates();
    options.timeout_ms = 10000;
    return oauth::sign_in(provider, email, options);
}

} // namespace test_support
