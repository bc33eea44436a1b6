#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>

// One check with the update service on a thread of its own, so that the window never waits for the
// network. The thread touches no window and no store; its result reaches the GUI thread through exactly
// one of the three signals (queued), or none when it was stopped.
//
// The request is a GET with User-Agent "TsugumiPost/{version}", the server certificate verified against
// the process's trusted certificates (the system store), redirects followed up to UPDATE_MAX_REDIRECTS
// and never from https to anything less safe. Each transfer step may stall for at most the transfer
// time-out, and the whole check ends at the overall deadline however the server trickles its reply.
namespace shell {

inline constexpr int UPDATE_MAX_REDIRECTS = 5;

struct UpdateCheckLimits
{
    std::chrono::milliseconds transfer_timeout{8000};
    std::chrono::milliseconds deadline{30000};
};

class UpdateCheckThread : public QThread
{
    Q_OBJECT

public:
    // base_url: the service's address without query (version.php); current: the version sent and compared.
    UpdateCheckThread(const QString& base_url, const QString& current, UpdateCheckLimits limits = {},
                      QObject* parent = nullptr);
    ~UpdateCheckThread() override;

    // Aborts a running check: no signal follows and the thread ends soon after. Any thread may call it.
    void stop();

Q_SIGNALS:
    void update_available(const QString& latest, const QString& download_url);
    void check_failed(const QString& error);
    void no_update();

protected:
    // Runs on the update-check thread.
    void run() override;

private:
    QString m_base_url;
    QString m_current;
    UpdateCheckLimits m_limits;
    std::atomic_bool m_stopped{false};
};

} // namespace shell
