#pragma once

#include "gui/fetch/reroute_runner.h"
#include "store/sender_snapshot.h"

#include <QString>
#include <optional>
#include <vector>

namespace store {
struct Contact;
struct CsvImportResult;
} // namespace store

// The writes of the GUI about senders: whitelist entries, their folders, pending senders and the
// subject keywords that permit mail. Each does the store call, then announces it on the state; they
// throw store::StoreError like the store (nothing is announced then). GUI thread only.
namespace gui {

class AppState;

// Permits the address (or "@domain") into the folder: folders_changed and pending_changed.
void add_sender_to_folder(AppState& state, const QString& address, const QString& display_name,
                          std::optional<qint64> folder_id);
// Removes the whitelist entry: folders_changed.
void delete_sender(AppState& state, qint64 entry_id);
// Assigns the whitelist entry to the root folder: folders_changed.
void assign_sender(AppState& state, qint64 entry_id, qint64 folder_id);

// The permits and dismissals of the pending page. Each announces pending_changed and returns what
// undo_sender_change needs to take it back. Of several, those written before a failure stay written and
// are announced before the failure is thrown on.
store::SenderSnapshot permit_pending(AppState& state, const QString& address, const QString& display_name,
                                     std::optional<qint64> folder_id);
store::SenderSnapshot dismiss_pending(AppState& state, qint64 pending_id);

// One pending sender to permit: its address and the name its mail gave (may be empty).
struct PendingChoice
{
    QString address;
    QString display_name;
};
// Permits every sender into the one folder, or each without one as permit_pending does.
store::SenderSnapshot permit_pending_senders(AppState& state, const std::vector<PendingChoice>& senders,
                                             std::optional<qint64> folder_id);
store::SenderSnapshot dismiss_pending_senders(AppState& state, const std::vector<qint64>& pending_ids);
// Puts a dismissed record back on the pending list: pending_changed.
void restore_dismissed(AppState& state, qint64 pending_id);
// Takes back a permit or a dismissal (store::restore_sender_snapshot): pending_changed and, as a permit's
// whitelist entry and its folder go with it, folders_changed.
void undo_sender_change(AppState& state, const store::SenderSnapshot& snapshot);
// The domain of a pending address for grouping: everything after the first "@", lower-cased; empty for
// an address without "@".
std::optional<QString> pending_domain(const QString& address);
// Permits "@domain", which clears the pending rows of every sender the entry permits (the domain and its
// subdomains). pending_changed; returns what undo_sender_change needs.
store::SenderSnapshot permit_domain(AppState& state, const QString& domain);

// Adds the contacts to the whitelist, each in its own transaction; counts those added and those listed
// already. Those added before a failure stay added and are announced (pending_changed) before the
// failure is thrown on.
void add_contacts(AppState& state, const std::vector<store::Contact>& contacts, int& added, int& skipped);
// Imports the whitelist file: pending_changed (imported addresses leave the pending list).
store::CsvImportResult import_whitelist_csv(AppState& state, const QString& path);

// What became of a sender entered at first use.
enum class FirstSender {
    Added,
    Listed,       // listed already (letter case ignored): it permits the sender all the same
    DomainListed, // an address a listed domain entry permits already: not added (see below)
    Refused       // neither an address nor an "@domain" once normalised (store::parse_entry)
};

// An address or "@domain" permitted at first use, before any window shows senders, optionally into a
// folder: nothing to announce. The text is normalised (store::parse_entry); a domain written without "@"
// is taken as "@" + it. Without a folder, an address that a listed domain entry permits is not added, as
// an exact entry would outrank the domain's folder; a folder chosen for it is the user's own decision.
FirstSender permit_first_sender(const QString& entry, std::optional<qint64> folder_id = std::nullopt);

// Subject keywords permit mail but route nothing; a new one may end the wait of pending senders
// (pending_changed). False for a duplicate, with nothing announced.
bool add_subject_keyword(AppState& state, const QString& keyword);
void delete_subject_keyword(qint64 keyword_id);

} // namespace gui
