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

} // namespace gui
