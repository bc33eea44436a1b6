// The window's timers and what they show: the repeating fetch timer, the 30-second status timer, the
// countdown to the next timed fetch, the status pill with the last fetch's outcome and the unread summary
// in the status bar.
#include "gui/appearance_access.h"
#include "gui/fetch_interval.h"
#include "gui/main_window.h"
#include "gui/main_window_log.h"
#include "gui/ui_prompts.h"
#include "shell/appearance.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/schema.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

namespace {

// Whole minutes from now to the planned time; a started minute does not count, never below 0.
qint64 _minutes_until(const QDateTime& when)
{
    // A time 299999 ms ahead gives 4. One that has passed gives zero or a negative quotient, such
    // as -1 for 90 seconds ago, which the maximum turns into 0.
    return std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(when) / 60000);
}

} // namespace

// The status timer runs in any case, while the fetch timer is started here only when an account is
// stored. If the account lookup throws, the error is logged and setup goes on with the fetch timer
// idle.
void MainWindow::_setup_timer()
{
    m_fetch_timer = new QTimer(this);
    connect(m_fetch_timer, &QTimer::timeout, this, [this] { _fetch_mails(std::nullopt, true); });
    m_status_timer = new QTimer(this);
    connect(m_status_timer, &QTimer::timeout, this, &MainWindow::_update_next_fetch_label);
    m_status_timer->start(30000);
    try {
        if (!store::get_all_accounts_without_passwords().empty())
            _restart_fetch_timer();
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
    }
    _update_next_fetch_label();
}

// Starting a timer that already runs begins its interval anew, so the planned time is set from the
// same interval right after it. The store is read first: an exception there leaves both the timer
// and the planned time as they were.
void MainWindow::_restart_fetch_timer()
{
    const auto interval = gui::fetch_interval(store::get_min_check_interval());
    m_fetch_timer->start(interval);
    m_next_fetch_at = QDateTime::currentDateTime().addMSecs(interval.count());
}

void MainWindow::_update_next_fetch_label()
{
    if (m_next_fetch_at && m_next_fetch_label != nullptr)
        m_next_fetch_label->setText(
            QStringLiteral("  次回受信: %1分後").arg(_minutes_until(*m_next_fetch_at)));
    // Outside the condition, since the pill has something to show even when no fetch is planned.
    _refresh_status_pill();
}

// Reads the last outcome back from the store: no stored value means nothing fetched yet, "1" a
// success, any other value an error. Each branch finishes its store reads before it changes the
// pill, so an exception there leaves the old text and colour standing.
void MainWindow::_refresh_status_pill()
{
    if (m_status_pill == nullptr)
        return;
    try {
        const QString next = m_next_fetch_at ? QStringLiteral("%1分後").arg(_minutes_until(*m_next_fetch_at))
                                             : QStringLiteral("--");
        const std::optional<QString> ok = store::get_setting(QStringLiteral("last_fetch_ok"));
        const shell::Palette& palette = shell::palette(gui::dark_theme());
        if (!ok) {
            m_status_pill->setText(QStringLiteral("●  まだ受信していません"));
            m_status_pill->setStyleSheet(QString());
        } else if (*ok == QLatin1String("1")) {
            const QString at = store::get_setting(QStringLiteral("last_fetch_at")).value_or(QString());
            // From a text like "yyyy-MM-ddT09:05:00" this takes the five characters from position
            // 11, "09:05". A text under 16 characters cannot hold them, so dashes are shown.
            const QString time = at.size() >= 16
                                     ? QString(at).replace(QLatin1Char('T'), QLatin1Char(' ')).mid(11, 5)
                                     : QStringLiteral("--");
            const QString count =
                store::get_setting(QStringLiteral("last_fetch_count")).value_or(QStringLiteral("0"));
            m_status_pill->setText(QStringLiteral("●  受信できています\u3000最終 %1 ・ 次回 %2 ・ 取得 %3件")
                                       .arg(time, next, count));
            m_status_pill->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(palette.ok)));
        } else {
            m_status_pill->setText(QStringLiteral("●  受信エラー\u3000次回 %1 に再試行").arg(next));
            m_status_pill->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(palette.danger)));
        }
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
    }
}

// The countdown and the pill are refreshed after the try block, so they stay current even when the
// counts cannot be read.
void MainWindow::_update_status()
{
    try {
        const int unread = store::get_unread_count(store::FOLDER_ALL, true);
        const int total = store::get_mail_count(store::FOLDER_ALL);
        statusBar()->showMessage(QStringLiteral("未読 %1 件 / 全 %2 件").arg(unread).arg(total));
    } catch (const std::exception& e) {
        qCCritical(lc_main_window).noquote() << gui::error_text(e);
    }
    _update_next_fetch_label();
}
