#pragma once

#include <QtGlobal>

// Whether an account waits for new mail over IDLE: a setting per account in the settings table
// ("push/7"), on unless the user turned it off. An account whose server lacks IDLE uses the timer
// whatever the setting says.
namespace fetch {

// Throws store::StoreError. Any thread may call it.
bool push_enabled(qint64 account_id);
// Throws store::StoreError.
void set_push_enabled(qint64 account_id, bool enabled);
// Removes the setting of a deleted account, so that a later account never inherits it. Throws
// store::StoreError.
void forget_push_setting(qint64 account_id);

} // namespace fetch
