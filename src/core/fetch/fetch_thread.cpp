#include "fetch/fetch_thread.h"

#include "fetch/fetch_readiness.h"
#include "mail/receive_error.h"
#include "store/mails.h"
#include "store/passwords.h"
#include "store/permissions.h"
#include "store/sender_filter.h"

#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lc_fetch, "fetch")

namespace fetch {

namespace {

// Every error of the core carries its text as UTF-8 in what(); ReceiveError and StoreError hold the
// Japanese sentence meant for the user.
QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

FetchThread::FetchThread(QObject* parent, std::optional<QList<qint64>> account_ids)
    : QThread(parent)
    , m_account_ids(std::move(account_ids))
{
}

FetchThread::~FetchThread()
{
    // Destroying a running QThread aborts the process; an owner that forgot to wait only waits here.
    request_stop();
    wait();
}

void FetchThread::request_stop()
{
    m_stop.store(true);
}

// Nothing of the run has begun yet, so a store failure here concerns no account. It is reported as an
// account error with an empty address and ends the run like a completed one (new_mails(0)), so that the
// window shows it, logs it and records the fetch as failed. False: the run ends here.
bool FetchThread::read_inputs(std::vector<store::Account>& accounts, store::SenderFilter& filter)
{
    try {
        accounts = accounts_to_fetch();
        if (accounts.empty() || check_fetch_readiness() != FetchReadiness::Ready)
            return false;
        filter = store::load_sender_filter();
    } catch (const std::exception& e) {
        const QString message = STORE_FAILURE_TEXT.arg(error_text(e));
        qCCritical(lc_fetch).noquote() << message;
        Q_EMIT account_error(QString(), message);
        Q_EMIT new_mails(0);
        return false;
    }
    return true;
}

void FetchThread::run()
{
    std::vector<store::Account> accounts;
    store::SenderFilter filter; // read once per run: a change made while the run goes on applies to the next
    if (!read_inputs(accounts, filter))
        return;

    const int total = static_cast<int>(accounts.size());
    qCInfo(lc_fetch).noquote() << QStringLiteral("受信開始: %1 アカウント").arg(total);
    int stored = 0;
    for (int i = 0; i < total; ++i) {
        if (m_stop.load())
            break;
        const store::Account& account = accounts[static_cast<std::size_t>(i)];
        Q_EMIT progress(account.email, i + 1, total);
        const int before = stored;
        try {
            fetch_account(account, filter, stored);
            qCInfo(lc_fetch).noquote()
                << QStringLiteral("%1: 新着 %2 件").arg(account.email).arg(stored - before);
        } catch (const mail::ReceiveError& e) {
            if (e.stopped()) {
                qCInfo(lc_fetch).noquote() << QStringLiteral("%1: 受信を中止しました").arg(account.email);
                continue; // nothing of this account stored; the loop ends at its next stop check
            }
            report_account_error(account.email, error_text(e));
        } catch (const std::exception& e) {
            report_account_error(account.email, error_text(e));
        } catch (...) {
            report_account_error(account.email, QStringLiteral("不明なエラーが発生しました。"));
        }
    }
    if (m_stop.load())
        qCInfo(lc_fetch).noquote() << QStringLiteral("受信を停止しました");
    qCInfo(lc_fetch).noquote() << QStringLiteral("受信終了: 新着 %1 件").arg(stored);
    Q_EMIT new_mails(stored);
}

// The accounts of this run, oldest first, with the password column as stored: each password is read
// from the credential store only when its account is fetched, so that one unreadable entry fails that
// account alone instead of the whole run (or, worse, a login with an empty password).
std::vector<store::Account> FetchThread::accounts_to_fetch() const
{
    std::vector<store::Account> accounts = store::read_account_rows();
    if (m_account_ids) {
        const QList<qint64>& ids = *m_account_ids;
        std::erase_if(accounts, [&](const store::Account& a) { return !ids.contains(a.id); });
    }
    return accounts;
}

// Throws on every failure of the account; a stop noticed by the receiver is a ReceiveError of kind
// Stopped. `stored` grows by one for each mail newly stored, also when a later mail fails.
void FetchThread::fetch_account(const store::Account& account, const store::SenderFilter& filter, int& stored)
{
    const QString password = store::load_password(account.email, account.password);
    // Mail deleted here is skipped like stored mail: it stays on the server and would come back.
    const QSet<QString> seen = store::get_seen_uids(account.id) | store::get_deleted_uids(account.id);

    mail::MailReceiver receiver(account.imap_host, account.imap_port, account.use_ssl != 0, account.email,
                                password);
    receiver.set_stop_check([this] { return m_stop.load(); });
    receiver.set_window(m_window);
    receiver.set_extra_ca_certificates(m_extra_ca);
    const qint64 account_id = account.id;
    std::vector<mail::MailMessage> mails;
    {
        // Logged out before anything is stored: storing never holds the server connection open.
        mail::ReceiverSession session(receiver);
        mails = receiver.fetch_new_mails(
            [&filter](const QString& address, const QString& subject) {
                return filter.permits(address, subject);
            },
            QStringLiteral("INBOX"), 90, seen,
            [account_id](const QString& address, const QString& name, const QString& subject,
                         const QString& received_at) {
                store::upsert_pending_sender(account_id, address, name, subject, received_at);
            });
    }
    for (const mail::MailMessage& mail : mails) {
        if (m_stop.load())
            return; // the rest is fetched again by a later run
        const std::optional<qint64> id = store::save_mail(
            account_id, mail.uid, mail.sender_address, mail.sender_name, mail.subject, mail.received_at,
            mail.plain_body, mail.has_attachments, mail.raw_bytes.value_or(QByteArray()));
        if (id) // nullopt: already stored for this account (an earlier run won the race)
            ++stored;
    }
}

void FetchThread::report_account_error(const QString& account_email, const QString& message)
{
    qCWarning(lc_fetch).noquote()
        << QStringLiteral("%1 の受信に失敗しました: %2").arg(account_email, message);
    Q_EMIT account_error(account_email, message);
}

} // namespace fetch
