#pragma once

#include "oauth/providers.h"
#include "oauth/token_client.h"
#include "oauth/token_store.h"

#include <QUrl>
#include <functional>

// The browser sign-in of a native app (RFC 8252): the program listens on 127.0.0.1 at a port the system
// chooses, sends the user's browser to the provider's authorization page with a PKCE S256 challenge
// (RFC 7636) and a random state, takes the authorization code from the one redirect that carries the
// state, and exchanges it at the token endpoint. Qt Network Authorization 6.4 sends no PKCE challenge
// (its code flow gained one only in Qt 6.8), so the flow is written here over QTcpServer and
// QNetworkAccessManager.
namespace oauth {

struct SignInOptions
{
    // Shows the authorization page: the system browser in the window, the terminal's in the CLI, an HTTP
    // client in the tests. Called once, on the calling thread.
    std::function<void(const QUrl& authorization_url)> open_browser;
    HttpOptions http;
    int timeout_ms = 5 * 60 * 1000; // from the browser's start to the redirect
    // Polled while the redirect is awaited (at least every 100 ms); true ends the sign-in. May be empty.
    std::function<bool()> cancelled;
};

// The authorization URL for a redirect to redirect_uri (exposed for the tests).
QUrl authorization_url(const Provider& provider, const QString& login_hint, const QString& redirect_uri,
                       const QByteArray& state, const QByteArray& code_challenge);

// Runs the whole flow for `email` (the login hint) and returns the tokens, which the caller stores.
// Blocks, running a local event loop on the calling thread. Throws OAuthError: a redirect with another
// state (the code is never exchanged then), an error the provider redirected with, no redirect within
// the time limit, a cancel, and the failures of the exchange.
StoredTokens sign_in(const Provider& provider, const QString& email, const SignInOptions& options);

} // namespace oauth
