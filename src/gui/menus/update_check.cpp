/*
 * Runs update checks on worker threads and turns their results into message boxes. A check gets
 * its own thread, whose signals are connected before it starts so that no early result is missed.
 * A shared list holds the threads until their finished handler or stop_update_checks takes them
 * out. That list has no lock, so starting, stopping and counting belong on one thread.
 */
#include "gui/menus/update_check.h"

#include "gui/common/add_action.h"
#include "gui/common/ui_prompts.h"
#include "gui/common/web_address.h"
#include "log/log_categories.h"
#include "shell/update_reply.h"
#include "shell/update_settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace gui {
namespace {

// A version text longer than this is shortened in the box: it comes from the server.
constexpr qsizetype SHOWN_VERSION_CHARS = 100;

std::vector<shell::UpdateCheckThread*>& running()
{
    static std::vector<shell::UpdateCheckThread*> threads;
    return threads;
}

void forget(shell::UpdateCheckThread* thread)
{
    auto& threads = running();
    threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
}

QString shown_version(const QString& text)
{
    return text.size() > SHOWN_VERSION_CHARS ? text.left(SHOWN_VERSION_CHARS) + QStringLiteral("…") : text;
}

// The address is tested only after a yes. One that fails the test is not opened; it is logged, cut
// to 200 characters, unless it was empty from the start.
void offer_download(QWidget* parent, const QString& latest, const QString& download_url)
{
    if (!ask_yes_no(parent, QStringLiteral("アップデートのお知らせ"), update_offer_text(latest)))
        return;
    const QUrl url = shell::openable_download_url(download_url);
    if (url.isEmpty()) {
        if (!download_url.isEmpty())
            qCWarning(lc_update_check).noquote()
                << "https ではないダウンロード先のため開きません:" << download_url.left(200);
        return;
    }
    open_web_address(url.toString(QUrl::FullyEncoded));
}

void connect_results(shell::UpdateCheckThread* thread, QWidget* parent, bool silent)
{
    // Reads as null once the window is destroyed, which can happen while the question box is open,
    // so the error box after it does not get a dangling parent.
    const QPointer<QWidget> owner(parent);
    QObject* context = parent ? static_cast<QObject*>(parent) : thread;
    QObject::connect(thread, &shell::UpdateCheckThread::update_available, context,
                     [owner](const QString& latest, const QString& url) {
                         try {
                             offer_download(owner, latest, url);
                         } catch (const std::exception& e) {
                             show_error(owner, e);
                         }
                     });
    // A silent check connects only the offer above, so being up to date or failing shows no box.
    if (silent)
        return;
    QObject::connect(thread, &shell::UpdateCheckThread::no_update, context, [owner] {
        show_information(owner, QStringLiteral("アップデート確認"),
                         QStringLiteral("現在のバージョン %1 は最新版です。").arg(shell::app_version()));
    });
    QObject::connect(thread, &shell::UpdateCheckThread::check_failed, context, [owner](const QString& error) {
        show_warning(owner, QStringLiteral("アップデート確認失敗"),
                     QStringLiteral("バージョン情報を取得できませんでした。\n\n%1").arg(error));
    });
}

// Connects once, however many checks are started. Without an application object the flag stays
// unset, so a later call can still connect.
void stop_at_quit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { stop_update_checks(); });
}

} // namespace

void check_for_update_async(QWidget* parent, bool silent)
{
    const QString url = shell::update_check_url();
    if (url.isEmpty()) {
        qCDebug(lc_update_check, "%s",
                qUtf8Printable(QStringLiteral("UPDATE_CHECK_URL が未設定のためアップデート確認をスキップ")));
        return;
    }
    // The build refuses any other address already; this keeps a hand-made build from asking over http.
    if (!shell::is_valid_update_check_url(url)) {
        qCWarning(lc_update_check).noquote()
            << "UPDATE_CHECK_URL が https のアドレスではないため確認しません:" << url;
        return;
    }
    check_for_update_async(parent, silent, url);
}

void check_for_update_async(QWidget* parent, bool silent, const QString& url, shell::UpdateCheckLimits limits)
{
    stop_at_quit();
    auto* thread = new shell::UpdateCheckThread(url, shell::app_version(), limits);
    connect_results(thread, parent, silent);
    // The thread object outlives its run: it goes only once the thread has finished.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        forget(thread);
        thread->deleteLater();
    });
    running().push_back(thread);
    thread->start();
}

// All threads are told to stop before the first wait, so they wind down side by side, and they
// share one deadline: three threads with a 2-second timeout take about 2 seconds at most, not 6.
// The list is copied because forget changes it. A thread that outlasts the deadline is left
// undeleted, since destroying a running QThread ends the process.
void stop_update_checks(std::chrono::milliseconds timeout)
{
    const std::vector<shell::UpdateCheckThread*> threads = running();
    for (shell::UpdateCheckThread* thread : threads)
        thread->stop();
    const QDeadlineTimer deadline(timeout);
    for (shell::UpdateCheckThread* thread : threads) {
        forget(thread);
        if (thread->wait(deadline))
            delete thread;
        else
            qCWarning(lc_update_check, "%s",
                      qUtf8Printable(QStringLiteral("アップデート確認を待たずに終了します")));
    }
}

// A thread counts until its finished handler has run, so one whose work has just ended may still
// be included.
int running_update_checks()
{
    return static_cast<int>(running().size());
}

// Both versions go in with one arg call, so a percent sequence in the server's text is not
// expanded.
QString update_offer_text(const QString& latest)
{
    return QStringLiteral("新しいバージョンが公開されています。\n\n"
                          "現在のバージョン: %1\n最新バージョン:   %2\n\n"
                          "ダウンロードページを開きますか？")
        .arg(shell::app_version(), shown_version(latest));
}

QAction* add_update_check_entry(QMenu* menu, QWidget* owner)
{
    QAction* action = add_action(QStringLiteral("アップデート確認"), owner, menu, [owner] {
        try {
            check_for_update_async(owner->window(), false);
        } catch (const std::exception& e) {
            show_error(owner, e);
        }
    });
    if (shell::update_check_url().isEmpty()) {
        // The reason stands where the pointer over the entry shows it: its tool tip, and the status bar.
        const QString reason = QStringLiteral("このビルドにはアップデート確認の接続先が設定されていません");
        action->setEnabled(false);
        action->setToolTip(reason);
        action->setStatusTip(reason);
        // A QMenu does not show its actions' tool tips by default; this turns them on for the
        // whole menu.
        menu->setToolTipsVisible(true);
    }
    return action;
}

} // namespace gui
