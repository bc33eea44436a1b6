#pragma once

#include "oauth/providers.h"
#include "oauth/token_store.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

// Requests to a provider's token endpoint (RFC 6749 section 4.1.3 and 6), over TLS with certificate and
// host-name checks. Blocking: each call runs a local event loop on the calling thread (any thread with
// a QCoreApplication in the process) until the answer or the time limit.
namespace oauth {

struct HttpOptions
{
    QList<QSslCertificate> extra_ca_certificates; // trusted besides the system's roots, for these calls
    int timeout_ms = 30000;                       // the whole request, answer included
};

// Exchanges an authorization code for tokens. The client ID and secret of `client` are the ones sent
// and kept with the tokens. Throws OAuthError: refused() when the provider refused the grant.
StoredTokens exchange_code(const Provider& client, const QString& code, const QString& code_verifier,
                           const QString& redirect_uri, const HttpOptions& options = {});

// New tokens for a refresh token; a provider that returns no new refresh token keeps the old one valid,
// so the result carries the old one then. Throws OAuthError: refused() when the provider refused the
// refresh token (revoked, expired): the user must sign in again.
StoredTokens refresh_tokens(const Provider& provider, const StoredTokens& tokens,
                            const HttpOptions& options = {});

} // namespace oauth
