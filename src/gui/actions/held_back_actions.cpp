/*
 * Stores the user's answer about one held-back message, identified by account, mailbox and UID
 * together since a UID counts only within its mailbox, and emits pending_changed once the store
 * call has returned.
 */
#include "gui/actions/held_back_actions.h"

#include "gui/app_state.h"
#include "store/held_back.h"

namespace gui {

void take_in_held_back(AppState& state, qint64 account_id, const QString& mailbox, quint64 uid)
{
    store::take_in_held_back(account_id, mailbox, uid);
    Q_EMIT state.pending_changed();
}

void dismiss_held_back(AppState& state, qint64 account_id, const QString& mailbox, quint64 uid)
{
    store::dismiss_held_back(account_id, mailbox, uid);
    Q_EMIT state.pending_changed();
}

} // namespace gui
