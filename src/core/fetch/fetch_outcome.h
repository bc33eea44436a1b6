#pragma once

#include <QString>
#include <optional>

// The outcome of the last fetch, kept in the settings table so that every client of the store (the
// window, the command-line client) records it the same way and the window can show what it knows of a
// fetch made elsewhere.
namespace fetch {

enum class FetchEnd {
    Completed, // every account was fetched
    Failed,    // at least one account failed
    Stopped,   // the user stopped the run before it was done (and no account failed)
};

struct LastFetch
{
    QString at;               // local timestamp, as store::local_timestamp() writes it
    std::optional<int> count; // mails newly stored by the run; empty when none is recorded
    FetchEnd end = FetchEnd::Completed;
};

// Writes "last_fetch_at", "last_fetch_count", "last_fetch_ok" ("1", or "0" after a failure) and
// "last_fetch_stopped" ("1" or "0"), stamped now. A failure outweighs a stop. Throws store::StoreError.
// Any thread may call it.
void record_fetch_outcome(int count, bool had_error, bool stopped);

// The last recorded fetch, or nullopt when none is recorded. An "last_fetch_ok" other than "1" reads as
// Failed; a "last_fetch_count" that is missing or not a number leaves count empty. Throws
// store::StoreError.
std::optional<LastFetch> last_fetch();

} // namespace fetch
