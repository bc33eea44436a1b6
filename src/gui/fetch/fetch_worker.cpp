/*
 * Supplies the worker for a fetch: the factory given to set_fetch_worker_factory() builds it, and
 * while that std::function is empty, as it is at first, a plain fetch::FetchThread is made.
 */
#include "gui/fetch/fetch_worker.h"

#include "fetch/fetch_thread.h"

namespace gui {
namespace {

FetchWorkerFactory& installed_factory()
{
    static FetchWorkerFactory factory;
    return factory;
}

} // namespace

fetch::FetchThread* make_fetch_worker(QObject* parent, const std::optional<QList<qint64>>& account_ids)
{
    if (installed_factory())
        return installed_factory()(parent, account_ids);
    return new fetch::FetchThread(parent, account_ids);
}

void set_fetch_worker_factory(FetchWorkerFactory factory)
{
    installed_factory() = std::move(factory);
}

} // namespace gui
