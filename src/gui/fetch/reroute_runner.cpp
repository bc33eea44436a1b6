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
        Q_EMIT finished(outcome->changed, outcome->error);
    });
    thread->start();
    return true;
}

} // namespace gui
