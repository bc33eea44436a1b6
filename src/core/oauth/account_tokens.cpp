/*
 * Gives the IMAP login a usable access token and keeps the credential store in step with the
 * provider's answers. account_login wraps account_access_token in a callback, so each call of it
 * loads the tokens from the store again. Failures of the store and of the token request leave
 * account_access_token as mail::ReceiveError, whose kind tells the caller whether only a new
 * sign-in helps.
 */
#include "oauth/account_tokens.h"

#include "log/log_categories.h"
#include "mail/receive_error.h"
#include "oauth/oauth_error.h"
#include "oauth/token_store.h"
#include "platform/credential_store.h"

namespace oauth {

namespace {

[[noreturn]] void throw_sign_in_needed(const QString& reason)
{
    throw mail::ReceiveError(QStringLiteral("%1\n%2").arg(reason, SIGN_IN_AGAIN_TEXT),
                             mail::ReceiveError::Kind::SignInNeeded);
}

StoredTokens stored_tokens(const QString& email)
{
    std::optional<StoredTokens> tokens;
    try {
        tokens = load_tokens(email);
    } catch (const platform::CredentialError& e) {
        throw mail::ReceiveError(e.message());
    }
    // Two empty tokens count as none: a refused refresh leaves such an entry behind, with only the
    // client's id and secret.
    if (!tokens || (tokens->access_token.isEmpty() && tokens->refresh_token.isEmpty()))
        throw_sign_in_needed(QStringLiteral("OAuth 2.0 のサインイン情報がありません。"));
    return *tokens;
}

} // namespace

QString account_access_token(const Provider& provider, const QString& email, bool force_refresh,
                             const HttpOptions& options)
{
    const StoredTokens tokens = stored_tokens(email);
    const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(REFRESH_MARGIN_S);
    // A token without a valid expiry time counts as fresh, so only force_refresh replaces it. With
    // the margin of 60 s, a token that expires in 50 s is refreshed now.
    const bool fresh =
        !tokens.access_token.isEmpty() && (!tokens.expires_at.isValid() || tokens.expires_at > soon);
    if (fresh && !force_refresh)
        return tokens.access_token;
    if (tokens.refresh_token.isEmpty())
        throw_sign_in_needed(QStringLiteral("アクセストークンの有効期限が切れました。"));
    StoredTokens renewed;
    try {
        renewed = refresh_tokens(provider, tokens, options);
    } catch (const OAuthError& e) {
        // Anything but a refusal keeps the stored tokens, so a later login can try the same
        // refresh token again.
        if (!e.refused())
            throw mail::ReceiveError(e.message());
        StoredTokens cleared;
        cleared.client_id = tokens.client_id;
        cleared.client_secret = tokens.client_secret;
        try {
            save_tokens(email, cleared);
        } catch (const platform::CredentialError&) {
            // The provider refuses the old token again next time; nothing is lost.
        }
        throw_sign_in_needed(QStringLiteral("サインインの有効期限が切れたか、取り消されました。"));
    }
    // Saved before use, since a provider may replace the refresh token too; if the store fails,
    // the login fails with it.
    try {
        save_tokens(email, renewed);
    } catch (const platform::CredentialError& e) {
        throw mail::ReceiveError(e.message());
    }
    qCInfo(lc_oauth).noquote() << QStringLiteral("%1: アクセストークンを更新しました").arg(email);
    return renewed.access_token;
}

Provider provider_of_account(const QString& imap_host)
{
    std::optional<Provider> provider = provider_for_host(imap_host);
    if (!provider)
        throw mail::ReceiveError(
            QStringLiteral("ホスト「%1」のOAuth 2.0プロバイダーが見つかりません。").arg(imap_host));
    return *provider;
}

bool needs_sign_in(const QString& email)
{
    try {
        const std::optional<StoredTokens> tokens = load_tokens(email);
        return !tokens || (tokens->access_token.isEmpty() && tokens->refresh_token.isEmpty());
    } catch (const platform::CredentialError&) {
        // An unreadable store does not show that the tokens are gone; account_access_token reports
        // that error itself.
        return false;
    }
}

mail::OAuthLogin account_login(const Provider& provider, const QString& email, const HttpOptions& options)
{
    mail::OAuthLogin login;
    login.mechanism = provider.sasl_mechanism;
    // Captures copies, so the callback stays valid after the arguments of this call are gone.
    login.access_token = [provider, email, options](bool refresh) {
        return account_access_token(provider, email, refresh, options);
    };
    return login;
}

} // namespace oauth
