/*
 * Writes changes to stored mail, then emits mail_changed when mail moves or goes and
 * unread_changed when only its read state changes. Store failures are shown and swallowed by
 * move_mails_to_folder, announced and rethrown by delete_mails after partial work, and passed
 * straight on by the others.
 */
#include "gui/actions/mail_actions.h"

#include "gui/app_state.h"
#include "gui/common/ui_prompts.h"
#include "store/routing.h"

namespace gui {

void move_mails_to_folder(QWidget* parent, AppState& state, const QList<qint64>& mail_ids,
                          std::optional<qint64> folder_id)
{
    try {
        for (qint64 id : mail_ids)
            store::file_mail_by_hand(id, folder_id);
    } catch (const std::exception& e) {
        show_error(parent, e);
    }
    // Outside the try block, so it also runs after a failure. The first failure ends the loop: if
    // the third of five mails fails, two have moved and the last two are not tried.
    Q_EMIT state.mail_changed();
}

int route_mails_by_rules(AppState& state, const QList<qint64>& mail_ids)
{
    const int changed = store::route_mails_by_rules(mail_ids);
    Q_EMIT state.mail_changed();
    return changed;
}

void mark_mail_read(AppState& state, qint64 mail_id, const std::function<void()>& marked)
{
    store::mark_read(mail_id);
    // Calling an empty std::function would throw, and the default argument is an empty one.
    if (marked)
        marked();
    Q_EMIT state.unread_changed();
}

void mark_mails_read(AppState& state, const QList<qint64>& mail_ids, bool read)
{
    store::set_mails_read(mail_ids, read);
    Q_EMIT state.unread_changed();
}

void mark_folder_read(AppState& state, store::FolderSelector folder_id)
{
    store::mark_folder_read(folder_id);
    Q_EMIT state.unread_changed();
}

void delete_mails(AppState& state, const QList<qint64>& mail_ids, const std::function<void()>& deleted)
{
    const auto announce = [&] {
        if (deleted)
            deleted();
        Q_EMIT state.mail_changed();
    };
    qsizetype done = 0;
    try {
        for (qint64 id : mail_ids) {
            store::delete_mail(id);
            ++done;
        }
    } catch (...) {
        // If the first delete fails, nothing has changed, so neither the callback nor the signal
        // runs. If the third fails, done is 2 and both run before the exception goes on.
        if (done > 0)
            announce();
        throw;
    }
    announce();
}

void resort_all_mails(AppState& state, QObject* context, RerouteRunner::Done done)
{
    state.reroute_runner().request(context, std::move(done));
}

void announce_fetch_stored(AppState& state)
{
    Q_EMIT state.mail_changed();
}

} // namespace gui
