/*
 * Decides whether a tray is present: an installed probe is run on each call, and without one Qt is
 * asked afresh.
 */
#include "gui/tray/system_tray.h"

#include <QSystemTrayIcon>

namespace gui {
namespace {

std::function<bool()>& installed_probe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

bool system_tray_available()
{
    return installed_probe() ? installed_probe()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void set_system_tray_probe(std::function<bool()> probe)
{
    installed_probe() = std::move(probe);
}

} // namespace gui
