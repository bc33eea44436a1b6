/*
 * Turns a form POST to a token endpoint into StoredTokens or an OAuthError. Both public functions
 * fill a Form, send it through post_form, which waits in a local event loop, and pass the JSON
 * object to tokens_of. Nothing is kept between calls: each builds its own network manager and TLS
 * settings. The error carries whether the provider refused the grant or client, which tells a
 * caller to ask for a new sign-in instead of trying again later.
 */
#include "oauth/token_client.h"

#include "log/log_categories.h"
#include "oauth/oauth_error.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <utility>
#include <vector>

namespace oauth {

namespace {

// application/x-www-form-urlencoded; every reserved character of a value (a '+' of a token included) is
// percent-encoded.
class Form
{
public:
    // Names are written out unencoded, so they must be plain ASCII without reserved characters.
    void add(const char* name, const QString& value) { m_fields.emplace_back(name, value); }
    QByteArray encoded() const
    {
        QByteArray out;
        for (const auto& [name, value] : m_fields) {
            if (!out.isEmpty())
                out += '&';
            // A value "a+b/c" becomes "a%2Bb%2Fc"; a bare '+' would be decoded as a space and
            // spoil the token.
            out += name + '=' + QUrl::toPercentEncoding(value);
        }
        return out;
    }

private:
    std::vector<std::pair<QByteArray, QString>> m_fields;
};

// The errors by which a provider refuses the grant or the client itself (RFC 6749 section 5.2); any
// other answer may pass with time.
bool is_refusal(const QString& error)
{
    static const QStringList REFUSALS = {QStringLiteral("invalid_grant"), QStringLiteral("invalid_client"),
                                         QStringLiteral("unauthorized_client"),
                                         QStringLiteral("access_denied")};
    return REFUSALS.contains(error);
}

QNetworkRequest token_request(const QString& endpoint, const HttpOptions& options)
{
    QNetworkRequest request{QUrl(endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A redirect is not followed, so the code, refresh token and client secret in the body go to
    // the configured endpoint alone. A 3xx answer then fails the status check in post_form.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Works on a copy of the default configuration, so the extra certificates do not affect other
    // connections of the process.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!options.extra_ca_certificates.isEmpty())
        tls.addCaCertificates(options.extra_ca_certificates);
    // Set explicitly, so that a changed process-wide default cannot switch the certificate check
    // off.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    // Qt's transfer timeout starts anew whenever data moves; the timer in post_form is what bounds
    // the request as a whole.
    request.setTransferTimeout(options.timeout_ms);
    return request;
}

// Posts the form and returns the JSON object of a 200 answer; everything else throws.
QJsonObject post_form(const QString& endpoint, const Form& form, const HttpOptions& options)
{
    QNetworkAccessManager network;
    // Declared after the manager and so destroyed before it. The manager is the reply's parent and
    // would otherwise delete it first, leaving the pointer to delete it again.
    std::unique_ptr<QNetworkReply> reply(network.post(token_request(endpoint, options), form.encoded()));
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timed_out = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(options.timeout_ms);
    // A quit() sent before exec() is lost, so an already finished reply must not enter the loop.
    if (!reply->isFinished())
        loop.exec();
    // The transfer timeout shows up as OperationCanceledError without setting timed_out, so both
    // ways of running out of time meet here.
    if (timed_out || reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError) {
        reply->abort();
        throw OAuthError(
            QStringLiteral("認証サーバーが %1 秒以内に応答しませんでした。時間をおいて再試行してください。")
                .arg(options.timeout_ms / 1000));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read whatever the status, because a refusal arrives as HTTP 400 with a JSON body. Text that
    // is not a JSON object yields an empty object, and the lookups below then find nothing.
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    if (status == 200 && body.contains(QStringLiteral("access_token")))
        return body;
    const QString error = body.value(QStringLiteral("error")).toString();
    // Status 0 means that no HTTP answer came at all. An HTML page from a proxy with status 503
    // also ends here, as it has no error field, and is not reported as a refusal.
    if (status == 0 || error.isEmpty()) {
        qCWarning(lc_oauth).noquote() << QStringLiteral("トークン要求の失敗 (%1, HTTP %2): %3")
                                             .arg(endpoint)
                                             .arg(status)
                                             .arg(reply->errorString());
        throw OAuthError(QStringLiteral("認証サーバーに接続できませんでした: %1").arg(reply->errorString()));
    }
    const QString description = body.value(QStringLiteral("error_description")).toString();
    qCWarning(lc_oauth).noquote()
        << QStringLiteral("トークン要求が拒否されました (%1): %2 %3").arg(endpoint, error, description);
    // For example, "invalid_grant" gives a refusal, while "temporarily_unavailable" gives the same
    // message without that mark.
    throw OAuthError(QStringLiteral("認証サーバーが要求を拒否しました（%1）。").arg(error),
                     is_refusal(error));
}

StoredTokens tokens_of(const QJsonObject& body, const Provider& client)
{
    StoredTokens tokens;
    tokens.access_token = body.value(QStringLiteral("access_token")).toString();
    tokens.refresh_token = body.value(QStringLiteral("refresh_token")).toString();
    // A missing, non-numeric or non-positive lifetime leaves expires_at invalid. A value of 3600
    // gives an expiry one hour after the answer was handled, by the local clock.
    const qint64 lifetime = static_cast<qint64>(body.value(QStringLiteral("expires_in")).toDouble());
    if (lifetime > 0)
        tokens.expires_at = QDateTime::currentDateTimeUtc().addSecs(lifetime);
    tokens.client_id = client.client_id;
    tokens.client_secret = client.client_secret;
    return tokens;
}

// A client without a secret leaves the field out altogether, as an empty one could be taken for a
// wrong secret.
void add_client(Form& form, const QString& client_id, const QString& client_secret)
{
    form.add("client_id", client_id);
    if (!client_secret.isEmpty())
        form.add("client_secret", client_secret);
}

} // namespace

// The verifier must be the one whose challenge was in the authorization request; the server hashes
// it and compares.
StoredTokens exchange_code(const Provider& client, const QString& code, const QString& code_verifier,
                           const QString& redirect_uri, const HttpOptions& options)
{
    Form form;
    form.add("grant_type", QStringLiteral("authorization_code"));
    form.add("code", code);
    form.add("code_verifier", code_verifier);
    form.add("redirect_uri", redirect_uri);
    add_client(form, client.client_id, client.client_secret);
    return tokens_of(post_form(client.token_endpoint, form, options), client);
}

StoredTokens refresh_tokens(const Provider& provider, const StoredTokens& tokens, const HttpOptions& options)
{
    Provider client = provider;
    // ID and secret are replaced as a pair, even when the stored secret is empty, so the secret of
    // one client is never sent with the ID of another. Tokens stored without a client ID fall back
    // to the provider's.
    if (!tokens.client_id.isEmpty()) {
        client.client_id = tokens.client_id;
        client.client_secret = tokens.client_secret;
    }
    Form form;
    form.add("grant_type", QStringLiteral("refresh_token"));
    form.add("refresh_token", tokens.refresh_token);
    add_client(form, client.client_id, client.client_secret);
    // Passing the client on keeps its ID and secret with the renewed tokens, ready for the next
    // refresh.
    StoredTokens renewed = tokens_of(post_form(client.token_endpoint, form, options), client);
    if (renewed.refresh_token.isEmpty())
        renewed.refresh_token = tokens.refresh_token;
    return renewed;
}

} // namespace oauth
