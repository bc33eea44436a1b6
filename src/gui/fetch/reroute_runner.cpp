#include "gui/fetch/reroute_runner.h"

#include "gui/common/ui_prompts.h"
#include "log/log_categories.h"
#include "store/routing.h"

#include <QThread>
#include <memory>

namespace gui {
namespace {

struct Outcome
{
    int changed = 0;
    QString error;
};

} // namespace

RerouteRunner::RerouteRunner(QObject* parent)
    : QObject(parent)
{
}

RerouteRunner::~RerouteRunner()
{
    if (!m_thread)
        return;
    m_thread->disconnect(this);
    if (m_thread->wait(QUIT_WAIT_MS)) {
        delete m_thread;
        return;
    }
    // Destroying a running thread object would end the process; the run ends with the process instead.
    qCWarning(lc_main_window).noquote() << QStringLiteral("振り分けが終了しないまま終了します");
    m_thread->setParent(nullptr);
}

bool RerouteRunner::start()
{
    if (m_thread)
        return false;
    run();
    return true;
}

void RerouteRunner::request(QObject* context, Done done)
{
    Waiter waiter{context, std::move(done)};
    if (!m_thread) {
        m_running.push_back(std::move(waiter));
        run();
        return;
    }
    m_next.push_back(std::move(waiter));
}

void RerouteRunner::run()
{
    // Shared with the thread's function, so that it stays valid even if the runner is gone first.
    auto outcome = std::make_shared<Outcome>();
    QThread* thread = QThread::create([outcome] { // Runs on the re-sort thread.
        try {
            outcome->changed = store::reroute_all_mails();
        } catch (const std::exception& e) {
            outcome->error = error_text(e);
        }
    });
    thread->setParent(this);
    m_thread = thread;
    connect(thread, &QThread::finished, this, [this, thread, outcome] {
        m_thread = nullptr;
        thread->deleteLater();
        on_run_ended(outcome->changed, outcome->error);
    });
    // Announced before the thread runs, so that whoever shows the run does so before it can end.
    Q_EMIT started();
    thread->start();
}

void RerouteRunner::on_run_ended(int changed, const QString& error)
{
    std::vector<Waiter> served;
    served.swap(m_running);
    m_running.swap(m_next);
    Q_EMIT finished(changed, error);
    for (const Waiter& waiter : served) {
        if (waiter.context && waiter.done)
            waiter.done(changed, error);
    }
    // The follow-up starts after the requesters have heard, so that their notices come in order; a
    // requester that asked again from its callback has started it already.
    if (!m_thread && !m_running.empty())
        run();
}

} // namespace gui
