/*
 * Keeps the tokens of an account as one compact JSON object in the platform's credential store.
 * Saving, loading and deleting find the entry through the same name function, and errors of the
 * store pass through to the caller.
 */
#include "oauth/token_store.h"

#include "platform/credential_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace oauth {

// The address is used as given, without folding its letter case, so callers must pass the same
// spelling each time.
QString token_entry_name(const QString& email)
{
    return QStringLiteral("oauth2:") + email;
}

void save_tokens(const QString& email, const StoredTokens& tokens)
{
    QJsonObject object;
    object.insert(QStringLiteral("access_token"), tokens.access_token);
    object.insert(QStringLiteral("refresh_token"), tokens.refresh_token);
    // The key is left out when no lifetime is known, and load_tokens turns its absence back into
    // an invalid date.
    if (tokens.expires_at.isValid())
        object.insert(QStringLiteral("expires_at"), tokens.expires_at.toSecsSinceEpoch());
    object.insert(QStringLiteral("client_id"), tokens.client_id);
    object.insert(QStringLiteral("client_secret"), tokens.client_secret);
    platform::store_secret(token_entry_name(email),
                           QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

std::optional<StoredTokens> load_tokens(const QString& email)
{
    const std::optional<QString> secret = platform::read_secret(token_entry_name(email));
    if (!secret)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(secret->toUtf8());
    // Damaged text and JSON that is not an object count as no entry, not as an error. Missing
    // fields inside an object become empty strings.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    StoredTokens tokens;
    tokens.access_token = object.value(QStringLiteral("access_token")).toString();
    tokens.refresh_token = object.value(QStringLiteral("refresh_token")).toString();
    // JSON numbers are doubles, which hold whole seconds exactly far beyond any real date.
    if (object.contains(QStringLiteral("expires_at")))
        tokens.expires_at = QDateTime::fromSecsSinceEpoch(
            static_cast<qint64>(object.value(QStringLiteral("expires_at")).toDouble()), Qt::UTC);
    tokens.client_id = object.value(QStringLiteral("client_id")).toString();
    tokens.client_secret = object.value(QStringLiteral("client_secret")).toString();
    return tokens;
}

void delete_tokens(const QString& email)
{
    platform::delete_secret(token_entry_name(email));
}

} // namespace oauth
