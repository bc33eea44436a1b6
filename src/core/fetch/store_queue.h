#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace fetch {

// Store writes of a fetch, run on a thread of their own in the order they were posted, so that the
// fetch thread goes on receiving while mail is written. The thread has its own store connection (see
// store::get_connection). A job is skipped when `stopped` holds as it would begin, or when an earlier
// job since the last drain() failed. Jobs must not touch the objects of the posting thread except
// through what drain() hands over.
class StoreQueue
{
public:
    explicit StoreQueue(std::function<bool()> stopped);
    // Waits for the jobs posted (a failure among them is dropped) and ends the thread.
    ~StoreQueue();
    StoreQueue(const StoreQueue&) = delete;
    StoreQueue& operator=(const StoreQueue&) = delete;

    void post(std::function<void()> job);
    // Waits until no more than `waiting` jobs wait behind the one being run.
    void wait_for_room(std::size_t waiting);
    // Waits until every job posted has run or been skipped; rethrows the first failure among them,
    // after which the queue takes jobs again.
    void drain();
    // drain() without the rethrow, for a caller already leaving with an error of its own.
    void drain_quietly() noexcept;

private:
    void run();
    std::exception_ptr wait_idle();

    std::function<bool()> m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job was posted, or the queue closes
    std::condition_variable m_idle; // the last job posted has run
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_closing = false;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace fetch
