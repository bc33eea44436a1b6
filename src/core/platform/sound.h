#pragma once

#include <QString>

// The desktop's own new-mail sound.
namespace platform {

// Starts the new-mail sound and returns at once while it plays. On Windows that is the system sound
// "MailBeep" (the sound the Windows sound settings give to new-mail notification), else the asterisk
// beep; elsewhere the freedesktop sound theme's event "message-new-email" through libcanberra, when the
// program was built with it. Returns whether a sound was started: false when the platform has none,
// no sound server or device answers, or the theme has no such sound. Never throws. GUI thread only.
bool play_new_mail_sound();

// The note that tells the user which sound that is, in the words of the platform: the Windows system
// sound on Windows, the desktop's sound theme elsewhere.
QString new_mail_sound_note();

} // namespace platform
