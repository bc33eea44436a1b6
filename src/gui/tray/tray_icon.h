#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

namespace gui {

// The tray icon with its tool tip (the name and the unread count), its menu ("表示 / 非表示",
// "メールを受信", "終了") and the toasts: the new-mail toast (with the sound) and the note that the
// program goes on in the background. Some desktops show their tray only after the program has started,
// so a missing tray is asked for again every few seconds, ten times. GUI thread only.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    static constexpr int RETRY_MS = 3000;
    static constexpr int RETRIES = 10;

    // "ツグミポスト - 未読 N 件".
    static QString tool_tip(int unread);

    // The window owns the tray icon and its menu.
    explicit TrayIcon(QWidget* window);
    // Takes its pop-ups with it: a toast never outlives the window it speaks for.
    ~TrayIcon() override;

    // The tray icon, or null while the desktop offers no tray.
    QSystemTrayIcon* icon() const { return m_icon; }
    // The last new-mail toast while it is open; it owns itself.
    QWidget* toast() const { return m_toast; }

public Q_SLOTS:
    // Sets the icon up when the desktop has a tray now; otherwise tries again later while retry is below
    // RETRIES.
    void set_up(int retry = 0);
    // "grown" new mails outside muted folders: the sound and the toast as the notification settings say.
    void announce_new_mail(int grown);
    // The unread mail outside muted folders, for the tool tip; kept for an icon set up later.
    void show_unread_count(int unread);
    // The toast that the window went on in the background.
    void announce_background();
    void activate(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    void toggle_requested();
    // "メールを受信": a fetch of every account, as the fetch button starts it.
    void fetch_requested();
    void quit_requested();
    // A toast was clicked: the window is wanted in front.
    void raise_requested();

private:
    QWidget* m_window;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<QWidget> m_toast;
    int m_unread = 0;
    QList<QPointer<QWidget>> m_background_toasts;
};

} // namespace gui
