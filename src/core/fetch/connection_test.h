#pragma once

#include <QString>
#include <QThread>
#include <atomic>

namespace fetch {

// Proves that an account's settings work: connects (TLS from the first byte, or STARTTLS on a plain
// port), logs in and logs out with the receiver's own code, and reads no mailbox. Nothing is stored.
// Exactly one of success() or error() is emitted per run, then the thread finishes. The whole run is
// bounded by time_limit_ms: a server that accepts the connection and never answers ends in error()
// like a refused one. The owner never destroys a worker while it runs; a worker whose result nobody
// wants any more is left to finish (request_stop() makes that quicker) and deletes itself when the
// owner connected finished() to deleteLater().
class ConnectionTest : public QThread
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_TIME_LIMIT_MS = 30000;

    // password is used exactly as given (never trimmed).
    ConnectionTest(QString host, int port, bool use_ssl, QString email, QString password,
                   QObject* parent = nullptr);
    ~ConnectionTest() override;

    // Set before start(): sign in with the account's OAuth 2.0 tokens (the provider for the host, the
    // tokens in the credential store, refreshed when needed) instead of the password.
    void set_oauth(bool oauth) { m_oauth = oauth; }
    // Set before start(); at least one poll interval of the receiver.
    void set_time_limit_ms(int ms) { m_time_limit_ms = ms; }
    int time_limit_ms() const { return m_time_limit_ms; }
    // Ends the run early with error(); any thread may call it.
    void request_stop() { m_stop.store(true); }

    // The error text of a run that hit its time limit; %1 is the host, %2 the seconds waited.
    static QString time_out_text(const QString& host, int seconds);

Q_SIGNALS:
    void success();
    void error(const QString& message);

protected:
    void run() override; // Runs on the test's own thread; touches no widget and no store.

private:
    QString m_host;
    int m_port;
    bool m_use_ssl;
    QString m_email;
    QString m_password;
    bool m_oauth = false;
    int m_time_limit_ms = DEFAULT_TIME_LIMIT_MS;
    std::atomic<bool> m_stop{false};
};

} // namespace fetch
