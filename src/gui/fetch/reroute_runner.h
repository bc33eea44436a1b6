#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;

namespace gui {

// Re-sorts all stored mail by the current rules (store::reroute_all_mails) on a thread of its own, so
// that the window keeps answering while a large store is sorted. One run at a time. The thread opens its
// own store connections; nothing but the outcome crosses back, through the queued finished signal.
// GUI thread only.
class RerouteRunner : public QObject
{
    Q_OBJECT

public:
    // How long destroying the runner waits for a run that is still going.
    static constexpr int QUIT_WAIT_MS = 10000;

    explicit RerouteRunner(QObject* parent = nullptr);
    // Waits for a running re-sort up to QUIT_WAIT_MS; one still running after that is left to end with
    // the process rather than destroyed while it runs.
    ~RerouteRunner() override;

    bool is_running() const { return m_thread != nullptr; }
    // Starts a run; false (and nothing started) while one is running.
    bool start();

Q_SIGNALS:
    // The run has ended: changed mails whose folder changed, or error the text of the failure (empty
    // when the run succeeded).
    void finished(int changed, const QString& error);

private:
    QPointer<QThread> m_thread;
};

} // namespace gui
