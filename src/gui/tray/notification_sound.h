#pragma once

#include <functional>

namespace gui {

// Plays the new-mail sound and returns at once while it plays: the desktop's own sound
// (platform::play_new_mail_sound), or, when that cannot be started, the application beep, tried once.
// Never fails: whatever either of them throws is swallowed. GUI thread only.
void play_notification_sound();

// What play_notification_sound uses. play answers whether a sound was started.
struct NotificationSoundBackend
{
    std::function<bool()> play;
    std::function<void()> beep;
};

// Replaces the backend, so that a test can see which way the sound went; an empty member restores that
// member's default (the platform sound, QApplication::beep). GUI thread only.
void set_notification_sound_backend(NotificationSoundBackend backend);

} // namespace gui
