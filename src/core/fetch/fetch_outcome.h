#pragma once

#include <QList>
#include <QString>
#include <optional>

// The outcome of the last fetch, kept in the settings table so that every client of the store (the
// window, the command-line client) records it the same way and the window can show what it knows of a
// fetch made elsewhere. Two records: the last run as a whole (the status pill) and, per account, the
// last run that reached that account (its card).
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

// Writes "last_fetch_at", "last_fetch_count", "last_fetch_ok" ("1", or "0" after a failure),
// "last_fetch_stopped" ("1" or "0") and "last_fetch_failed_accounts" (the ids, comma-separated), stamped
// now. A failure outweighs a stop. Throws store::StoreError. Any thread may call it.
void record_fetch_outcome(int count, bool had_error, bool stopped, const QList<qint64>& failed_accounts = {});

// The last recorded fetch, or nullopt when none is recorded. An "last_fetch_ok" other than "1" reads as
// Failed; a "last_fetch_count" that is missing or not a number leaves count empty. Throws
// store::StoreError.
std::optional<LastFetch> last_fetch();

// The account's part of a run, stamped now: the mails it stored and how it ended. Throws
// store::StoreError. Any thread may call it.
void record_account_outcome(qint64 account_id, int count, FetchEnd end);
// The account's last recorded part of a run, or nullopt when no run has reached it. Throws
// store::StoreError.
std::optional<LastFetch> last_account_fetch(qint64 account_id);
// Removes the account's record (the account is gone). Throws store::StoreError.
void forget_account_outcome(qint64 account_id);

// Whether the last run, as last_fetch() read it, still reads as failed: it failed, and either the
// failure concerned no account in particular (the run could not begin, or the recording client named
// none) or one of the accounts that failed still exists. A failure of accounts deleted since is
// forgotten. Throws store::StoreError.
bool failure_stands(const LastFetch& last);

} // namespace fetch
