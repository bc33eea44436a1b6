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
            store::update_mail_folder(id, folder_id);
    } catch (const std::exception& e) {
        show_error(parent, e);
    }
    Q_EMIT state.mail_changed();
}

void mark_mail_read(AppState& state, qint64 mail_id, const std::function<void()>& marked)
{
    store::mark_read(mail_id);
    if (marked)
        marked();
    Q_EMIT state.unread_changed();
}

void mark_folder_read(AppState& state, store::FolderSelector folder_id)
{
    store::mark_folder_read(folder_id);
    Q_EMIT state.unread_changed();
}

void delete_mail(AppState& state, qint64 mail_id, const std::function<void()>& deleted)
{
    store::delete_mail(mail_id);
    if (deleted)
        deleted();
    Q_EMIT state.mail_changed();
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
