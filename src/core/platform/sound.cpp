#include "platform/sound.h"

#include "shell/app_name.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <mmsystem.h>
#include <windows.h>
#elif defined(TSUGUMI_HAVE_CANBERRA)
#include <canberra.h>
#endif

namespace platform {

#if defined(Q_OS_WIN)

bool play_new_mail_sound()
{
    if (PlaySoundW(L"MailBeep", nullptr, SND_ALIAS | SND_ASYNC))
        return true;
    return MessageBeep(MB_ICONASTERISK) != 0;
}

#elif defined(TSUGUMI_HAVE_CANBERRA)

namespace {

// The one context of the process. Canberra plays in the background for as long as its context lives,
// so the context is kept until the process ends instead of being destroyed after each call. A context
// that could not be opened (no sound server or device yet) is dropped, and the next call tries anew.
ca_context* context()
{
    static ca_context* shared = nullptr;
    if (shared != nullptr)
        return shared;
    ca_context* created = nullptr;
    if (ca_context_create(&created) != CA_SUCCESS || created == nullptr)
        return nullptr;
    ca_context_change_props(created, CA_PROP_APPLICATION_NAME, shell::APP_NAME.toUtf8().constData(),
                            CA_PROP_APPLICATION_ID, "tsugumipost", static_cast<const char*>(nullptr));
    if (ca_context_open(created) != CA_SUCCESS) {
        ca_context_destroy(created);
        return nullptr;
    }
    shared = created;
    return shared;
}

} // namespace

bool play_new_mail_sound()
{
    ca_context* opened = context();
    if (opened == nullptr)
        return false;
    return ca_context_play(opened, 0, CA_PROP_EVENT_ID, "message-new-email", CA_PROP_EVENT_DESCRIPTION,
                           "新着メール", static_cast<const char*>(nullptr)) == CA_SUCCESS;
}

#else

bool play_new_mail_sound()
{
    return false;
}

#endif

QString new_mail_sound_note()
{
#ifdef Q_OS_WIN
    return QStringLiteral("※ Windows のシステムサウンド「メール通知」を使用します");
#else
    return QStringLiteral("※ デスクトップのサウンドテーマの新着メール音を使用します");
#endif
}

} // namespace platform
