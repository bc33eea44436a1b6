#pragma once

#include <QString>

// The user's answers about mail held back as forged (store/held_back.h). Each announces
// pending_changed; they throw store::StoreError like the store (nothing is announced then). GUI thread
// only.
namespace gui {

class AppState;

// Takes that one message of the account's server folder in: the next fetch reads it whole, whatever its
// results say.
void take_in_held_back(AppState& state, qint64 account_id, const QString& mailbox, quint64 uid);
// Leaves it out for good: it is not listed and not read again.
void dismiss_held_back(AppState& state, qint64 account_id, const QString& mailbox, quint64 uid);

} // namespace gui
