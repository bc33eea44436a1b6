/*
 * Asks the session bus whether the portal's name is already owned or could be activated; without a
 * bus the answer is false.
 */
#include "support/desktop_portal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace test_support {

bool desktop_portal_reachable()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (bus == nullptr)
        return false;
    return bus->isServiceRegistered(PORTAL_SERVICE).value() ||
           bus->activatableServiceNames().value().contains(PORTAL_SERVICE);
}

} // namespace test_support
