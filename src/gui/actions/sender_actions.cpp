/*
 * Applies the user's decisions about senders and subject keywords to the store and emits
 * folders_changed or pending_changed for the views concerned. Permitting or dismissing pending
 * senders first takes a snapshot and returns it, and undo_sender_change writes such a snapshot
 * back. Lists are worked through one sender at a time; when one fails, the part already written is
 * announced before the exception goes on. permit_first_sender and delete_subject_keyword are given
 * no state and announce nothing.
 */
#include "gui/actions/sender_actions.h"

#include "gui/app_state.h"
#include "store/folders.h"
#include "store/mailer_contacts.h"
#include "store/permissions.h"
#include "store/sender_entry.h"
#include "store/sender_filter.h"
#include "store/sender_snapshot.h"
#include "store/text.h"

namespace gui {

std::optional<QString> pending_domain(const QString& address)
{
    // Cuts at the first "@". Text without one gives an empty optional; an "@" at the very end
    // still gives an optional with a value.
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    return store::folded(address.mid(at + 1));
}

void add_sender_to_folder(AppState& state, const QString& address, const QString& display_name,
                          std::optional<qint64> folder_id)
{
    store::add_sender_to_folder(address, display_name, folder_id);
    Q_EMIT state.folders_changed();
    Q_EMIT state.pending_changed();
}

void delete_sender(AppState& state, qint64 entry_id)
{
    store::delete_whitelist(entry_id);
    Q_EMIT state.folders_changed();
}

void assign_sender(AppState& state, qint64 entry_id, qint64 folder_id)
{
    store::assign_whitelist_to_folder(entry_id, folder_id);
    Q_EMIT state.folders_changed();
}

store::SenderSnapshot permit_pending(AppState& state, const QString& address, const QString& display_name,
                                     std::optional<qint64> folder_id)
{
    return permit_pending_senders(state, {{address, display_name}}, folder_id);
}

store::SenderSnapshot dismiss_pending(AppState& state, qint64 pending_id)
{
    return dismiss_pending_senders(state, {pending_id});
}

store::SenderSnapshot permit_pending_senders(AppState& state, const std::vector<PendingChoice>& senders,
                                             std::optional<qint64> folder_id)
{
    // Collects all addresses before the first write, so that a single snapshot holds the state
    // before the whole batch and can undo it in one step.
    store::SnapshotScope scope;
    for (const PendingChoice& sender : senders)
        scope.entries.append(sender.address);
    store::SenderSnapshot snapshot = store::take_sender_snapshot(scope);
    std::size_t written = 0;
    try {
        for (const PendingChoice& sender : senders) {
            store::allow_pending_sender(sender.address, sender.display_name, folder_id);
            ++written;
        }
    } catch (...) {
        // A failure on the first sender has changed nothing to show; after later ones, the views
        // must drop the senders already permitted.
        if (written > 0)
            Q_EMIT state.pending_changed();
        throw;
    }
    Q_EMIT state.pending_changed();
    return snapshot;
}

store::SenderSnapshot dismiss_pending_senders(AppState& state, const std::vector<qint64>& pending_ids)
{
    // The scope takes entries first and pending ids second. Dismissing goes by id, so the entries
    // stay empty; permit_domain fills the scope the other way round.
    store::SenderSnapshot snapshot = store::take_sender_snapshot({{}, pending_ids});
    std::size_t written = 0;
    try {
        for (qint64 id : pending_ids) {
            store::dismiss_pending_sender(id);
            ++written;
        }
    } catch (...) {
        if (written > 0)
            Q_EMIT state.pending_changed();
        throw;
    }
    Q_EMIT state.pending_changed();
    return snapshot;
}

void restore_dismissed(AppState& state, qint64 pending_id)
{
    store::restore_dismissed_sender(pending_id);
    Q_EMIT state.pending_changed();
}

void undo_sender_change(AppState& state, const store::SenderSnapshot& snapshot)
{
    store::restore_sender_snapshot(snapshot);
    // Permitting may have put the senders into a folder, so the folder views need the refresh as
    // well as the pending list.
    Q_EMIT state.folders_changed();
    Q_EMIT state.pending_changed();
}

store::SenderSnapshot permit_domain(AppState& state, const QString& domain)
{
    // Expects the domain without "@", as pending_domain returns it: "example.com" becomes
    // "@example.com". The snapshot and the write use this same text, so that the undo covers the
    // entry made here.
    const QString entry = QLatin1Char('@') + domain;
    store::SenderSnapshot snapshot = store::take_sender_snapshot({{entry}, {}});
    // The store clears the rows of every sender the entry permits.
    store::allow_pending_sender(entry, QString(), std::nullopt);
    Q_EMIT state.pending_changed();
    return snapshot;
}

void add_contacts(AppState& state, const std::vector<store::Contact>& contacts, int& added, int& skipped)
{
    // Reset before anything can throw, because the caller may read both counts after an exception.
    // If add_whitelist returns true, then false, then throws, the caller finds added 1 and skipped
    // 1.
    added = 0;
    skipped = 0;
    try {
        for (const store::Contact& contact : contacts) {
            if (store::add_whitelist(contact.address, contact.name))
                ++added;
            else
                ++skipped;
        }
    } catch (...) {
        if (added > 0)
            Q_EMIT state.pending_changed();
        throw;
    }
    if (added > 0)
        Q_EMIT state.pending_changed(); // permitted senders leave the pending list
}

store::CsvImportResult import_whitelist_csv(AppState& state, const QString& path)
{
    const store::CsvImportResult result = store::import_whitelist_csv(path);
    // Emitted whatever the counts in the result are, unlike in add_contacts, which stays quiet
    // when nothing was added.
    Q_EMIT state.pending_changed();
    return result;
}

FirstSender permit_first_sender(const QString& entry, std::optional<qint64> folder_id)
{
    const store::ParsedEntry parsed = store::parse_entry(entry);
    // The step asks for an address or a domain, so a domain without its "@" is taken as the domain.
    if (parsed.kind != store::EntryKind::Address && parsed.kind != store::EntryKind::Domain &&
        parsed.kind != store::EntryKind::BareDomain)
        return FirstSender::Refused;
    // With a folder given, the checks for a covering domain and for an existing entry are passed
    // over, so the answer is Added whenever the store does not throw.
    if (folder_id) {
        store::add_sender_to_folder(parsed.entry, QString(), folder_id);
        return FirstSender::Added;
    }
    // Asked before adding: an address that a listed domain covers is reported as DomainListed and
    // gets no entry of its own.
    if (store::find_covering_domain_entry(parsed.entry))
        return FirstSender::DomainListed;
    return store::add_whitelist(parsed.entry) ? FirstSender::Added : FirstSender::Listed;
}

bool add_subject_keyword(AppState& state, const QString& keyword)
{
    // False means that no keyword was added, so the pending list is left alone and the caller can
    // tell the user.
    if (!store::add_subject_keyword(keyword))
        return false;
    Q_EMIT state.pending_changed();
    return true;
}

void delete_subject_keyword(qint64 keyword_id)
{
    store::delete_subject_keyword(keyword_id);
}

} // namespace gui
