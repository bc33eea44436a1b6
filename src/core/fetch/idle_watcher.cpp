/*
 * Keeps one IDLE connection open for an account and turns what happens on it into mail_arrived and
 * state_changed. run() loops over watch_once(), which lasts as long as one connection: a return
 * ends the thread, while a throw leads back here for another attempt. The m_stop and m_restart
 * flags are the only way in from other threads; they are polled through interrupted(), both by the
 * connection and by pause(). m_outage and m_attempt carry the state of an outage from one attempt
 * to the next.
 */
#include "fetch/idle_watcher.h"

#include "log/log_categories.h"
#include "mail/idle_connection.h"
#include "mail/receive_error.h"
#include "store/passwords.h"
#include "store/store_error.h"

#include <QLoggingCategory>
#include <algorithm>

namespace fetch {

namespace {

constexpr int PAUSE_POLL_MS = 100;

// A StoreError carries its own wording for the log, so it is looked for before falling back to
// what().
QString log_text(const std::exception& e)
{
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&e))
        return store_error->log_text();
    return QString::fromUtf8(e.what());
}

} // namespace

QString push_state_text(PushState state)
{
    switch (state) {
    case PushState::Active:
        return QStringLiteral("プッシュ受信中");
    case PushState::Starting:
        return QStringLiteral("プッシュ受信の準備中");
    case PushState::NoIdle:
        return QStringLiteral("タイマー受信（サーバーがプッシュ受信に未対応）");
    case PushState::Refused:
        return QStringLiteral("タイマー受信（サーバーがプッシュ受信を拒否）");
    case PushState::Lost:
        return QStringLiteral("タイマー受信（接続が切れたため再接続中）");
    case PushState::Off:
        break;
    }
    return QStringLiteral("タイマー受信（プッシュ受信はオフ）");
}

IdleWatcher::IdleWatcher(store::Account account, QObject* parent)
    : QThread(parent)
    , m_account(std::move(account))
{
}

// Waits here because run() uses this class's members, which are gone by the time the QThread
// destructor runs.
IdleWatcher::~IdleWatcher()
{
    request_stop();
    wait();
}

void IdleWatcher::request_stop()
{
    m_stop.store(true);
}

void IdleWatcher::restart()
{
    m_restart.store(true);
}

void IdleWatcher::run()
{
    while (!m_stop.load()) {
        // Cleared before connecting, not after: a restart() arriving while the connection is made
        // stays set and interrupts it.
        m_restart.store(false);
        QString failure;
        try {
            if (!watch_once())
                return;
        } catch (const mail::ReceiveError& e) {
            // A stopped error leaves failure empty, which below means a restart and not an outage.
            if (!e.stopped())
                failure = e.message();
        } catch (const std::exception& e) {
            failure = log_text(e);
        } catch (...) {
            failure = QStringLiteral("不明なエラーが発生しました。");
        }
        if (m_stop.load())
            break;
        if (failure.isEmpty()) {
            // A restart: at once, the back-off begun anew.
            m_attempt = 0;
            continue;
        }
        // Warns on the first failure only; m_outage stays set until a connection is made, so
        // further failed attempts are not logged as warnings here.
        if (!m_outage) {
            m_outage = true;
            qCWarning(lc_fetch).noquote()
                << QStringLiteral(
                       "%1: プッシュ受信の接続が切れました。タイマー受信に切り替え、再接続を試みます: %2")
                       .arg(m_account.email, failure);
        }
        Q_EMIT state_changed(m_account.id, PushState::Lost, failure);
        // pause() takes the count before the increment, so the first failure waits backoff(0).
        // When a restart cuts the pause short, the count starts over; when a stop does, the loop
        // condition ends the run.
        if (!pause(backoff(m_attempt++)))
            m_attempt = 0;
    }
}

// One connection from its opening to its end. False: the server cannot idle, and the run ends. Returns
// only that way; every other end is a throw.
bool IdleWatcher::watch_once()
{
    // During an outage the Starting state is not sent, so the account keeps showing Lost until the
    // connection is made.
    const bool after_outage = m_outage;
    if (!after_outage)
        Q_EMIT state_changed(m_account.id, PushState::Starting, QString());
    // The row as it stands now (the editor may have changed the host) and its password.
    std::optional<store::Account> row;
    for (store::Account& candidate : store::read_account_rows())
        if (candidate.id == m_account.id)
            row = std::move(candidate);
    // Thrown like any other failure, so run() reports Lost and tries again after the back-off
    // until the owner stops the watcher.
    if (!row)
        throw mail::ReceiveError(QStringLiteral("アカウントが削除されました。"));
    mail::IdleOptions options;
    options.connection.host = row->imap_host;
    options.connection.port = static_cast<quint16>(row->imap_port);
    options.connection.use_ssl = row->use_ssl;
    options.connection.extra_ca_certificates = m_extra_ca;
    // A restart also counts as a stop for the connection, which is how restart() breaks a wait
    // that is under way.
    options.connection.stop_requested = [this] { return interrupted(); };
    options.user = row->email;
    options.password = store::load_password(row->email, row->password);
    options.renew_ms = m_timings.renew_ms;
    options.silence_ms = m_timings.silence_ms;
    options.answer_ms = m_timings.answer_ms;
    mail::IdleConnection connection(options);
    connection.open();
    if (!connection.supports_idle()) {
        connection.close();
        qCInfo(lc_fetch).noquote() << QStringLiteral(
                                          "%1: サーバーが IDLE に対応していないため、タイマーで受信します")
                                          .arg(m_account.email);
        Q_EMIT state_changed(m_account.id, PushState::NoIdle, QString());
        return false;
    }
    // The outage ends only once the server is known to offer IDLE; the next drop is logged again
    // and waits the first back-off.
    m_outage = false;
    m_attempt = 0;
    Q_EMIT state_changed(m_account.id, PushState::Active, QString());
    if (after_outage)
        qCInfo(lc_fetch).noquote() << QStringLiteral("%1: プッシュ受信に再接続しました").arg(m_account.email);
    // Whatever came before the EXAMINE is the owner's fetch to find; what comes after, IDLE tells.
    Q_EMIT mail_arrived(m_account.id);
    while (true) {
        try {
            connection.wait_for_new_mail();
        } catch (const mail::ReceiveError& e) {
            // A refusal ends the run for good with state Refused; any other error goes up to
            // run(), which reconnects.
            if (!connection.refused())
                throw;
            qCWarning(lc_fetch).noquote()
                << QStringLiteral("%1: サーバーが IDLE を拒否したため、タイマーで受信します: %2")
                       .arg(m_account.email, e.message());
            Q_EMIT state_changed(m_account.id, PushState::Refused, e.message());
            return false;
        }
        Q_EMIT mail_arrived(m_account.id);
    }
}

// Sleeps ms unless a stop or a restart comes first; false then.
bool IdleWatcher::pause(int ms)
{
    // Sleeps in short slices so that a stop or restart is noticed within about PAUSE_POLL_MS. With
    // ms = 250 the slices are 100, 100 and 50.
    for (int slept = 0; slept < ms; slept += PAUSE_POLL_MS) {
        if (interrupted())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(PAUSE_POLL_MS, ms - slept)));
    }
    return !interrupted();
}

int IdleWatcher::backoff(int attempt) const
{
    // With the default timings attempts 0, 1 and 2 wait 5, 30 and 120 seconds. From attempt 3 on
    // the check interval applies: 15 minutes give 900000 ms, and an interval of 0 is raised to one
    // minute. The interval is the one the watcher was constructed with, not that of the row read
    // anew in watch_once().
    if (attempt < static_cast<int>(m_timings.backoff_ms.size()))
        return m_timings.backoff_ms[static_cast<std::size_t>(attempt)];
    return std::clamp(m_account.check_interval, 1, 1440) * 60 * 1000;
}

} // namespace fetch
