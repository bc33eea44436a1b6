#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <vector>

namespace gui {

// Re-sorts all stored mail by the current rules (store::reroute_all_mails) on a thread of its own, so
// that the window keeps answering while a large store is sorted. One run at a time: a request while one
// runs is served by one more run after it, as the running one may have read the rules before the change
// that asked for it. The thread opens its own store connections; nothing but the outcome crosses back,
// through the queued finished signal. GUI thread only.
class RerouteRunner : public QObject
{
    Q_OBJECT

public:
    // What a requester learns when its run ends: mails whose folder changed, or the text of the failure
    // (empty when the run succeeded).
    using Done = std::function<void(int changed, const QString& error)>;

    // How long destroying the runner waits for a run that is still going.
    static constexpr int QUIT_WAIT_MS = 10000;

    explicit RerouteRunner(QObject* parent = nullptr);
    // Waits for a running re-sort up to QUIT_WAIT_MS; one still running after that is left to end with
    // the process rather than destroyed while it runs. Waiting requesters are not called.
    ~RerouteRunner() override;

    bool is_running() const { return m_thread != nullptr; }
    // Starts a run; false (and nothing started) while one is running.
    bool start();
    // Starts a run, or, while one is running, one more after it. done is called once the run that
    // covers this request has ended (after finished), unless context is gone by then.
    void request(QObject* context, Done done);

Q_SIGNALS:
    // A run is starting: emitted just before its thread runs.
    void started();
    // A run has ended: changed mails whose folder changed, or error the text of the failure.
    void finished(int changed, const QString& error);

private:
    struct Waiter
    {
        QPointer<QObject> context;
        Done done;
    };

    void run();
    void on_run_ended(int changed, const QString& error);

    QPointer<QThread> m_thread;
    std::vector<Waiter> m_running; // served by the run going now
    std::vector<Waiter> m_next;    // served by the run after it
};

} // namespace gui
