#include "gui/actions/account_actions.h"

#include "fetch/fetch_outcome.h"
#include "fetch/push_setting.h"

namespace gui {

qint64 save_account(const QString& email, const QString& password, const QString& imap_host, int imap_port,
                    bool use_ssl, const QString& color, int check_interval, std::optional<qint64> account_id)
{
    return store::save_account(email, password, imap_host, imap_port, use_ssl, color, check_interval,
                               account_id);
}

void set_authserv_id(qint64 account_id, const QString& authserv_id)
{
    store::set_authserv_id(account_id, authserv_id);
}

void delete_account(qint64 account_id)
{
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
