#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A TCP relay on loopback that delays every chunk by a fixed time in each direction, so that a client
// on this machine sees the round trip of a distant server. Bytes keep their order; a chunk is stamped
// when it is read and written once its stamp plus the delay has passed, so bandwidth stays that of
// loopback and only the latency grows. Both sides have Nagle's algorithm off (TCP_NODELAY), or the
// relay itself would add delayed-acknowledgement stalls.
//
// Accepts any number of connections on 127.0.0.1 (port chosen by the system) and relays each to
// target_host:target_port. Runs on threads of its own; the destructor closes everything and joins.
// Throws std::runtime_error when it cannot listen.
class LatencyProxy
{
public:
    LatencyProxy(std::string target_host, std::uint16_t target_port, std::chrono::microseconds one_way_delay);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    struct Relay;
    void accept_loop();

    std::string m_target_host;
    std::uint16_t m_target_port;
    std::chrono::microseconds m_delay;
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_closing{false};
    std::mutex m_mutex; // guards m_relays
    std::vector<std::unique_ptr<Relay>> m_relays;
    std::thread m_acceptor;
};

} // namespace bench
