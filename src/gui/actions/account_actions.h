#pragma once

#include "store/account_folders.h"
#include "store/accounts.h"

#include <QString>

class QWidget;
#include <optional>
#include <vector>

// The account writes of the GUI. They throw store::StoreError like the store. The accounts page
// announces the change once its editor has closed or the delete is done (its accounts_changed, which
// the window passes on to the state), and the setup wizard writes before any window shows accounts, so
// these announce nothing themselves. GUI thread only.
namespace gui {

// Creates (account_id empty) or rewrites an account with its password (store::save_account); the id.
qint64 save_account(const QString& email, const QString& password, const QString& imap_host, int imap_port,
                    bool use_ssl, const QString& color, int check_interval,
                    std::optional<qint64> account_id = std::nullopt);
// Replaces the server folders the account reads besides INBOX (store::set_account_folders).
void save_account_folders(qint64 account_id, const std::vector<store::AccountFolder>& folders);
// Sets the name the account's server signs its authentication results with (empty: learnt again at
// the next fetch).
void set_authserv_id(qint64 account_id, const QString& authserv_id);
// Turns the account's push (IDLE) on or off (fetch::set_push_enabled); announced with the editor's save.
void set_account_push(qint64 account_id, bool enabled);
// Sets how the account signs in (store::set_auth_method).
void set_auth_method(qint64 account_id, store::AuthMethod method);
// Turns the account into an OAuth 2.0 account of the provider for its host and signs it in: the system
// browser shows the provider's page (gui/common/browser.h) while a local event loop waits for the
// redirect, with a box over `parent` whose キャンセル ends the wait; the tokens go to the credential store.
// The client is the one given, else that of an earlier sign-in, else the provider's own. Throws
// oauth::OAuthError (no provider, no client ID, a failed or abandoned sign-in), platform::CredentialError and
// store::StoreError; the account keeps its method then.
void sign_in_with_oauth(QWidget* parent, qint64 account_id, const QString& client_id = QString(),
                        const QString& client_secret = QString());
// Deletes the account with its password, its stored mail and the record of its last fetch.
void delete_account(qint64 account_id);

} // namespace gui
