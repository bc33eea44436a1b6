/*
 * Creates the fetch thread through one replaceable factory kept in a function-local static; while
 * that is empty, a plain FetchThread is created, so setting an empty factory brings the default
 * back.
 */
#include "gui/fetch_worker.h"

#include "fetch/fetch_thread.h"

namespace gui {
namespace {

FetchWorkerFactory& _factory()
{
    static FetchWorkerFactory factory;
    return factory;
}

} // namespace

fetch::FetchThread* make_fetch_worker(QObject* parent, const std::optional<QList<qint64>>& account_ids)
{
    if (_factory())
        return _factory()(parent, account_ids);
    return new fetch::FetchThread(parent, account_ids);
}

void set_fetch_worker_factory(FetchWorkerFactory factory)
{
    _factory() = std::move(factory);
}

} // namespace gui
