/*
 * Writes folder changes to the store and then emits the state's signals, so that the views reload
 * what has been written. A store call that throws skips the signals after it, except in
 * create_sorted_subfolder, which announces the partial work and rethrows. That function and
 * create_folder_for_sender also ask the state's runner for a re-sort once their signals are out.
 * The progress of a sorted subfolder is kept in the caller's SortedSubfolder, which stays readable
 * after an exception.
 */
#include "gui/actions/folder_actions.h"

#include "gui/app_state.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/routing.h"

namespace gui {
namespace {

// Gives the sender a "from" rule of subfolder_id; false when it is assigned to a folder other than the
// parent, with the reason in skipped.
bool add_sender_rule(qint64 parent_id, qint64 subfolder_id, const QString& address, QStringList& skipped)
{
    // Finds or creates the entry first, because both the lookup and the assignment below go by its
    // id.
    const std::optional<qint64> listed = store::get_or_create_whitelist(address);
    if (!listed)
        return false; // blank once trimmed: never a rule
    const std::optional<qint64> assigned = store::get_whitelist_folder(*listed);
    if (assigned && *assigned != parent_id) {
        const std::optional<store::Folder> folder = store::get_folder(*assigned);
        // Only a root folder is named. A subfolder, or a folder that get_folder does not find, is
        // shown by its number: id 7 gives "フォルダID=7".
        const QString where =
            folder && !folder->parent_id ? folder->name : QStringLiteral("フォルダID=%1").arg(*assigned);
        skipped.append(QStringLiteral("%1（既に「%2」へ割り当て済み）").arg(address, where));
        return false;
    }
    // Past the check above, the sender is either unassigned or already with the parent, so only
    // the first case needs a write. The assignment leads to the parent folder, and the "from" rule
    // then picks the subfolder.
    if (!assigned)
        store::assign_whitelist_to_folder(*listed, parent_id);
    store::add_keyword_rule(subfolder_id, address, QStringLiteral("from"));
    return true;
}

void write_sorted_subfolder(qint64 parent_id, const QString& name, const QStringList& senders,
                            const QString& keyword, const QString& rule, SortedSubfolder& made)
{
    const qint64 subfolder = store::create_folder(name, parent_id);
    // Set before anything else can throw: the handler in create_sorted_subfolder reads it to
    // decide whether there is something to announce.
    made.created = true;
    for (const QString& address : senders) {
        // An entry without "@" is passed over silently: it is neither counted nor listed in
        // skipped. The count rises only once the rule is stored, so it is still right when a later
        // sender throws.
        if (address.contains(QLatin1Char('@')) &&
            add_sender_rule(parent_id, subfolder, address, made.skipped))
            ++made.senders;
    }
    if (rule == QStringLiteral("none") || keyword.isEmpty())
        return;
    // "both" passes this test and the next one, and so writes two rules for the same keyword.
    if (rule == QStringLiteral("subject") || rule == QStringLiteral("both"))
        store::add_keyword_rule(subfolder, keyword, QStringLiteral("subject"));
    if (rule == QStringLiteral("body") || rule == QStringLiteral("both"))
        store::add_keyword_rule(subfolder, keyword, QStringLiteral("body"));
    made.keyword_rules = true;
}

} // namespace

qint64 create_root_folder(AppState& state, const QString& name)
{
    const qint64 id = store::create_folder(name);
    Q_EMIT state.folders_changed();
    return id;
}

qint64 create_subfolder(AppState& state, const QString& name, qint64 parent_id)
{
    const qint64 id = store::create_folder(name, parent_id);
    Q_EMIT state.folders_changed();
    return id;
}

qint64 create_first_folder(const QString& name)
{
    return store::create_folder(name);
}

void rename_folder(AppState& state, qint64 folder_id, const QString& name)
{
    store::rename_folder(folder_id, name);
    Q_EMIT state.folders_changed();
}

void delete_folder(AppState& state, qint64 folder_id, ScopeAfterDelete scope)
{
    // The scope is changed only after the delete has succeeded; a failed delete leaves the user's
    // view as it was.
    store::delete_folder(folder_id);
    if (scope == ScopeAfterDelete::ShowAll) {
        // Blocks all signals of the state, but only to the end of this block: the two
        // announcements below must get through.
        const QSignalBlocker quiet(state);
        state.set_scope(MailScope::all());
    }
    Q_EMIT state.folders_changed();
    Q_EMIT state.mail_changed();
}

void set_folder_muted(AppState& state, qint64 folder_id, bool muted)
{
    store::set_folder_muted(folder_id, muted);
    Q_EMIT state.folders_changed();
    Q_EMIT state.unread_changed();
}

qint64 add_keyword_rule(AppState& state, qint64 subfolder_id, const QString& keyword, const QString& field)
{
    const qint64 id = store::add_keyword_rule(subfolder_id, keyword, field);
    Q_EMIT state.folders_changed();
    return id;
}

void delete_keyword_rule(AppState& state, qint64 rule_id)
{
    store::delete_keyword_rule(rule_id);
    Q_EMIT state.folders_changed();
}

bool create_folder_for_sender(AppState& state, const QString& name, const QString& sender_address,
                              qint64 mail_id, QObject* context, RerouteRunner::Done done)
{
    const qint64 folder_id = store::create_folder(name);
    // A blank sender address gives no entry: the mail is then filed by hand, where re-sorts leave it.
    const std::optional<qint64> entry = store::get_or_create_whitelist(sender_address);
    if (!entry) {
        // No re-sort is requested on this path, so the move is announced right here with
        // mail_changed, and done is dropped without a call.
        store::file_mail_by_hand(mail_id, folder_id);
        Q_EMIT state.folders_changed();
        Q_EMIT state.mail_changed();
        return false;
    }
    // Must come before the routing below, which would otherwise sort the mail without the new
    // assignment.
    store::assign_whitelist_to_folder(*entry, folder_id);
    // The user asked for this very mail to be sorted: should it have been filed by hand, it is the
    // rules' again (its sender's other mail filed by hand stays where it is).
    store::route_mails_by_rules({mail_id});
    Q_EMIT state.folders_changed();
    state.reroute_runner().request(context, std::move(done));
    return true;
}

bool create_sorted_subfolder(AppState& state, qint64 parent_id, const QString& name,
                             const QStringList& senders, const QString& keyword, const QString& rule,
                             SortedSubfolder& made, QObject* context, RerouteRunner::Done done)
{
    try {
        write_sorted_subfolder(parent_id, name, senders, keyword, rule, made);
    } catch (...) {
        // Still false when creating the folder itself failed; nothing was written then, and
        // nothing is announced.
        if (made.created) {
            Q_EMIT state.folders_changed();
            Q_EMIT state.pending_changed();
        }
        throw;
    }
    Q_EMIT state.folders_changed();
    Q_EMIT state.pending_changed(); // permitted senders leave the pending list
    // Nothing new to sort by means no run: with two senders both skipped and the rule "none", the
    // subfolder exists, but the result is false and done is not called.
    if (made.senders == 0 && !made.keyword_rules)
        return false;
    state.reroute_runner().request(context, std::move(done));
    return true;
}

} // namespace gui
