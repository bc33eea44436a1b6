#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace test_support {

// A small HTTP server on 127.0.0.1 for clients of web services, over TLS with a certificate of a test CA
// that the test process alone trusts (trust_test_ca), or in plain HTTP. It answers each path (the request
// target without its query) with a scripted raw response, or stays silent; it records every request head.
// It runs on the thread that creates it, so the test must spin the event loop while a client waits.
class TestHttpsServer : public QObject
{
public:
    enum class Certificate {
        Loopback,  // names 127.0.0.1 and localhost
        OtherHost, // valid and from the test CA, but names only other.invalid
        None,      // plain HTTP
    };

    explicit TestHttpsServer(Certificate certificate = Certificate::Loopback);
    ~TestHttpsServer() override;

    quint16 port() const;
    // "https://127.0.0.1:{port}{path}" ("http://" for a plain server).
    QString url(const QString& path) const;

    // The response written, as is, to a request for path; a path without one gets 404.
    void respond(const QByteArray& path, const QByteArray& raw_response);
    // 200 with a JSON body and its Content-Length.
    void respond_json(const QByteArray& path, const QByteArray& body);
    // Reads the request and never answers.
    void stay_silent(const QByteArray& path);

    // The head of each request received (request line and header lines), in order.
    const QList<QByteArray>& requests() const { return m_requests; }

    // Adds the test CA to the process's default TLS configuration, once; nothing outside the test
    // process trusts it.
    static void trust_test_ca();

private:
    void serve(QTcpSocket* socket);

    Certificate m_certificate;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QByteArray, QByteArray> m_responses;
    QList<QByteArray> m_silent;
    QList<QByteArray> m_requests;
};

// 200 OK with the body and its length, for respond().
QByteArray http_response(const QByteArray& body, const QByteArray& status = QByteArrayLiteral("200 OK"),
                         const QByteArray& extra_headers = QByteArray());

} // namespace test_support
