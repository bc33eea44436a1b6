#pragma once

#include "fetch/idle_watcher.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <map>
#include <optional>

class QTimer;

namespace fetch {

struct PushStatus
{
    PushState state = PushState::Off;
    QString detail; // the error of a lost or refused connection
};

// The push side of receiving for a client (the window, `tsugumipost-cli watch`): one IdleWatcher per
// account with push on, the state of each account, and the restarts after a resume from suspend (seen
// as a jump of the clock) and after the network comes back. It fetches nothing: mail_arrived asks the
// owner to fetch that account through the normal worker, also after each connection is made (mail that
// came while there was none). Lives on the owner's thread.
class PushWatchers : public QObject
{
    Q_OBJECT

public:
    explicit PushWatchers(QObject* parent = nullptr);
    // Stops every watcher and waits for it.
    ~PushWatchers() override;

    // Brings the watchers in line with the stored accounts (only those in `only` when given): a
    // watcher for each account with push on, none for the others. Throws store::StoreError.
    void update(const std::optional<QList<qint64>>& only = std::nullopt);
    // A new connection for every account whose push does not run (lost, refused, a server without IDLE
    // that may have learnt it); with `all`, for the running ones too.
    void restart(bool all);
    void stop_all();

    PushStatus status(qint64 account_id) const { return m_status.value(account_id); }
    bool is_active(qint64 account_id) const { return status(account_id).state == PushState::Active; }
    bool empty() const { return m_watchers.empty(); }

    // For tests and the command-line client; applied to watchers made afterwards.
    void set_timings(IdleTimings timings) { m_timings = std::move(timings); }
    void set_extra_ca_certificates(QList<QSslCertificate> certificates)
    {
        m_extra_ca = std::move(certificates);
    }

Q_SIGNALS:
    void mail_arrived(qint64 account_id);
    // The state of an account changed (or it left or joined the set).
    void changed();

private:
    void start_watcher(const store::Account& account);
    void remove_watcher(qint64 account_id);
    void on_tick();
    void on_online();

    std::map<qint64, IdleWatcher*> m_watchers;
    QHash<qint64, PushStatus> m_status;
    std::optional<QList<qint64>> m_only;
    IdleTimings m_timings;
    QList<QSslCertificate> m_extra_ca;
    QTimer* m_clock_check = nullptr;
    QDateTime m_last_tick;
};

} // namespace fetch
