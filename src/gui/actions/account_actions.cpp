#include "gui/actions/account_actions.h"

#include "fetch/fetch_outcome.h"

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

void delete_account(qint64 account_id)
{
    store::delete_account(account_id);
    // The card's record goes with the account; the status pill stops counting its failure.
    fetch::forget_account_outcome(account_id);
}

} // namespace gui
