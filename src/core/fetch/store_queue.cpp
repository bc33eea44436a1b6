/*
 * Runs posted jobs one at a time, in order, on a thread of its own. m_mutex guards the queue and
 * its flags; m_wake tells the thread of work or closing, and m_idle tells waiting callers of
 * progress. The first failure is kept and later jobs are dropped until a drain collects it.
 */
#include "fetch/store_queue.h"

#include <utility>

namespace fetch {

// The thread starts in this initialiser, so every member run() uses must be declared before
// m_thread.
StoreQueue::StoreQueue(std::function<bool()> stopped)
    : m_stopped(std::move(stopped))
    , m_thread([this] { run(); })
{
}

StoreQueue::~StoreQueue()
{
    drain_quietly();
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StoreQueue::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void StoreQueue::wait_for_room(std::size_t waiting)
{
    std::unique_lock lock(m_mutex);
    // A running job has already left m_jobs and is not counted: with waiting = 0 this can return
    // while one still runs.
    m_idle.wait(lock, [&] { return m_jobs.size() <= waiting; });
}

void StoreQueue::drain()
{
    if (const std::exception_ptr failure = wait_idle())
        std::rethrow_exception(failure);
}

void StoreQueue::drain_quietly() noexcept
{
    wait_idle();
}

std::exception_ptr StoreQueue::wait_idle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    // Taking the failure also clears it, so jobs posted afterwards run again.
    return std::exchange(m_failure, nullptr);
}

void StoreQueue::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // closing, with nothing left
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // m_stopped is called with the mutex held, so it must not call back into this queue.
        const bool skip = m_failure || (m_stopped && m_stopped());
        m_busy = true;
        m_idle.notify_all(); // room for one more job
        lock.unlock();
        std::exception_ptr failure;
        if (!skip) {
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        job = nullptr; // what the job holds goes while the lock is free
        lock.lock();
        m_busy = false;
        if (failure && !m_failure)
            m_failure = failure;
        m_idle.notify_all(); // also wakes a wait for room
    }
}

} // namespace fetch
