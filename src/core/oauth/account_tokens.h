#pragma once

#include "mail/mail_receiver.h"
#include "oauth/providers.h"
#include "oauth/token_client.h"

#include <QString>

// The access token of a signed-in account, refreshed when needed, for the IMAP login of the fetch, the
// connection test and the CLI alike. Runs on the worker thread that logs in.
namespace oauth {

// The longest wait for one answer of the token endpoint during a login.
inline constexpr int TOKEN_TIMEOUT_MS = 30000;

// Tokens within this many seconds of their expiry are refreshed before use.
inline constexpr int REFRESH_MARGIN_S = 60;

// The account's access token: the stored one while it is valid for REFRESH_MARGIN_S more seconds and
// `force_refresh` is false, else a refreshed one, which replaces the stored tokens. Throws
// mail::ReceiveError: kind SignInNeeded with SIGN_IN_AGAIN_TEXT when there are no tokens or the provider
// refused the refresh token (the stored tokens are cleared then, so that later logins ask for a sign-in
// without asking the provider again); kind Failure for a network failure or a locked credential store.
QString account_access_token(const Provider& provider, const QString& email, bool force_refresh,
                             const HttpOptions& options = {});

// The provider for an OAuth 2.0 account's host. Throws mail::ReceiveError when there is none (a provider
// file that is gone).
Provider provider_of_account(const QString& imap_host);

// True when the account must sign in again before it can fetch: no tokens, or a refresh token that
// the provider refused. Reads the credential store; a store that cannot be read counts as false.
bool needs_sign_in(const QString& email);

// The receiver's OAuth 2.0 login for an account of `provider`, its tokens from account_access_token.
mail::OAuthLogin account_login(const Provider& provider, const QString& email,
                               const HttpOptions& options = {});

} // namespace oauth
