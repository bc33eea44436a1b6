#pragma once

// Whether a fetch could do anything at all, asked before a fetch is started so that a run that would
// fetch nothing can say why instead. An empty whitelist is no reason: such a fetch screens every
// message, reading headers only, and fills the pending senders from which the user permits them.
namespace fetch {

enum class FetchReadiness {
    Ready,
    NoAccount, // no account is stored
};

// Reads the accounts. Throws store::StoreError when the store cannot be read. Any thread may call it.
FetchReadiness check_fetch_readiness();

} // namespace fetch
