/*
 * Stores the push switch of each account as a text value in app_settings, under a key built from
 * the account id.
 */
#include "fetch/push_setting.h"

#include "store/schema.h"
#include "store/sqlite.h"

#include <QString>

namespace fetch {

namespace {

QString push_key(qint64 account_id)
{
    return QStringLiteral("push/%1").arg(account_id);
}

} // namespace

bool push_enabled(qint64 account_id)
{
    // Only a stored "0" means off; any other value reads as on, so on is the default.
    return store::get_setting(push_key(account_id)) != QStringLiteral("0");
}

void set_push_enabled(qint64 account_id, bool enabled)
{
    store::set_setting(push_key(account_id), enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

void forget_push_setting(qint64 account_id)
{
    store::Statement remove(store::get_connection(), "DELETE FROM app_settings WHERE key = ?1");
    remove.bind(1, push_key(account_id));
    remove.run();
}

} // namespace fetch
