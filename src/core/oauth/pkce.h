#pragma once

#include <QByteArray>

// Proof Key for Code Exchange (RFC 7636) and the other random values of the sign-in. Any thread may call.
namespace oauth {

// `bytes` bytes from the system's random source, base64url without padding: 32 bytes give the 43
// characters of a code verifier.
QByteArray random_url_token(int bytes = 32);

// The S256 code challenge of a verifier: base64url(SHA-256(verifier)) without padding.
QByteArray s256_challenge(const QByteArray& verifier);

} // namespace oauth
