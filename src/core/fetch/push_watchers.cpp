/*
 * Owns the IdleWatcher threads and keeps m_watchers and m_status in step with the stored accounts.
 * update() decides which accounts have a watcher, and start_watcher() and remove_watcher() are the
 * places where one enters or leaves the map. Signals from the watcher threads pass a check that
 * the sender is still the current watcher before they change the state or go on to the owner. The
 * clock timer and the network notification both end in restart(true).
 */
#include "fetch/push_watchers.h"

#include "fetch/push_setting.h"
#include "log/log_categories.h"
#include "store/accounts.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

namespace fetch {

namespace {

// The clock is looked at this often; a gap of more than SUSPEND_GAP_MS between two looks means the
// machine slept.
constexpr int CLOCK_CHECK_MS = 30000;
// 90000 ms, three missed looks: a tick that comes a few seconds late is no sleep, while ten
// minutes of suspend are.
constexpr qint64 SUSPEND_GAP_MS = 3 * CLOCK_CHECK_MS;

} // namespace

PushWatchers::PushWatchers(QObject* parent)
    : QObject(parent)
{
    m_clock_check = new QTimer(this);
    connect(m_clock_check, &QTimer::timeout, this, &PushWatchers::on_tick);
    m_clock_check->start(CLOCK_CHECK_MS);
    m_last_tick = QDateTime::currentDateTimeUtc();
    // Where the platform tells of network changes: a network that comes back gets new connections at
    // once instead of after the back-off.
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online)
                        on_online();
                });
    }
}

PushWatchers::~PushWatchers()
{
    stop_all();
}

// Reads the accounts first, so a store failure there leaves the watchers as they are. Watchers
// already running are kept with their connection and are not told of changes to the account.
void PushWatchers::update(const std::optional<QList<qint64>>& only)
{
    m_only = only;
    const std::vector<store::Account> accounts = store::get_all_accounts_without_passwords();
    QList<qint64> kept;
    for (const store::Account& account : accounts) {
        if (only && !only->contains(account.id))
            continue;
        kept.append(account.id);
        if (!push_enabled(account.id)) {
            // Harmless for an account that has no watcher. The Off status is written explicitly,
            // so the account still has an entry.
            remove_watcher(account.id);
            m_status[account.id] = {PushState::Off, QString()};
            continue;
        }
        if (m_watchers.count(account.id) == 0)
            start_watcher(account);
    }
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        // The iterator moves on before the removal, because remove_watcher() erases this entry and
        // would leave it invalid.
        const qint64 id = (it++)->first;
        if (!kept.contains(id))
            remove_watcher(id);
    }
    // keys() returns a copy, so entries can be removed from the hash inside the loop.
    for (const qint64 id : m_status.keys())
        if (!kept.contains(id))
            m_status.remove(id);
    Q_EMIT changed();
}

void PushWatchers::start_watcher(const store::Account& account)
{
    // Made without a parent; remove_watcher() deletes it.
    auto* watcher = new IdleWatcher(account);
    watcher->set_timings(m_timings);
    watcher->set_extra_ca_certificates(m_extra_ca);
    const QPointer<IdleWatcher> guard(watcher);
    const qint64 id = account.id;
    // A watcher removed meanwhile may still have signals on their way; they are passed over.
    const auto current = [this, guard, id] {
        // Both tests are needed: the map tells whether the account has a newer watcher, and the
        // guard turns null on deletion, so a new watcher at the same address is not taken for the
        // old one.
        const auto it = m_watchers.find(id);
        return guard && it != m_watchers.end() && it->second == guard.data();
    };
    connect(watcher, &IdleWatcher::mail_arrived, this, [this, current](qint64 account_id) {
        if (current())
            Q_EMIT mail_arrived(account_id);
    });
    connect(watcher, &IdleWatcher::state_changed, this,
            [this, current](qint64 account_id, PushState state, const QString& detail) {
                if (!current())
                    return;
                m_status[account_id] = {state, detail};
                Q_EMIT changed();
            });
    // Entered in the map before start(), since current() drops the signals of a watcher that is
    // not found there.
    m_watchers[id] = watcher;
    m_status[id] = {PushState::Starting, QString()};
    watcher->start();
}

// Blocks the owner's thread until the watcher's run has ended; a QThread must not be deleted while
// it runs. The account's status is left for the caller to replace or remove.
void PushWatchers::remove_watcher(qint64 account_id)
{
    const auto it = m_watchers.find(account_id);
    if (it == m_watchers.end())
        return;
    IdleWatcher* watcher = it->second;
    m_watchers.erase(it);
    watcher->request_stop();
    watcher->wait();
    delete watcher;
}

void PushWatchers::restart(bool all)
{
    std::vector<store::Account> again;
    // Only collects the finished watchers here, because replacing them would change m_watchers
    // during the loop. Those still running just get a flag and make their new connection on their
    // own thread.
    for (const auto& [id, watcher] : m_watchers) {
        if (watcher->isFinished()) {
            // Ended for a server without IDLE or one that refused it: made anew, the server may have
            // changed.
            store::Account account;
            // The id is enough to find the account again; the full row comes from the store below.
            account.id = id;
            again.push_back(account);
        } else if (all || !is_active(id)) {
            watcher->restart();
        }
    }
    if (again.empty())
        return;
    // Read before anything is removed, so a store error loses no watcher. An account deleted
    // meanwhile matches no row, and its finished watcher stays until update() or stop_all()
    // removes it.
    for (const store::Account& account : store::get_all_accounts_without_passwords()) {
        for (const store::Account& gone : again) {
            if (gone.id != account.id)
                continue;
            remove_watcher(account.id);
            start_watcher(account);
        }
    }
    Q_EMIT changed();
}

void PushWatchers::stop_all()
{
    // Asks all of them first, so they wind down side by side and the waits below do not add up one
    // after another.
    for (const auto& entry : m_watchers)
        entry.second->request_stop();
    while (!m_watchers.empty())
        remove_watcher(m_watchers.begin()->first);
}

void PushWatchers::on_tick()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 gap = m_last_tick.msecsTo(now);
    // Moved on before the checks, so one gap is counted once, even when there is no watcher to
    // restart.
    m_last_tick = now;
    if (gap <= SUSPEND_GAP_MS || m_watchers.empty())
        return;
    qCInfo(lc_fetch).noquote() << QStringLiteral(
        "スリープからの復帰を検出しました。プッシュ受信を再接続します");
    // restart() may read the store and throw, and an exception must not leave a slot called by
    // Qt's event loop.
    try {
        restart(true);
    } catch (const std::exception& e) {
        qCWarning(lc_fetch).noquote() << QString::fromUtf8(e.what());
    }
}

void PushWatchers::on_online()
{
    if (m_watchers.empty())
        return;
    qCInfo(lc_fetch).noquote() << QStringLiteral("ネットワークが接続されました。プッシュ受信を再接続します");
    try {
        restart(true);
    } catch (const std::exception& e) {
        qCWarning(lc_fetch).noquote() << QString::fromUtf8(e.what());
    }
}

} // namespace fetch
