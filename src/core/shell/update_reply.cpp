/*
 * Builds the address of an update check and turns the raw reply into an UpdateDecision. A body
 * passes the size, UTF-8, JSON and object checks in that order, and the first one that fails
 * throws an UpdateCheckError of kind Reply. After that, a text member that is missing or has
 * another type just becomes empty. The download address is returned as sent; openable_download_url
 * is the separate step that turns it into a URL or an empty one.
 */
#include "shell/update_reply.h"

#include "shell/version_order.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

namespace shell {
namespace {

bool counts_as_yes(const QJsonValue& value)
{
    // Text counts by emptiness alone, so the strings "false" and "0" are a yes, while the number 0
    // is a no.
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    }
    return false;
}

QString text_member(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// QJsonDocument replaces invalid UTF-8 silently; a reply that is not UTF-8 is refused before it is parsed.
void require_utf8(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs only on conversion to QString, so hasError() means something only after
    // this line. Stateless makes a sequence cut off at the end of the body an error too.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw UpdateCheckError(UpdateFailureKind::Reply, QStringLiteral("応答が UTF-8 ではありません"));
}

} // namespace

QUrl update_request_url(const QString& base, const QString& current)
{
    // A plus sign must be escaped, as many servers read it as a space in a query: "1.0+b" becomes
    // "1.0%2Bb".
    const QByteArray value = QUrl::toPercentEncoding(current, QByteArrayLiteral("/"));
    return QUrl(base + QStringLiteral("?current=") + QString::fromLatin1(value), QUrl::StrictMode);
}

UpdateDecision read_update_reply(const QByteArray& body, const QString& current)
{
    if (body.size() > UPDATE_REPLY_MAX_BYTES)
        throw UpdateCheckError(
            UpdateFailureKind::Reply,
            QStringLiteral("応答が大きすぎます（%1 バイトを超えています）").arg(UPDATE_REPLY_MAX_BYTES));
    require_utf8(body);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw UpdateCheckError(UpdateFailureKind::Reply,
                               QStringLiteral("応答が JSON ではありません: %1（位置 %2）")
                                   .arg(error.errorString())
                                   .arg(error.offset));
    if (!document.isObject())
        throw UpdateCheckError(UpdateFailureKind::Reply,
                               QStringLiteral("応答が JSON オブジェクトではありません"));
    const QJsonObject object = document.object();
    UpdateDecision decision;
    decision.latest = text_member(object, "version");
    decision.download_url = text_member(object, "download_url");
    // Looking for the key itself keeps a member that is null apart from a missing one: null is a
    // no, and only a missing member leads to the version comparison. With "version" missing as
    // well, the empty text has no digit runs and is never newer.
    const auto decided = object.constFind(QLatin1String("update_available"));
    decision.update_available =
        decided != object.constEnd() ? counts_as_yes(*decided) : is_newer(decision.latest, current);
    return decision;
}

QUrl openable_download_url(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QUrl();
    return url;
}

bool is_valid_update_check_url(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

} // namespace shell
