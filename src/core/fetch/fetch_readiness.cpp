#include "fetch/fetch_readiness.h"

#include "store/accounts.h"
#include "store/permissions.h"

namespace fetch {

FetchReadiness check_fetch_readiness()
{
    if (store::get_all_accounts_without_passwords().empty())
        return FetchReadiness::NoAccount;
    if (store::get_allowed_set().isEmpty() && store::get_subject_keyword_set().isEmpty())
        return FetchReadiness::NoPermission;
    return FetchReadiness::Ready;
}

} // namespace fetch
