#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace fetch {
class FetchThread;
}

// Where the main window gets its fetch workers from. One seam, so that tests can hand the window a worker
// that reports what they script instead of talking to a server.
namespace gui {

using FetchWorkerFactory =
    std::function<fetch::FetchThread*(QObject* parent, const std::optional<QList<qint64>>& account_ids)>;

// A new, not yet started worker owned by parent: a fetch::FetchThread unless a factory is installed.
fetch::FetchThread* make_fetch_worker(QObject* parent, const std::optional<QList<qint64>>& account_ids);

// Replaces the factory (tests); an empty function restores the real worker. GUI thread only.
void set_fetch_worker_factory(FetchWorkerFactory factory);

} // namespace gui
