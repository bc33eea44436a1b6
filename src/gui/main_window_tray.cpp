// The tray icon, bringing the window forward, closing to the tray and quitting.
#include "fetch/fetch_thread.h"
#include "gui/icons.h"
#include "gui/main_window.h"
#include "gui/main_window_constants.h"
#include "gui/main_window_log.h"
#include "gui/system_tray.h"
#include "gui/toast_notification.h"
#include "shell/appearance.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

namespace {

constexpr int TRAY_RETRY_MS = 3000;
constexpr int TRAY_RETRIES = 10;

} // namespace

MainWindow::~MainWindow()
{
    if (!m_fetch_thread || !m_fetch_thread->isRunning())
        return;
    m_fetch_thread->request_stop();
    if (m_fetch_thread->wait(QUIT_WAIT_MS))
        return;
    // Destroying a running thread object would end the process; the worker ends with the process instead.
    qCWarning(lc_main_window).noquote() << QStringLiteral("受信処理が終了しないまま終了します");
    m_fetch_thread->disconnect(this);
    m_fetch_thread->setParent(nullptr);
}

void MainWindow::show_at_startup(bool hidden)
{
    if (hidden && m_tray_icon != nullptr)
        return;
    show();
}

void MainWindow::_setup_tray(int retry)
{
    if (m_tray_icon != nullptr)
        return;
    if (!gui::system_tray_available()) {
        if (retry < TRAY_RETRIES)
            QTimer::singleShot(TRAY_RETRY_MS, this, [this, retry] { _setup_tray(retry + 1); });
        return;
    }
    m_tray_icon = new QSystemTrayIcon(_make_app_icon(), this);
    m_tray_icon->setToolTip(APP_NAME);
    connect(m_tray_icon, &QSystemTrayIcon::activated, this, &MainWindow::_on_tray_activated);
    m_tray_menu = new QMenu(this);
    connect(m_tray_menu->addAction(QStringLiteral("表示 / 非表示")), &QAction::triggered, this,
            &MainWindow::_toggle_window);
    m_tray_menu->addSeparator();
    connect(m_tray_menu->addAction(QStringLiteral("終了")), &QAction::triggered, this,
            &MainWindow::_quit_app);
    m_tray_icon->setContextMenu(m_tray_menu);
    m_tray_icon->show();
}

void MainWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        _toggle_window();
}

void MainWindow::_toggle_window()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    activateWindow();
}

void MainWindow::_show_and_raise()
{
    show();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::_quit_app()
{
    m_quitting = true;
    if (m_fetch_timer != nullptr)
        m_fetch_timer->stop();
    if (m_status_timer != nullptr)
        m_status_timer->stop();
    // The worker is waited for when the window is destroyed, after the event loop has ended.
    if (m_fetch_thread && m_fetch_running)
        m_fetch_thread->request_stop();
    // exit(), not quit(): quit() first offers every window a close event, which this window refuses.
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_quitting)
        return;
    if (shell::bool_setting(shell::load(), "close_to_tray") && m_tray_icon != nullptr) {
        hide();
        QPointer<MainWindow> window(this);
        new ToastNotification(
            APP_NAME,
            QStringLiteral("バックグラウンドで動作中です。トレイアイコンをダブルクリックで再表示できます。"),
            [window] {
                if (window)
                    window->_show_and_raise();
            });
        return;
    }
    _quit_app();
}
