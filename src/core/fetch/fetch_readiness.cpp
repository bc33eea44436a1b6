#include "fetch/fetch_readiness.h"

#include "store/accounts.h"

namespace fetch {

FetchReadiness check_fetch_readiness()
{
    if (store::get_all_accounts_without_passwords().empty())
        return FetchReadiness::NoAccount;
    return FetchReadiness::Ready;
}

} // namespace fetch
