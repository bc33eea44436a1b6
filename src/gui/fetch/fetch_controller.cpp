/*
 * Turns four triggers (the repeating timer, the user, the program's start and a server's push)
 * into runs of one fetch worker at a time. They meet in start_fetch(), which refuses while
 * m_running or m_shut_down is set, checks readiness and starts the worker. The worker's signals
 * come back to on_account_error(), on_done() and on_worker_finished(); only the last clears
 * m_running. A push during a run waits in m_queued unless the run has yet to reach that account.
 * The timed flag keeps a run quiet: store errors are logged instead of signalled, and its boxes
 * give way to one still open from another fetch.
 */
#include "gui/fetch/fetch_controller.h"

#include "fetch/fetch_outcome.h"
#include "fetch/fetch_readiness.h"
#include "fetch/fetch_thread.h"
#include "gui/actions/mail_actions.h"
#include "gui/app_state.h"
#include "gui/common/ui_prompts.h"
#include "gui/fetch/fetch_interval.h"
#include "gui/fetch/fetch_worker.h"
#include "log/log_categories.h"
#include "shell/appearance.h"
#include "store/accounts.h"
#include "store/mails.h"
#include "store/schema.h"

#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

namespace gui {
namespace {

const QString NO_ACCOUNT_TITLE = QStringLiteral("アカウント未設定");
const QString NO_ACCOUNT_TEXT = QStringLiteral("設定 > アカウント管理からIMAPアカウントを登録してください。");

// Half a minute, so the countdown, which is worded in whole minutes, lags behind the clock by no
// more than about 30 seconds.
constexpr int STATUS_INTERVAL_MS = 30000;

void log_error(const std::exception& e)
{
    qCCritical(lc_main_window).noquote() << log_text(e);
}

} // namespace

FetchController::FetchController(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
    m_fetch_timer = new QTimer(this);
    connect(m_fetch_timer, &QTimer::timeout, this, [this] { fetch(std::nullopt, true); });
    m_status_timer = new QTimer(this);
    connect(m_status_timer, &QTimer::timeout, this, &FetchController::next_fetch_changed);
    m_status_timer->start(STATUS_INTERVAL_MS);
    m_push = new fetch::PushWatchers(this);
    connect(m_push, &fetch::PushWatchers::mail_arrived, this, &FetchController::on_push_mail);
    connect(m_push, &fetch::PushWatchers::changed, this, &FetchController::push_changed);
    try {
        // Without accounts the timer stays idle and no fetch is planned; the accounts_changed
        // handler below starts it once an account exists.
        if (!store::get_all_accounts_without_passwords().empty())
            restart_timer();
    } catch (const std::exception& e) {
        log_error(e);
    }
    connect(&m_state, &AppState::accounts_changed, this, [this] {
        try {
            if (!store::get_all_accounts_without_passwords().empty())
                restart_timer();
            // The m_shut_down check keeps an account change during quitting from starting push
            // again after stop_all().
            if (m_push_started && !m_shut_down) {
                // An edited account may name another server: every connection is made again.
                m_push->update();
                m_push->restart(true);
            }
        } catch (const std::exception& e) {
            Q_EMIT failed(error_text(e));
        }
        Q_EMIT next_fetch_changed();
    });
}

FetchController::~FetchController()
{
    // A finished worker needs nothing here: it is a child of the controller and is deleted with
    // it.
    if (!m_worker || !m_worker->isRunning())
        return;
    m_worker->request_stop();
    if (m_worker->wait(QUIT_WAIT_MS))
        return;
    // Destroying a running thread object would end the process; the worker ends with the process instead.
    qCWarning(lc_main_window).noquote() << QStringLiteral("受信処理が終了しないまま終了します");
    m_worker->disconnect(this);
    m_worker->setParent(nullptr);
}

QString FetchController::next_fetch_text() const
{
    if (!m_next_fetch_at)
        return QStringLiteral("--");
    return countdown_text(QDateTime::currentDateTime().msecsTo(*m_next_fetch_at));
}

QString FetchController::countdown_text(qint64 msecs_left)
{
    // Integer division drops the started minute: 119999 ms gives 1, while 59999 ms gives 0 and so
    // the under-a-minute text, as does the negative value of an overdue fetch.
    const qint64 minutes = msecs_left / 60000;
    if (minutes < 1)
        return QStringLiteral("1分以内");
    return QStringLiteral("%1分後").arg(minutes);
}

QString FetchController::push_summary() const
{
    if (!m_push_started)
        return QString();
    std::vector<store::Account> accounts;
    try {
        accounts = store::get_all_accounts_without_passwords();
    } catch (const std::exception& e) {
        log_error(e);
        return QString();
    }
    if (accounts.empty())
        return QString();
    // With two of three accounts pushing, active is 2 and the text ends in "2/3"; three of three
    // give the bare state word. With none active, a single account shows its own state and several
    // share the timer text.
    const auto active = std::count_if(accounts.cbegin(), accounts.cend(),
                                      [this](const store::Account& a) { return m_push->is_active(a.id); });
    const QString pushing = fetch::push_state_text(fetch::PushState::Active);
    if (active == static_cast<qsizetype>(accounts.size()))
        return pushing;
    if (active > 0)
        return QStringLiteral("%1 %2/%3").arg(pushing).arg(active).arg(accounts.size());
    if (accounts.size() == 1)
        return fetch::push_state_text(m_push->status(accounts.front().id).state);
    return QStringLiteral("タイマー受信");
}

QString FetchController::push_details() const
{
    if (!m_push_started)
        return QString();
    QStringList lines;
    try {
        // An account with a status detail takes two lines, because push_text() puts the reason
        // after a line break.
        for (const store::Account& account : store::get_all_accounts_without_passwords())
            lines << QStringLiteral("%1: %2").arg(account.email, push_text(account.id));
    } catch (const std::exception& e) {
        log_error(e);
    }
    return lines.join(QLatin1Char('\n'));
}

QString FetchController::push_text(qint64 account_id) const
{
    if (!m_push_started)
        return QString();
    const fetch::PushStatus status = m_push->status(account_id);
    const QString text = fetch::push_state_text(status.state);
    if (status.detail.isEmpty())
        return text;
    // Only the first line of the detail is kept, so a long error message cannot stretch the
    // account's text.
    return QStringLiteral("%1\n%2").arg(text, status.detail.section(QLatin1Char('\n'), 0, 0));
}

// The store is read first, so if that throws, the timer and the planned time both stay as they
// were. Starting a running timer begins its interval anew: with a stored interval of 5 minutes the
// next run is 300000 ms from now, whatever was left before.
void FetchController::restart_timer()
{
    const auto interval = fetch_interval(store::get_min_check_interval());
    m_fetch_timer->start(interval);
    m_next_fetch_at = QDateTime::currentDateTime().addMSecs(interval.count());
}

void FetchController::start_up()
{
    if (m_shut_down)
        return;
    // Set before update(), so it holds even if that throws, and a later accounts_changed then
    // tries push again.
    m_push_started = true;
    try {
        m_push->update();
        if (store::get_all_accounts_without_passwords().empty())
            return;
    } catch (const std::exception& e) {
        log_error(e);
        return;
    }
    // Calls start_fetch() directly because a timed fetch() would leave out accounts that push
    // already serves. Passing timed as true keeps store failures in the log.
    start_fetch(std::nullopt, true, false);
}

void FetchController::fetch_once_quietly()
{
    try {
        if (store::get_all_accounts_without_passwords().empty())
            return;
    } catch (const std::exception& e) {
        log_error(e);
        return;
    }
    start_fetch(std::nullopt, true, false);
}

void FetchController::fetch(const std::optional<QList<qint64>>& account_ids, bool timed)
{
    if (!timed && m_push_started && !m_shut_down) {
        // The fetch button also gives push another try where it had fallen back to the timer.
        try {
            m_push->restart(false);
        } catch (const std::exception& e) {
            log_error(e);
        }
    }
    std::optional<QList<qint64>> ids = account_ids;
    if (timed && !ids && m_push_started) {
        // The timer fetches the accounts that push does not serve; with every account pushing it has
        // nothing to do but to plan its next run.
        try {
            QList<qint64> on_timer;
            for (const store::Account& account : store::get_all_accounts_without_passwords())
                if (!m_push->is_active(account.id))
                    on_timer.append(account.id);
            if (on_timer.isEmpty()) {
                if (!m_running)
                    restart_timer();
                Q_EMIT next_fetch_changed();
                return;
            }
            ids = on_timer;
        } catch (const std::exception& e) {
            // ids is still nullopt here, so the fetch goes on for all accounts rather than being
            // skipped.
            log_error(e);
        }
    }
    start_fetch(ids, timed, false);
}

void FetchController::on_push_mail(qint64 account_id)
{
    if (m_shut_down)
        return;
    if (m_running) {
        // The contains() test folds repeated pushes for one account into a single queued id.
        if (!m_queued.contains(account_id) && !ahead_in_run(account_id))
            m_queued.append(account_id);
        return;
    }
    start_fetch(QList<qint64>{account_id}, true, true);
}

// In a run over accounts 1, 2 and 3 whose progress has named only account 1, a push for 3 is still
// ahead and needs no entry, while one for 1 is queued, since its mail may have been read already.
// A deleted account or an unreadable store gives false, which costs at most an extra fetch.
bool FetchController::ahead_in_run(qint64 account_id) const
{
    if (m_run_accounts && !m_run_accounts->contains(account_id))
        return false;
    try {
        for (const store::Account& account : store::get_all_accounts_without_passwords())
            if (account.id == account_id)
                return !m_begun.contains(account.email);
    } catch (const std::exception& e) {
        log_error(e);
    }
    return false;
}

// After a fetch: the accounts whose servers spoke meanwhile, in one run. Those that the fetch had not
// begun when their server spoke were fetched by it already.
void FetchController::run_queued_push_fetch()
{
    // Another fetch may have begun since this call was scheduled; the ids then stay queued until
    // that one finishes.
    if (m_queued.isEmpty() || m_running || m_shut_down)
        return;
    // The queue is emptied before the start, so ids whose start fails the checks are dropped, not
    // retried.
    const QList<qint64> ids = std::exchange(m_queued, {});
    start_fetch(ids, true, true);
}

void FetchController::start_fetch(const std::optional<QList<qint64>>& account_ids, bool timed, bool by_push)
{
    if (m_running || m_shut_down)
        return;
    // Taken after the busy check, so m_serial keeps naming the running fetch, as
    // on_account_error() needs. An attempt that fails the checks below still uses up a number.
    const int serial = ++m_serial;
    try {
        if (!preconditions_met(serial, timed))
            return;
        // The baseline for announce_new_mail(), read before the worker can store anything.
        m_unread_before = store::get_unread_count(store::FOLDER_ALL, true);
    } catch (const std::exception& e) {
        if (timed)
            log_error(e);
        else
            Q_EMIT failed(error_text(e));
        return;
    }
    m_had_error = false;
    m_stopped = false;
    m_timed = timed;
    Q_EMIT started();
    m_run_accounts = account_ids;
    m_begun.clear();
    start_worker(account_ids);
    // A fetch that push started leaves the timer alone: the accounts it serves keep their turn.
    if (!by_push) {
        // The worker is already running, so a store failure here is only logged and the timer is
        // left as it was.
        try {
            restart_timer();
        } catch (const std::exception& e) {
            log_error(e);
        }
    }
    Q_EMIT next_fetch_changed();
}

bool FetchController::preconditions_met(int serial, bool timed)
{
    switch (fetch::check_fetch_readiness()) {
    case fetch::FetchReadiness::Ready:
        return true;
    case fetch::FetchReadiness::NoAccount:
        qCInfo(lc_main_window).noquote() << QStringLiteral("受信を開始しません: %1").arg(NO_ACCOUNT_TITLE);
        show_notice(serial, timed, NO_ACCOUNT_TITLE, NO_ACCOUNT_TEXT);
        return false;
    }
    // Reached only by a value outside the cases above, which refuses the fetch without a notice.
    return false;
}

void FetchController::show_notice(int serial, bool timed, const QString& title, const QString& text)
{
    run_box(serial, timed, [&] { Q_EMIT notice(title, text); });
}

void FetchController::start_worker(const std::optional<QList<qint64>>& account_ids)
{
    // The previous worker has finished (its finish cleared m_running), so it may go now.
    if (m_worker)
        m_worker->deleteLater();
    fetch::FetchThread* worker = make_fetch_worker(this, account_ids);
    m_worker = worker;
    m_running = true;
    // Connected before start(), so no signal is lost. Signals emitted on the worker's thread are
    // queued to this one in order, so its results are handled before on_worker_finished().
    connect(worker, &fetch::FetchThread::new_mails, this, &FetchController::on_done);
    connect(worker, &fetch::FetchThread::account_error, this, &FetchController::on_account_error);
    connect(worker, &fetch::FetchThread::progress, this, &FetchController::progress);
    connect(worker, &fetch::FetchThread::progress, this,
            [this](const QString& account_email, int, int) { m_begun.append(account_email); });
    connect(worker, &fetch::FetchThread::message_progress, this, &FetchController::message_progress);
    connect(worker, &QThread::finished, this, &FetchController::on_worker_finished);
    worker->start();
}

// With a box of fetch 4 open, timed fetch 5 may open none, but a second failing account of fetch 4
// may. A fetch the user started is not held back.
bool FetchController::box_allowed(int serial, bool timed) const
{
    if (!timed)
        return true;
    return std::all_of(m_open_boxes.cbegin(), m_open_boxes.cend(),
                       [serial](int open) { return open == serial; });
}

bool FetchController::run_box(int serial, bool timed, const std::function<void()>& show)
{
    if (!box_allowed(serial, timed))
        return false;
    // Listeners show the box inside show(), so the serial stays listed for as long as the box is
    // open. Two boxes of one fetch list it twice, and removeOne() takes out one entry per closed
    // box.
    m_open_boxes.append(serial);
    const auto closed = qScopeGuard([this, serial] { m_open_boxes.removeOne(serial); });
    show();
    return true;
}

void FetchController::stop()
{
    if (!m_running || !m_worker)
        return;
    // m_running stays set until the worker has really ended, so no new fetch can start while it
    // winds down.
    m_worker->request_stop();
    m_stopped = true;
    Q_EMIT stopping();
}

void FetchController::on_account_error(const QString& account_email, const QString& message)
{
    // Noted and logged before the setting is looked at: suppressing the dialog does not hide the
    // failure from the recorded outcome.
    m_had_error = true;
    qCCritical(lc_main_window).noquote() << QStringLiteral("受信エラー [%1]: %2").arg(account_email, message);
    if (shell::load_notification_settings().suppress_fetch_error)
        return;
    run_box(m_serial, m_timed, [&] { Q_EMIT account_failed(account_email, message); });
}

void FetchController::on_done(int count)
{
    {
        // After a timed fetch a broken store is only logged: nobody is waiting for this refresh.
        const QuietErrors quiet(m_timed);
        announce_fetch_stored(m_state);
    }
    qCInfo(lc_main_window).noquote() << QStringLiteral("メール受信完了: 新着 %1 件").arg(count);
    record_outcome(count);
    Q_EMIT fetched(count);
    if (count > 0)
        announce_new_mail();
}

void FetchController::record_outcome(int count)
{
    // A failure to record is only logged, so on_done() still goes on to emit fetched().
    try {
        // The worker's failed accounts let the pill forget a failure once those accounts are deleted.
        const QList<qint64> failed = m_worker ? m_worker->failed_account_ids() : QList<qint64>();
        fetch::record_fetch_outcome(count, m_had_error, m_stopped, failed);
    } catch (const std::exception& e) {
        log_error(e);
    }
}

void FetchController::announce_new_mail()
{
    int grown = 0;
    try {
        // With 10 unread before, 4 new and 1 read meanwhile, the store holds 13 and grown is 3.
        // Zero or less means nothing to announce, even though mail came in.
        grown = store::get_unread_count(store::FOLDER_ALL, true) - m_unread_before;
    } catch (const std::exception& e) {
        log_error(e);
        return;
    }
    if (grown > 0)
        Q_EMIT new_mail(grown);
}

void FetchController::on_worker_finished()
{
    // A late finish from a replaced worker must not clear the flag of the current one; a direct
    // call has no sender and passes.
    if (sender() != nullptr && sender() != m_worker.data())
        return;
    // Cleared before finished() is emitted, so a listener may start the next fetch from its slot.
    m_running = false;
    Q_EMIT finished();
    // The zero timer lets the listeners of finished() return to the event loop before the queued
    // run starts.
    if (!m_queued.isEmpty())
        QTimer::singleShot(0, this, &FetchController::run_queued_push_fetch);
}

void FetchController::shut_down()
{
    // Set first, so that anything the calls below set off finds start_fetch() and on_push_mail()
    // already refusing.
    m_shut_down = true;
    m_fetch_timer->stop();
    m_status_timer->stop();
    m_push->stop_all();
    m_queued.clear();
    // The worker is waited for when the controller is destroyed, after the event loop has ended.
    if (m_worker && m_running)
        m_worker->request_stop();
}

} // namespace gui
