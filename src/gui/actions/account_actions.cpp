/*
 * Passes the GUI's account edits on to the store and the fetch module, mostly as single calls.
 * Signing in with OAuth takes several steps: it looks up the account, picks the provider and the
 * client, waits for the browser and then stores the result. Exceptions are not caught here, so a
 * failing step skips those after it and reaches the caller.
 */
#include "gui/actions/account_actions.h"

#include "fetch/fetch_outcome.h"
#include "fetch/push_setting.h"
#include "gui/common/browser.h"
#include "oauth/oauth_error.h"
#include "oauth/providers.h"
#include "oauth/sign_in.h"
#include "oauth/token_store.h"
#include "store/store_error.h"

#include <QProgressDialog>

namespace gui {

qint64 save_account(const QString& email, const QString& password, const QString& imap_host, int imap_port,
                    bool use_ssl, const QString& color, int check_interval, std::optional<qint64> account_id)
{
    return store::save_account(email, password, imap_host, imap_port, use_ssl, color, check_interval,
                               account_id);
}

void save_account_folders(qint64 account_id, const std::vector<store::AccountFolder>& folders)
{
    store::set_account_folders(account_id, folders);
}

void set_authserv_id(qint64 account_id, const QString& authserv_id)
{
    store::set_authserv_id(account_id, authserv_id);
}

void set_auth_method(qint64 account_id, store::AuthMethod method)
{
    store::set_auth_method(account_id, method);
}

void sign_in_with_oauth(QWidget* parent, qint64 account_id, const QString& client_id,
                        const QString& client_secret)
{
    std::optional<store::Account> account;
    for (store::Account& row : store::get_all_accounts_without_passwords()) {
        if (row.id == account_id)
            account = std::move(row);
    }
    if (!account)
        throw store::StoreError(QStringLiteral("このアカウントは見つかりません。既に削除されています。"));
    std::optional<oauth::Provider> provider = oauth::provider_for_host(account->imap_host);
    if (!provider)
        throw oauth::OAuthError(
            QStringLiteral("ホスト「%1」のOAuth 2.0プロバイダーがありません。").arg(account->imap_host));
    // ID and secret are chosen as a pair. A given ID brings the secret given with it, even an
    // empty one, and is not combined with a stored secret; a blank ID leaves client_secret unused.
    // With neither a given nor a stored ID, the provider keeps the client it came with.
    if (!client_id.trimmed().isEmpty()) {
        provider->client_id = client_id.trimmed();
        provider->client_secret = client_secret;
    } else if (const std::optional<oauth::StoredTokens> earlier = oauth::load_tokens(account->email);
               earlier && !earlier->client_id.isEmpty()) {
        provider->client_id = earlier->client_id;
        provider->client_secret = earlier->client_secret;
    }
    // The browser may be closed without an answer: the user can end the wait instead of sitting it out.
    QProgressDialog waiting(QStringLiteral("ブラウザで %1 にサインインしてください…").arg(provider->name),
                            QStringLiteral("キャンセル"), 0, 0, parent);
    waiting.setWindowTitle(QStringLiteral("サインイン"));
    // Without this, QProgressDialog holds itself back for some seconds before it appears. The
    // range 0 to 0 makes it a busy indicator, as the length of the wait is unknown.
    waiting.setMinimumDuration(0);
    waiting.show();
    oauth::SignInOptions options;
    options.open_browser = open_in_browser;
    // Holds a reference to the local dialog, so it must not be called after this function has
    // returned.
    options.cancelled = [&waiting] { return waiting.wasCanceled(); };
    const oauth::StoredTokens tokens = oauth::sign_in(*provider, account->email, options);
    // The tokens go first: if saving them throws, the account keeps its former method instead of
    // being switched to OAuth 2.0 with no tokens stored. They are filed under the address, the
    // method under the account id.
    oauth::save_tokens(account->email, tokens);
    store::set_auth_method(account->id, store::AuthMethod::OAuth2);
}

void delete_account(qint64 account_id)
{
    // Comes first, so that when it throws, the account still in the store keeps its fetch outcome
    // and push setting.
    store::delete_account(account_id);
    // The card's record goes with the account; the status pill stops counting its failure.
    fetch::forget_account_outcome(account_id);
    fetch::forget_push_setting(account_id);
}

void set_account_push(qint64 account_id, bool enabled)
{
    fetch::set_push_enabled(account_id, enabled);
}

} // namespace gui
