/*
 * Answers whether a system tray exists, asking a replaceable function held in a static before
 * falling back to Qt.
 */
#include "gui/system_tray.h"

#include <QSystemTrayIcon>

namespace gui {
namespace {

std::function<bool()>& _probe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

bool system_tray_available()
{
    return _probe() ? _probe()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void set_system_tray_probe(std::function<bool()> probe)
{
    _probe() = std::move(probe);
}

} // namespace gui
