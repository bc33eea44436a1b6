#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The OAuth 2.0 providers that IMAP accounts can sign in with. The program ships no client ID of its
// own: the user registers one with the provider and enters it in the account's advanced settings (see
// the README). A further provider, for a self-hosted server or the tests, comes from the JSON file that
// the environment variable TSUGUMI_OAUTH_PROVIDER_FILE names.
namespace oauth {

struct Provider
{
    QString name;
    QString imap_host; // the accounts it applies to (letter case ignored)
    QString authorization_endpoint;
    QString token_endpoint;
    QString scope;
    QByteArray sasl_mechanism; // "XOAUTH2" or "OAUTHBEARER"
    QString client_id;         // empty for the built-in providers
    QString client_secret;     // may be empty
    // A provider whose IMAP server takes no password (the user must choose OAuth 2.0).
    bool requires_oauth = false;
};

inline constexpr auto PROVIDER_FILE_VARIABLE = "TSUGUMI_OAUTH_PROVIDER_FILE";

// The built-in table: Google (imap.gmail.com) and Microsoft (outlook.office365.com).
std::vector<Provider> builtin_providers();

// The entry of a provider file: an object with name, imap_host, authorization_endpoint, token_endpoint,
// scope, sasl_mechanism, client_id and client_secret. Throws OAuthError naming what is wrong (not JSON,
// a missing field, an endpoint that is not https, an unknown mechanism).
Provider parse_provider(const QByteArray& json);

// The built-in table, then the entry of the provider file when the variable names one; a file that
// cannot be read or parsed is logged and left out. The file's entry comes first, so that it can stand
// in for a built-in provider of the same host.
std::vector<Provider> all_providers();

// The provider for an IMAP host, or none.
std::optional<Provider> provider_for_host(const QString& imap_host);

} // namespace oauth
