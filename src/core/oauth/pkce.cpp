/*
 * Makes random tokens and SHA-256 challenges as unpadded base64url, which goes into a URL query
 * without escaping.
 */
#include "oauth/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace oauth {

namespace {

constexpr auto URL_SAFE = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QByteArray random_url_token(int bytes)
{
    QByteArray raw(bytes, '\0');
    QRandomGenerator* random = QRandomGenerator::system();
    // bounded(256) excludes its limit, so each byte is drawn from 0 to 255.
    for (char& c : raw)
        c = static_cast<char>(random->bounded(256));
    return raw.toBase64(URL_SAFE);
}

QByteArray s256_challenge(const QByteArray& verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(URL_SAFE);
}

} // namespace oauth
