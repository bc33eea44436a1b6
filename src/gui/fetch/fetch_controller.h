#pragma once

#include "fetch/fetch_thread.h"
#include "fetch/push_watchers.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QTimer;

namespace gui {

class AppState;

// Runs the fetches of the window without touching a widget: the repeating fetch timer, the checks before
// a fetch, one worker at a time, stopping it, the outcome kept in the settings table, and the new-mail
// count. Its signals tell the fetch bar what to show; the boxes it asks for are shown by whoever listens,
// inside the emit, so that the controller knows which fetch has a box open. GUI thread only.
class FetchController : public QObject
{
    Q_OBJECT

public:
    // How long quitting waits for a running worker.
    static constexpr int QUIT_WAIT_MS = 10000;

    explicit FetchController(AppState& state, QObject* parent = nullptr);
    // Asks a running worker to stop and waits for it up to QUIT_WAIT_MS; a worker still running after that
    // is left to end on its own rather than destroyed while it runs.
    ~FetchController() override;

    bool is_running() const { return m_running; }
    bool is_shut_down() const { return m_shut_down; }
    std::optional<QDateTime> next_fetch_at() const { return m_next_fetch_at; }
    void set_next_fetch_at(std::optional<QDateTime> at) { m_next_fetch_at = at; }
    QTimer* fetch_timer() const { return m_fetch_timer; }
    QTimer* status_timer() const { return m_status_timer; }
    fetch::FetchThread* worker() const { return m_worker; }

    // The time until the next timed fetch as countdown_text() words it, "--" when none is planned.
    QString next_fetch_text() const;
    // Whole minutes left ("%1分後", a started minute does not count), or "1分以内" when less than a
    // minute is left or the time has passed: a planned fetch never reads "0分後".
    static QString countdown_text(qint64 msecs_left);

    // The push side: started by start_up(), so that a window made without it (tests) opens no
    // connection of its own.
    fetch::PushWatchers& push() const { return *m_push; }
    bool push_started() const { return m_push_started; }
    // The account's push state; Off for every account before start_up().
    fetch::PushStatus push_status(qint64 account_id) const { return m_push->status(account_id); }

    // The push words of the status pill: 「プッシュ受信中」 when every account pushes, the count of those
    // that do when some do, how the timer is used when none does; empty before start_up() and without
    // accounts.
    QString push_summary() const;
    // One line per account, "address: state", with the reason of a fallback to the timer.
    QString push_details() const;
    // The account card's words for the account; empty before start_up().
    QString push_text(qint64 account_id) const;

    // Whether a box of fetch `serial` may open: a timed fetch opens none while a box of an earlier fetch
    // is still open.
    bool box_allowed(int serial, bool timed) const;

public Q_SLOTS:
    // account_ids: the accounts to fetch, or nullopt for all. timed: started by the fetch timer.
    void fetch(const std::optional<QList<qint64>>& account_ids, bool timed = false);
    void stop();
    // Restarts the repeating timer with the smallest check interval of the accounts and plans the next
    // timed fetch; throws when the store cannot be read.
    void restart_timer();
    // Stops the timers and a running worker; no fetch starts afterwards.
    void shut_down();
    // The program's start: every account is fetched once, and push begins for the accounts that have
    // it. Without accounts nothing happens (no notice either).
    void start_up();
    // A fetch of every account as the timer would start it (the window shown after a start in the tray).
    void fetch_once_quietly();

Q_SIGNALS:
    void started();
    void progress(const QString& account_email, int current, int total);
    // Messages of the current account read so far; total 0 while the account's count is not known.
    void message_progress(const QString& account_email, int done, int total);
    void stopping();
    // A fetch could not start; the listener shows the notice, inside the emit.
    void notice(const QString& title, const QString& text);
    // An account of the running fetch failed, and the user has not turned the dialog off; the listener
    // shows the error dialog, inside the emit.
    void account_failed(const QString& account_email, const QString& message);
    // The worker stored `count` new mails; the views have been told already and the outcome is recorded.
    void fetched(int count);
    // Unread mail outside muted folders grew by `grown` during the fetch.
    void new_mail(int grown);
    void finished();
    // The store failed in work the user started; the listener shows the error box, inside the emit.
    void failed(const QString& text);
    // The planned time of the next timed fetch changed, or a minute passed.
    void next_fetch_changed();
    // The push state of an account changed.
    void push_changed();

private:
    void start_fetch(const std::optional<QList<qint64>>& account_ids, bool timed, bool by_push);
    void on_push_mail(qint64 account_id);
    bool ahead_in_run(qint64 account_id) const;
    void run_queued_push_fetch();
    bool preconditions_met(int serial, bool timed);
    void show_notice(int serial, bool timed, const QString& title, const QString& text);
    void start_worker(const std::optional<QList<qint64>>& account_ids);
    void on_account_error(const QString& account_email, const QString& message);
    void on_done(int count);
    void on_worker_finished();
    void record_outcome(int count);
    void announce_new_mail();
    // Runs show (which opens a box of fetch serial) unless the box may not open; false when left out.
    bool run_box(int serial, bool timed, const std::function<void()>& show);

    AppState& m_state;
    QTimer* m_fetch_timer = nullptr;
    QTimer* m_status_timer = nullptr;
    QPointer<fetch::FetchThread> m_worker;
    // Set when a worker starts and cleared by that worker's finish: decides whether a fetch may start,
    // so that no second worker begins before the first one's last signals have been handled.
    bool m_running = false;
    bool m_timed = false;
    bool m_shut_down = false;
    bool m_had_error = false;
    bool m_stopped = false;  // the user stopped the running fetch
    int m_serial = 0;        // numbers every fetch attempt, the refused ones included
    QList<int> m_open_boxes; // serials of the fetches whose notice or error box is open
    int m_unread_before = 0; // unread mail outside muted folders when the fetch began
    std::optional<QDateTime> m_next_fetch_at;
    fetch::PushWatchers* m_push = nullptr;
    bool m_push_started = false;
    // The accounts of the running fetch (nullopt: all) and the addresses it has begun: a push for an
    // account still ahead in the run needs no fetch of its own.
    std::optional<QList<qint64>> m_run_accounts;
    QStringList m_begun;
    // Accounts whose server announced mail while a fetch ran; fetched once, together, after it.
    QList<qint64> m_queued;
};

} // namespace gui
