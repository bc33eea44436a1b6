#pragma once

// Whether a fetch could store anything at all, asked before a fetch is started so that a run that would
// fetch nothing can say why instead.
namespace fetch {

enum class FetchReadiness {
    Ready,
    NoAccount,    // no account is stored
    NoPermission, // neither a whitelist entry nor a subject keyword is stored: every mail would be refused
};

// Reads the accounts, then the whitelist and the subject keywords; the first missing one decides.
// Throws store::StoreError when the store cannot be read. Any thread may call it.
FetchReadiness check_fetch_readiness();

} // namespace fetch
