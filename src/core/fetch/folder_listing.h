#pragma once

#include "mail/mail_receiver.h"

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>

namespace fetch {

// Reads the folder list of an account's server for the account editor: connects, logs in, sends LIST
// (asking for the special-use attributes where the server offers them) and logs out; no mailbox is
// selected and nothing is stored. Exactly one of listed() or error() is emitted per run, then the
// thread finishes; the run is bounded by time_limit_ms like a connection test. The owner never destroys
// a running worker; one nobody waits for any more is left to finish and deletes itself when the owner
// connected finished() to deleteLater().
class FolderListing : public QThread
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_TIME_LIMIT_MS = 30000;

    // password is used exactly as given (never trimmed).
    FolderListing(QString host, int port, bool use_ssl, QString email, QString password,
                  QObject* parent = nullptr);
    ~FolderListing() override;

    void set_time_limit_ms(int ms) { m_time_limit_ms = ms; }
    void request_stop() { m_stop.store(true); }

Q_SIGNALS:
    // The selectable folders but INBOX, the junk folder first (mail::MailReceiver::list_folders).
    void listed(const QList<mail::ServerFolder>& folders);
    void error(const QString& message);

protected:
    void run() override; // Runs on the listing's own thread; touches no widget and no store.

private:
    QString m_host;
    int m_port;
    bool m_use_ssl;
    QString m_email;
    QString m_password;
    int m_time_limit_ms = DEFAULT_TIME_LIMIT_MS;
    std::atomic<bool> m_stop{false};
};

} // namespace fetch
