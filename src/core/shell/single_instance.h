#pragma once

#include <QtGlobal>
#include <functional>

class QObject;
class QTcpServer;

// One running instance per user. The running instance listens on the IPv4 loopback address; a second
// start connects, sends "show" and ends, and the running instance brings its window to the front.
// Everything here runs on the GUI thread and blocks it for the short waits named below.
namespace shell {

inline constexpr quint16 SINGLE_INSTANCE_PORT = 57321;

// Client side: true when something accepted a connection on 127.0.0.1:SINGLE_INSTANCE_PORT within
// 500 ms (the request "show" is then written with another wait of at most 500 ms, its outcome not
// examined), false otherwise.
bool try_activate_existing();

// Server side: listens on 127.0.0.1:SINGLE_INSTANCE_PORT. For each connection it waits at most 300 ms
// for data, reads and discards whatever came (any bytes, or none, mean "show"), disconnects the client
// and then calls show_window. When the port is taken the server is returned without listening and
// nothing is reported. The caller owns the server and keeps it alive while the event loop runs.
QTcpServer* start_local_server(std::function<void()> show_window, QObject* parent = nullptr);

} // namespace shell
