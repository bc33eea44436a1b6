#pragma once

#include "mail/mail_receiver.h"
#include "store/accounts.h"
#include "store/sender_filter.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace fetch {

class StoreQueue;

// The background fetch of all accounts, or of the accounts whose ids are in the filter, one after
// another. For each account the permitted new mail is fetched read-only (from INBOX, then from each
// further server folder the account names, store::get_account_folders), every other sender becomes a
// pending sender, and the new mail is stored (and routed into its folder) on a store thread of the run
// while the rest still arrives (fetch::StoreQueue); the server connection never waits for the store.
// A worker runs once; the caller makes a new one for every fetch and never
// destroys it while it runs (request_stop() then wait()).
//
// What one run emits, besides QThread::finished at the end of every run:
//   - no account (none stored, or the filter matches none): nothing of its own. With neither a
//     whitelist entry nor a subject keyword the run goes on and refuses every message: it reads
//     headers only, and every sender becomes a pending sender;
//   - the store cannot be read before the first account (accounts, whitelist or subject keywords):
//     account_error with an empty address and STORE_FAILURE_TEXT, then new_mails(0). The run cannot
//     begin, and the user must learn of it like of a failed account; the ERROR line goes to the log;
//   - otherwise progress for each account begun, account_error for each failed account (a further
//     folder that cannot be read fails its account once the rest is read and stored; a password
//     that the credential store cannot give, a locked store's included, is that account's failure: no
//     connection is made and no login is tried with an empty one), then new_mails with the count of mail
//     newly stored by this run, also after a stop.
// A stop request is honoured before each account and before each batch of mail is stored, and the
// receiver also notices it while it waits on the network: an account interrupted that way stores
// nothing more (a batch already being written is completed) and reports no error. An account whose
// connection fails still stores what was read completely before.
//
// What one account writes: first, in transactions of up to 1,000 messages while the headers are read, the
// pending reports of the refused senders and the memory of the refused UIDs (so that the next run reads
// only new mail); then the permitted mail in batches of store_batch() mails, one transaction each; last,
// the account's part of the run (its count and whether it completed, failed or was stopped:
// fetch::record_account_outcome) for its card. A crash or a killed process loses at most the batch being
// written, which the next run fetches again.
class FetchThread : public QThread
{
    Q_OBJECT

public:
    // The text of account_error when the run cannot begin; %1 is the store's own message.
    static inline const QString STORE_FAILURE_TEXT = QStringLiteral(
        "受信を開始できませんでした。アカウントまたは受信許可の設定を読み込めません。\n詳細: %1");

    // account_ids: the accounts to fetch, or nullopt for all; ids that match no account are ignored.
    explicit FetchThread(QObject* parent = nullptr, std::optional<QList<qint64>> account_ids = std::nullopt);
    ~FetchThread() override;

    // Asks the run to end early; returns at once. Any thread may call it.
    void request_stop();
    bool stop_requested() const { return m_stop.load(); }
    // The accounts whose fetch failed in this run, in order; complete once new_mails has been emitted.
    // Each account's part of the run is recorded as it ends (fetch::record_account_outcome).
    QList<qint64> failed_account_ids() const { return m_failed_accounts; }

    // Options for the command-line client and measurements; set before start(). The pipelining window
    // (default mail::MailReceiver::DEFAULT_WINDOW) and certificate authorities trusted in addition to the
    // system's for this run's connections (default none).
    void set_window(int window) { m_window = window; }
    void set_extra_ca_certificates(QList<QSslCertificate> certificates)
    {
        m_extra_ca = std::move(certificates);
    }
    // Mails stored per write transaction (default STORE_BATCH, at least 1).
    static constexpr int STORE_BATCH = 200;
    void set_store_batch(int mails) { m_store_batch = std::max(1, mails); }
    int store_batch() const { return m_store_batch; }
    // The pace bound of each account's connection (mail::MailReceiver::set_pace): a server that sends
    // less than floor_bytes_per_s after grace_ms ends that account's fetch with the receiver's text
    // ("too slow"), after storing the mail it sent completely.
    void set_pace(qint64 floor_bytes_per_s, int grace_ms)
    {
        m_pace_floor = floor_bytes_per_s;
        m_pace_grace_ms = grace_ms;
    }

Q_SIGNALS:
    // The run has ended; count is the number of mails newly stored by it.
    void new_mails(int count);
    // Fetching this account failed; message is the text to show. An empty address: the run could not
    // begin (see above).
    void account_error(const QString& account_email, const QString& message);
    // This account is being fetched now; index counts from 1, total is the number of accounts of the run.
    void progress(const QString& account_email, int index, int total);
    // The account being fetched has read `done` of `total` messages: first the headers of its new
    // messages (0 … total), then the permitted messages (0 … total again). At most about ten a second
    // per account, and always the end of each phase.
    void message_progress(const QString& account_email, int done, int total);

protected:
    void run() override; // Runs on the fetch thread; touches no widget.

private:
    bool read_inputs(std::vector<store::Account>& accounts, store::SenderFilter& filter);
    std::vector<store::Account> accounts_to_fetch() const;
    void fetch_account(const store::Account& account, const store::SenderFilter& filter, StoreQueue& queue,
                       int& stored);
    void fetch_mailbox(mail::MailReceiver& receiver, const store::Account& account, const QString& mailbox,
                       const store::SenderFilter& filter, StoreQueue& queue, int& stored);
    // Logs the failure (`logged` when given: the message with detail the user is not shown) and emits
    // account_error with `message`.
    void report_account_error(const QString& account_email, const QString& message,
                              const QString& logged = QString());

    std::atomic<bool> m_stop{false};
    std::optional<QList<qint64>> m_account_ids;
    QList<qint64> m_failed_accounts; // written by the run before new_mails, read after it
    int m_window = mail::MailReceiver::DEFAULT_WINDOW;
    int m_store_batch = STORE_BATCH;
    qint64 m_pace_floor = mail::MailReceiver::PACE_FLOOR_BYTES_PER_S;
    int m_pace_grace_ms = mail::MailReceiver::PACE_GRACE_MS;
    QList<QSslCertificate> m_extra_ca;
};

} // namespace fetch
