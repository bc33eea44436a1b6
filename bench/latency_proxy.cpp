/*
 * Relays TCP connections from a loopback port to a target host and holds the bytes back for a
 * fixed time in each direction. The acceptor thread joins each client to a new connection to the
 * target in a Relay, which runs one Pipe per direction, each with a reader and a writer thread
 * around a queue of time-stamped chunks. The end of a stream travels through that queue behind the
 * data, whereas stopping drops what is still queued. On destruction the acceptor ends first, so
 * that no relay is added while the others are torn down.
 */
#include "latency_proxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Without this, Nagle's algorithm could hold back small writes until earlier ones are acknowledged
// and add waiting beyond the configured delay.
void set_no_delay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("latency proxy: " + what + ": " + std::strerror(errno));
}

// Tries the resolved addresses in turn and returns the first connected socket, which the caller
// must close, or -1.
int connect_to(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        if (fd >= 0)
            ::close(fd);
        // Marks the closed socket as gone, so that running out of addresses returns -1 and not a
        // stale descriptor.
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

// One direction of a relay: a reader stamps each chunk as it arrives, a writer sends it once its time
// has come. The queue keeps the order; an empty chunk marks the end of the stream.
class Pipe
{
public:
    Pipe(int from, int to, std::chrono::microseconds delay)
        : m_from(from)
        , m_to(to)
        , m_delay(delay)
    {
    }

    void start()
    {
        m_reader = std::thread([this] { read_loop(); });
        m_writer = std::thread([this] { write_loop(); });
    }

    // The flag is set under the mutex so that a writer about to wait cannot miss the wake-up. A
    // reader blocked in recv() is not reached by this; Relay shuts the sockets down for that.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_ready.notify_all();
    }

    void join()
    {
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
    }

private:
    struct Chunk
    {
        Clock::time_point due;
        std::string bytes; // empty: end of stream
    };

    void push(std::string bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            // The time is stamped on arrival, so delays overlap: with 10 ms, chunks arriving at 0
            // and 1 ms are due at 10 and 11 ms, not 20. As the delay is constant, the front of the
            // queue is the earliest due.
            m_queue.push_back(Chunk{Clock::now() + m_delay, std::move(bytes)});
        }
        m_ready.notify_all();
    }

    void read_loop()
    {
        std::string buffer(256 * 1024, '\0');
        while (true) {
            const ssize_t n = ::recv(m_from, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // An error ends the stream just as an orderly close does. Data chunks have at least
            // one byte, so an empty one cannot be mistaken for them.
            if (n <= 0) {
                push({});
                return;
            }
            push(buffer.substr(0, static_cast<std::size_t>(n)));
        }
    }

    bool send_all(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return where SIGPIPE would end the process.
            const ssize_t n = ::send(m_to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void write_loop()
    {
        while (true) {
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_closing)
                    return;
                const Clock::time_point due = m_queue.front().due;
                // Returns true only when closing; reaching the due time gives false and the chunk
                // goes out. New chunks may wake the wait but do not change the front, which this
                // thread alone removes.
                if (m_ready.wait_until(lock, due, [this] { return m_closing; }))
                    return;
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Closes just the sending side, so the opposite direction can go on delivering.
            if (chunk.bytes.empty()) {
                ::shutdown(m_to, SHUT_WR);
                return;
            }
            if (!send_all(chunk.bytes)) {
                // The far side is gone: end both directions so the other pipe's reader wakes too.
                ::shutdown(m_to, SHUT_RDWR);
                ::shutdown(m_from, SHUT_RDWR);
                return;
            }
        }
    }

    int m_from;
    int m_to;
    std::chrono::microseconds m_delay;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_queue;
    bool m_closing = false;
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace

struct LatencyProxy::Relay
{
    Relay(int client, int server, std::chrono::microseconds delay)
        : client_fd(client)
        , server_fd(server)
        , upstream(client, server, delay)
        , downstream(server, client, delay)
    {
        upstream.start();
        downstream.start();
    }

    // The order is essential: stop wakes the writers, shutdown wakes threads blocked in recv() or
    // send(), and the descriptors are closed only after the joins, so no thread can use a number
    // that has been given to another socket.
    ~Relay()
    {
        upstream.stop();
        downstream.stop();
        ::shutdown(client_fd, SHUT_RDWR);
        ::shutdown(server_fd, SHUT_RDWR);
        upstream.join();
        downstream.join();
        ::close(client_fd);
        ::close(server_fd);
    }

    int client_fd;
    int server_fd;
    Pipe upstream;
    Pipe downstream;
};

LatencyProxy::LatencyProxy(std::string target_host, std::uint16_t target_port,
                           std::chrono::microseconds one_way_delay)
    : m_target_host(std::move(target_host))
    , m_target_port(target_port)
    , m_delay(one_way_delay)
{
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back for m_port.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 16) != 0 ||
        ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close() may overwrite errno, which fail() needs for its message.
        const int error = errno;
        ::close(m_listen_fd);
        errno = error;
        fail("listen");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

// A relay stays in m_relays until here, even after both its pipes have finished. The flag is set
// before the shutdown, so the acceptor finds it when it wakes.
LatencyProxy::~LatencyProxy()
{
    m_closing = true;
    ::shutdown(m_listen_fd, SHUT_RDWR); // wakes the blocked accept()
    m_acceptor.join();
    ::close(m_listen_fd);
    std::lock_guard lock(m_mutex);
    m_relays.clear();
}

// The connection to the target is made one round trip after the client's arrives, standing in for
// the TCP handshake that the client's own connect() did not have to wait for.
void LatencyProxy::accept_loop()
{
    while (!m_closing) {
        const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Sleeps in the only acceptor thread, so clients are taken one after another: with a 10 ms
        // delay, two arriving together wait about 20 and 40 ms.
        std::this_thread::sleep_for(2 * m_delay);
        const int server = connect_to(m_target_host, m_target_port);
        // m_closing is tested again because the destructor may have begun during the sleep or the
        // connect; both sockets are then closed here, as no Relay owns them yet.
        if (server < 0 || m_closing) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        set_no_delay(client);
        set_no_delay(server);
        std::lock_guard lock(m_mutex);
        m_relays.push_back(std::make_unique<Relay>(client, server, m_delay));
    }
}

} // namespace bench
