#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The tokens of an OAuth 2.0 account. They live in the credential store alone (one entry per address,
// beside the password entries), never in the database, the log, config.json or an export. The client ID
// and secret the tokens were issued to are kept with them: a refresh must name the same client.
namespace oauth {

struct StoredTokens
{
    QString access_token;
    QString refresh_token;
    QDateTime expires_at; // UTC; invalid when the provider gave no lifetime
    QString client_id;
    QString client_secret;
};

// The credential-store user name of the entry: "oauth2:" and the address.
QString token_entry_name(const QString& email);

// Replaces the account's tokens. Throws platform::CredentialError when the store refuses.
void save_tokens(const QString& email, const StoredTokens& tokens);
// The account's tokens, or none (no entry, or one that is not ours). Throws platform::CredentialError
// when the store cannot be read.
std::optional<StoredTokens> load_tokens(const QString& email);
// Removes the entry; a missing one is not an error. Throws platform::CredentialError.
void delete_tokens(const QString& email);

} // namespace oauth
