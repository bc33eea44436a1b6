#pragma once

#include "timestamp/timestamp.h"

#include <QString>
#include <optional>
#include <vector>

// IMAP accounts. Passwords live in the credential store, never in the database: the row holds
// "__keyring__" and readers get the password restored.
namespace store {

class Connection;

inline constexpr auto KEYRING_PLACEHOLDER = "__keyring__";
inline constexpr auto DEFAULT_ACCOUNT_COLOR = "#4A90D9";

struct Account
{
    qint64 id = 0;
    QString email;
    QString password; // restored from the credential store; empty in the listings without passwords
    QString imap_host;
    int imap_port = 993;
    bool use_ssl = true;
    QString color;
    int check_interval = 15;
    timestamp::Timestamp created_at;
    // The name the account's server signs its Authentication-Results fields with, lower-cased; empty
    // until the first fetch that sees such a field learns it (learn_authserv_id) or the user sets it.
    QString authserv_id;
};

// Creates (account_id empty) or rewrites an account and stores its password in the credential store.
// Refuses, before touching the credential store, an address that another account already has and an
// account_id that names no account (deleted meanwhile).
// Throws StoreError (also carrying the credential store's message when it refuses the password).
qint64 save_account(const QString& email, const QString& password, const QString& imap_host,
                    int imap_port = 993, bool use_ssl = true,
                    const QString& color = QString::fromLatin1(DEFAULT_ACCOUNT_COLOR),
                    int check_interval = 15, std::optional<qint64> account_id = std::nullopt);

// All accounts, oldest first, with their passwords restored. A credential store that cannot be read
// throws StoreError; a missing entry gives an empty password.
std::vector<Account> get_all_accounts();

// One account with its password restored, or nothing when no account has the id. Throws StoreError
// like get_all_accounts.
std::optional<Account> get_account(qint64 account_id);

// The same listing without touching the credential store (password left empty); for views and timers.
std::vector<Account> get_all_accounts_without_passwords();

// The id of the account with that address, letter case ignored, over a connection the caller opened.
std::optional<qint64> find_account_id(Connection& db, const QString& email);

// Removes the account and its stored mail; after that has committed, its credential-store entry.
void delete_account(qint64 account_id);

// Sets the account's authserv-id (trimmed, lower-cased; empty: learn it again at the next fetch).
// Throws StoreError.
void set_authserv_id(qint64 account_id, const QString& authserv_id);
// Sets it only while the account has none. True when it was set. Throws StoreError.
bool learn_authserv_id(qint64 account_id, const QString& authserv_id);

// The smallest check interval over all accounts in minutes; 15 when there is none.
int get_min_check_interval();

} // namespace store
