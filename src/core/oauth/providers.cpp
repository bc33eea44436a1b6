/*
 * Supplies the OAuth 2.0 provider settings and finds the provider that serves an IMAP host.
 * all_providers builds the list anew on each call: first the definition in the file that an
 * environment variable names, then the built-in ones. provider_for_host takes the first match, so
 * that order decides. parse_provider throws OAuthError on a bad definition; all_providers logs it
 * and goes on, so the built-in providers stay available.
 */
#include "oauth/providers.h"

#include "log/log_categories.h"
#include "oauth/oauth_error.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace oauth {

std::vector<Provider> builtin_providers()
{
    Provider google;
    google.name = QStringLiteral("Google");
    google.imap_host = QStringLiteral("imap.gmail.com");
    google.authorization_endpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    google.token_endpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    google.scope = QStringLiteral("https://mail.google.com/");
    google.sasl_mechanism = "XOAUTH2";
    // Google still takes an app password; OAuth 2.0 is offered, not forced.
    Provider microsoft;
    microsoft.name = QStringLiteral("Microsoft");
    microsoft.imap_host = QStringLiteral("outlook.office365.com");
    microsoft.authorization_endpoint =
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    microsoft.token_endpoint = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token");
    // offline_access asks Microsoft for a refresh token; without one, account_access_token could
    // not renew an expired access token.
    microsoft.scope = QStringLiteral("https://outlook.office.com/IMAP.AccessAsUser.All offline_access");
    microsoft.sasl_mechanism = "XOAUTH2";
    microsoft.requires_oauth = true;
    return {google, microsoft};
}

Provider parse_provider(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Broken JSON gives a null document, so this one test refuses it along with a top-level array.
    if (!document.isObject())
        throw OAuthError(QStringLiteral("プロバイダーの定義がJSONのオブジェクトではありません: %1")
                             .arg(error.errorString()));
    const QJsonObject object = document.object();
    // A missing key reads as undefined: an error for a required field, an empty string for an
    // optional one. A value of another type, null included, is refused in both cases.
    const auto field = [&](const char* name, bool required) {
        const QJsonValue value = object.value(QLatin1String(name));
        if ((required && !value.isString()) || (!value.isUndefined() && !value.isString()))
            throw OAuthError(
                QStringLiteral("プロバイダーの定義に文字列の「%1」がありません。").arg(QLatin1String(name)));
        return value.toString().trimmed();
    };
    Provider provider;
    provider.name = field("name", true);
    provider.imap_host = field("imap_host", true);
    provider.authorization_endpoint = field("authorization_endpoint", true);
    provider.token_endpoint = field("token_endpoint", true);
    provider.scope = field("scope", true);
    // Upper case lets a definition say "xoauth2" and still pass the exact comparison below.
    provider.sasl_mechanism = field("sasl_mechanism", true).toUpper().toLatin1();
    provider.client_id = field("client_id", true);
    provider.client_secret = field("client_secret", false);
    provider.requires_oauth = true;
    for (const QString& endpoint : {provider.authorization_endpoint, provider.token_endpoint}) {
        const QUrl url(endpoint, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            throw OAuthError(
                QStringLiteral("プロバイダーのエンドポイントはhttpsでなければなりません: %1").arg(endpoint));
    }
    if (provider.sasl_mechanism != "XOAUTH2" && provider.sasl_mechanism != "OAUTHBEARER")
        throw OAuthError(
            QStringLiteral("SASLメカニズム「%1」には対応していません（XOAUTH2 または OAUTHBEARER）。")
                .arg(QString::fromLatin1(provider.sasl_mechanism)));
    return provider;
}

std::vector<Provider> all_providers()
{
    std::vector<Provider> providers;
    const QString path = qEnvironmentVariable(PROVIDER_FILE_VARIABLE);
    if (!path.isEmpty()) {
        QFile file(path);
        try {
            // Thrown so that an unreadable file and a bad definition end in the same warning.
            if (!file.open(QIODevice::ReadOnly))
                throw OAuthError(file.errorString());
            providers.push_back(parse_provider(file.readAll()));
        } catch (const OAuthError& e) {
            qCWarning(lc_oauth).noquote()
                << QStringLiteral("プロバイダーの定義 %1 を読めません: %2").arg(path, e.message());
        }
    }
    // The built-in entries come last, so a file that defines imap.gmail.com takes precedence over
    // the Google entry.
    for (Provider& provider : builtin_providers())
        providers.push_back(std::move(provider));
    return providers;
}

std::optional<Provider> provider_for_host(const QString& imap_host)
{
    // With the trimming here and the case-insensitive comparison, " IMAP.Gmail.com " still finds
    // imap.gmail.com.
    const QString host = imap_host.trimmed();
    for (Provider& provider : all_providers()) {
        if (provider.imap_host.compare(host, Qt::CaseInsensitive) == 0)
            return std::move(provider);
    }
    return std::nullopt;
}

} // namespace oauth
