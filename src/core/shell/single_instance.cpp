/*
 * Uses a loopback TCP port as the meeting point between program starts. The client side only needs
 * the connection to succeed; the server side treats the connection itself as the request and
 * throws the bytes away. A start should therefore try the client first and listen only when that
 * returns false.
 */
#include "shell/single_instance.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace shell {

namespace {

constexpr int CLIENT_WAIT_MS = 500;
constexpr int SERVER_READ_WAIT_MS = 300;

} // namespace

bool try_activate_existing()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), SINGLE_INSTANCE_PORT);
    if (!socket.waitForConnected(CLIENT_WAIT_MS))
        return false;
    socket.write("show");
    socket.flush();
    socket.waitForBytesWritten(CLIENT_WAIT_MS);
    socket.disconnectFromHost();
    return true;
}

QTcpServer* start_local_server(std::function<void()> show_window, QObject* parent)
{
    auto* server = new QTcpServer(parent);
    QObject::connect(server, &QTcpServer::newConnection, server,
                     [server, show_window = std::move(show_window)] {
                         QTcpSocket* client = server->nextPendingConnection();
                         if (client == nullptr)
                             return;
                         // The wait is for new data only, so bytes that have already arrived must
                         // skip it or the GUI thread could stall for the full 300 ms.
                         if (client->bytesAvailable() == 0)
                             client->waitForReadyRead(SERVER_READ_WAIT_MS);
                         client->readAll();
                         client->disconnectFromHost();
                         client->deleteLater();
                         if (show_window)
                             show_window();
                     });
    server->listen(QHostAddress(QHostAddress::LocalHost), SINGLE_INSTANCE_PORT);
    return server;
}

} // namespace shell
