#pragma once

#include "store/accounts.h"

#include <QString>
#include <vector>

// Password handling shared by the account operations and the migration. Internal to the store.
namespace store {

// Stores the password under the account's address, replacing an earlier entry. Throws StoreError
// with the credential store's message when the store refuses.
void save_password(const QString& email, const QString& password);

// The password for a row whose column holds `stored`: the credential-store entry for "__keyring__"
// (empty when there is none), otherwise `stored` itself. A store that cannot be read throws StoreError;
// a locked one throws it with platform::LOCKED_STORE_TEXT alone.
QString load_password(const QString& email, const QString& stored);

// Removes the entry; every failure is ignored.
void delete_password(const QString& email);

// The account rows, oldest first, with the password column as stored ("__keyring__", a password in
// clear from an older database, or empty); every row is read before the statement ends. For a
// reader that restores each password on its own, so that one unreadable entry fails only that account.
// Throws StoreError.
std::vector<Account> read_account_rows();

// `row` with its password restored by load_password.
Account hydrate_account(Account row);

} // namespace store
