/*
 * Connects the desktop's tray to the window through signals: menu entries, a double click and
 * toast clicks are turned into requests, and the window's state is not touched here. Set-up may
 * succeed late or not at all, so the unread count is stored apart from the icon. Sounds and toasts
 * do not depend on the icon and work without a tray.
 */
#include "gui/tray/tray_icon.h"

#include "gui/common/icons.h"
#include "gui/tray/notification_sound.h"
#include "gui/tray/system_tray.h"
#include "gui/tray/toast_notification.h"
#include "shell/app_name.h"
#include "shell/appearance.h"

#include <QMenu>
#include <QTimer>
#include <utility>

namespace gui {

TrayIcon::TrayIcon(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

void TrayIcon::set_up(int retry)
{
    if (m_icon != nullptr)
        return;
    if (!system_tray_available()) {
        // The checks run with retry 0 to 10, eleven in all; the last comes about 10 * 3000 ms = 30
        // s after the first and schedules no further one.
        if (retry < RETRIES)
            QTimer::singleShot(RETRY_MS, this, [this, retry] { set_up(retry + 1); });
        return;
    }
    m_icon = new QSystemTrayIcon(make_app_icon(), this);
    // Uses the stored count, which may have been reported while there was no icon yet.
    m_icon->setToolTip(tool_tip(m_unread));
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activate);
    m_menu = new QMenu(m_window);
    connect(m_menu->addAction(QStringLiteral("表示 / 非表示")), &QAction::triggered, this,
            &TrayIcon::toggle_requested);
    connect(m_menu->addAction(QStringLiteral("メールを受信")), &QAction::triggered, this,
            &TrayIcon::fetch_requested);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("終了")), &QAction::triggered, this, &TrayIcon::quit_requested);
    m_icon->setContextMenu(m_menu);
    m_icon->show();
}

QString TrayIcon::tool_tip(int unread)
{
    return QStringLiteral("%1 - 未読 %2 件").arg(shell::APP_NAME).arg(unread);
}

void TrayIcon::show_unread_count(int unread)
{
    m_unread = unread;
    if (m_icon != nullptr)
        m_icon->setToolTip(tool_tip(unread));
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        Q_EMIT toggle_requested();
}

void TrayIcon::announce_new_mail(int grown)
{
    if (grown <= 0)
        return;
    const shell::NotificationSettings settings = shell::load_notification_settings();
    if (settings.notify_sound)
        play_notification_sound();
    if (!settings.notify_tray)
        return;
    // A newer announcement replaces the open toast, since both would be placed in the same corner.
    if (m_toast)
        m_toast->close();
    // The toast has no parent and keeps this callback, so it holds a guarded pointer instead of a
    // bare this.
    QPointer<TrayIcon> self(this);
    m_toast = new ToastNotification(QStringLiteral("新着メール"),
                                    QStringLiteral("%1 件の新着メールがあります。").arg(grown), [self] {
                                        if (self)
                                            Q_EMIT self->raise_requested();
                                    });
}

TrayIcon::~TrayIcon()
{
    // Toasts are top-level widgets that delete themselves after fading; one still showing when the
    // window goes would otherwise be left behind.
    delete m_toast;
    for (const QPointer<QWidget>& toast : std::as_const(m_background_toasts))
        delete toast;
}

void TrayIcon::announce_background()
{
    QPointer<TrayIcon> self(this);
    // Toasts that have destroyed themselves leave null pointers behind; dropping them here keeps
    // the list from growing with each call.
    m_background_toasts.removeAll(nullptr);
    m_background_toasts.append(new ToastNotification(
        shell::APP_NAME,
        QStringLiteral("バックグラウンドで動作中です。トレイアイコンをダブルクリックで再表示できます。"),
        [self] {
            if (self)
                Q_EMIT self->raise_requested();
        }));
}

} // namespace gui
