/*
 * Checks accounts before permissions and returns at the first gap, so without an account the
 * filter is not loaded.
 */
#include "fetch/fetch_readiness.h"

#include "store/accounts.h"
#include "store/sender_filter.h"

namespace fetch {

FetchReadiness check_fetch_readiness()
{
    if (store::get_all_accounts_without_passwords().empty())
        return FetchReadiness::NoAccount;
    if (store::load_sender_filter().empty())
        return FetchReadiness::NoPermission;
    return FetchReadiness::Ready;
}

} // namespace fetch
