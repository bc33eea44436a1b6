/*
 * Serves canned responses on the loopback address, over plain HTTP or over TLS with certificates
 * from a throwaway CA. Tests register raw responses by path; serve() collects a request up to its
 * blank line, records it and then answers or stays silent. The certificates are made on first use
 * and shared by the whole process. A client accepts them only after trust_test_ca() has added the
 * CA to the default TLS configuration. Everything runs on signals, so the server's thread needs a
 * running event loop.
 */
#include "support/test_https_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <stdexcept>

namespace test_support {
namespace {

// The test CA and two server certificates, made once per process with the openssl command.
class TestCertificates
{
public:
    // The CA must come first, because make_server() signs with its key. The "loopback" certificate
    // matches the address that url() uses, while "other" names a different host and so fails a
    // client's host name check.
    TestCertificates()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary directory for the test certificates");
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Update Test CA",
                 "-keyout", path("ca.key"), "-out", path("ca.pem"), "-addext",
                 "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        make_server("loopback", "IP:127.0.0.1,DNS:localhost");
        make_server("other", "DNS:other.invalid");
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    void openssl(const QStringList& arguments) const
    {
        QProcess process;
        // Merged channels put openssl's error output into the exception text.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            throw std::runtime_error("openssl failed: " + process.readAll().toStdString());
    }

    // Creates a key and signing request, then has the CA sign it. The host names go through an
    // extension file that is handed to the signing step.
    void make_server(const QString& name, const QString& names) const
    {
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
                 path(name + ".key"), "-out", path(name + ".csr")});
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the certificate extensions");
        ext.write("subjectAltName=" + names.toUtf8() + "\nextendedKeyUsage=serverAuth\n");
        // Closing flushes the file before the openssl process reads it.
        ext.close();
        openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-days", "2", "-extfile", path(name + ".ext"), "-out",
                 path(name + ".pem")});
    }

    QTemporaryDir m_dir;
};

// Built at the first call, so a process that uses only plain HTTP never runs openssl. The
// directory with the keys lasts until the process exits.
const TestCertificates& certificates()
{
    static const TestCertificates made;
    return made;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

// Each extra header must end with its own CRLF, since the blank line that ends the headers follows
// directly. The length is counted in bytes: the body "not found" gives Content-Length: 9.
QByteArray http_response(const QByteArray& body, const QByteArray& status, const QByteArray& extra_headers)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

TestHttpsServer::TestHttpsServer(Certificate certificate)
    : m_certificate(certificate)
{
    if (certificate == Certificate::None) {
        m_server = std::make_unique<QTcpServer>();
        connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    } else {
        const QString name =
            certificate == Certificate::Loopback ? QStringLiteral("loopback") : QStringLiteral("other");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(read_file(certificates().path(name + ".pem"))));
        tls.setPrivateKey(QSslKey(read_file(certificates().path(name + ".key")), QSsl::Rsa));
        // The server asks clients for no certificate.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        m_server = std::move(server);
        // With QSslServer this signal comes once the handshake is done and the socket is queued,
        // whereas newConnection comes too early for nextPendingConnection() to return it.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    // No port is given, so the system picks a free one, which port() reports.
    if (!m_server->listen(QHostAddress::LocalHost))
        throw std::runtime_error("the test web server cannot listen");
}

TestHttpsServer::~TestHttpsServer() = default;

quint16 TestHttpsServer::port() const
{
    return m_server->serverPort();
}

// The path must begin with a slash. It is substituted last, so percent signs in it are not taken
// for placeholders.
QString TestHttpsServer::url(const QString& path) const
{
    const QString scheme =
        m_certificate == Certificate::None ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path);
}

// The path is matched without its query, and the bytes are sent as given. A second call for the
// same path replaces the first response.
void TestHttpsServer::respond(const QByteArray& path, const QByteArray& raw_response)
{
    m_responses.insert(path, raw_response);
}

void TestHttpsServer::respond_json(const QByteArray& path, const QByteArray& body)
{
    respond(path, http_response(body, "200 OK", "Content-Type: application/json\r\n"));
}

// A silent path wins over a registered response: the request is recorded, but the connection stays
// open with no answer, as a client's timeout test needs.
void TestHttpsServer::stay_silent(const QByteArray& path)
{
    m_silent.append(path);
}

void TestHttpsServer::serve(QTcpSocket* socket)
{
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    // One request per connection: whatever a client sends after it, on a connection this side is closing,
    // is neither answered nor counted (the client sends it again on a new connection).
    auto taken = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, taken] {
        if (*taken) {
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        // A request may arrive in pieces, so nothing is done until the blank line after the
        // headers is in the buffer.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer->left(end);
        buffer->clear();
        *taken = true;
        m_requests.append(head);
        const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray target = request_line.size() > 1 ? request_line[1] : QByteArray();
        // Drops the query: "GET /dl?v=1 HTTP/1.1" has the target "/dl?v=1" and the path "/dl".
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        if (m_silent.contains(path))
            return;
        socket->write(m_responses.value(path, http_response("not found", "404 Not Found")));
        // The socket closes only after the pending response has been written.
        socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void TestHttpsServer::trust_test_ca()
{
    // The static initialiser adds the CA once per process. TLS configurations copied from the
    // default before this call do not gain it.
    static const bool trusted = [] {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(certificates().path("ca.pem"));
        QSslConfiguration::setDefaultConfiguration(tls);
        return true;
    }();
    (void)trusted;
}

} // namespace test_support
