#pragma once

#include "store/accounts.h"

#include <QList>
#include <QMetaType>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <vector>

namespace fetch {

// How an account learns of new mail.
enum class PushState {
    Off,      // the user turned push off: the timer fetches the account
    Starting, // the connection is being made
    Active,   // IDLE runs: new mail is fetched as it arrives
    NoIdle,   // the server does not offer IDLE: the timer
    Refused,  // the server refused IDLE: the timer
    Lost,     // the connection broke and is being made again: the timer meanwhile
};

// The words of the status pill and the account card: 「プッシュ受信中」, or the timer and why.
QString push_state_text(PushState state);

// The waits of a watcher; the defaults are the program's, tests shorten them.
struct IdleTimings
{
    int renew_ms = 25 * 60 * 1000;
    int silence_ms = 5 * 60 * 1000;
    int answer_ms = 30000;
    // The pauses before the 1st, 2nd, ... new attempt after a dropped connection; after the last one the
    // account's check interval.
    std::vector<int> backoff_ms = {5000, 30000, 120000};
};

// Waits for new mail of one account over a connection of its own (mail::IdleConnection: the INBOX
// under EXAMINE, IDLE running) and says so with mail_arrived; it never fetches: the owner starts the
// account's fetch through the normal worker. A dropped connection is made again with back-off, logged
// once per outage. mail_arrived also follows every connection made (the first, and each after an outage
// or a restart), for mail that came while none was open. A server
// without IDLE, or one that refuses it, ends the run (the timer takes the account). Never shown a dialog.
// The owner stops it (request_stop(), wait()) before destroying it.
class IdleWatcher : public QThread
{
    Q_OBJECT

public:
    // account: a row without its password; the password is read from the credential store on the
    // watcher's thread at every connection.
    explicit IdleWatcher(store::Account account, QObject* parent = nullptr);
    ~IdleWatcher() override;

    qint64 account_id() const { return m_account.id; }
    // Asks the run to end; returns at once. Any thread.
    void request_stop();
    // Drops the connection and makes a new one at once, the back-off begun anew (after a resume or a
    // network change). Any thread.
    void restart();
    void set_timings(IdleTimings timings) { m_timings = std::move(timings); }
    void set_extra_ca_certificates(QList<QSslCertificate> certificates)
    {
        m_extra_ca = std::move(certificates);
    }

Q_SIGNALS:
    // The server announced new mail, or a connection was made.
    void mail_arrived(qint64 account_id);
    // detail: the error of a lost or refused connection, else empty.
    void state_changed(qint64 account_id, fetch::PushState state, const QString& detail);

protected:
    void run() override;

private:
    bool watch_once();
    bool pause(int ms);
    int backoff(int attempt) const;
    bool interrupted() const { return m_stop.load() || m_restart.load(); }

    store::Account m_account;
    IdleTimings m_timings;
    QList<QSslCertificate> m_extra_ca;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_restart{false};
    bool m_outage = false; // the connection broke and has not been made again since (run's thread only)
    int m_attempt = 0;     // attempts made in this outage
};

} // namespace fetch

Q_DECLARE_METATYPE(fetch::PushState)
