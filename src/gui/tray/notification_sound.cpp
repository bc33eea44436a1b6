/*
 * Tries to start a sound and beeps when that reports false or throws; both functions come from one
 * static backend whose empty members select the defaults.
 */
#include "gui/tray/notification_sound.h"

#include "log/log_categories.h"
#include "platform/sound.h"

#include <QApplication>
#include <QLoggingCategory>
#include <exception>

namespace gui {
namespace {

NotificationSoundBackend& installed_backend()
{
    static NotificationSoundBackend backend;
    return backend;
}

bool start_sound()
{
    const auto& play = installed_backend().play;
    try {
        // A plain false from either function is passed on without a log line; a throw is logged
        // first.
        return play ? play() : platform::play_new_mail_sound();
    } catch (const std::exception& e) {
        qCWarning(lc_notification, "通知音を再生できません: %s", e.what());
    } catch (...) {
        qCWarning(lc_notification, "通知音を再生できません");
    }
    // Reached after a caught exception, so the caller goes on to the beep.
    return false;
}

} // namespace

void play_notification_sound()
{
    if (start_sound())
        return;
    const auto& beep = installed_backend().beep;
    try {
        if (beep)
            beep();
        else
            QApplication::beep();
    } catch (...) {
        // A beep that cannot sound is no reason to bother the user or to stop.
    }
}

void set_notification_sound_backend(NotificationSoundBackend backend)
{
    installed_backend() = std::move(backend);
}

} // namespace gui
