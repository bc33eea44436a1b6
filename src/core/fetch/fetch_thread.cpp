#include "fetch/fetch_thread.h"

#include "fetch/fetch_outcome.h"
#include "fetch/fetch_readiness.h"
#include "fetch/store_queue.h"
#include "log/log_categories.h"
#include "mail/auth_results.h"
#include "mail/mailbox_name.h"
#include "mail/receive_error.h"
#include "oauth/account_tokens.h"
#include "store/account_folders.h"
#include "store/earlier_mail.h"
#include "store/held_back.h"
#include "store/mail_batches.h"
#include "store/mails.h"
#include "store/passwords.h"
#include "store/screened_uids.h"
#include "store/sender_filter.h"
#include "store/store_error.h"
#include "store/text.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>

namespace fetch {

namespace {

// Every error of the core carries its text as UTF-8 in what(); ReceiveError and StoreError hold the
// Japanese sentence meant for the user.
QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The same for the log, where a store error keeps SQLite's own text beside the sentence.
QString log_text(const std::exception& e)
{
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&e))
        return store_error->log_text();
    return error_text(e);
}

// Passes on the receiver's per-message counts at most every INTERVAL_MS, and always the start and the
// end of a phase: a 5,000-mail fetch must not flood the window's thread with signals. The last count of
// a phase not passed on yet goes out when the next phase begins or at flush().
class ProgressThrottle
{
public:
    static constexpr qint64 INTERVAL_MS = 100;

    explicit ProgressThrottle(std::function<void(int done, int total)> send)
        : m_send(std::move(send))
    {
    }

    void report(mail::FetchPhase phase, int done, int total)
    {
        if (m_waiting && phase != m_phase)
            flush();
        m_phase = phase;
        m_done = done;
        m_total = total;
        m_waiting = true;
        if (done == 0 || done >= total || !m_clock.isValid() || m_clock.elapsed() >= INTERVAL_MS)
            flush();
    }

    void flush()
    {
        if (!m_waiting)
            return;
        m_waiting = false;
        m_clock.start();
        m_send(m_done, m_total);
    }

private:
    std::function<void(int, int)> m_send;
    QElapsedTimer m_clock;
    mail::FetchPhase m_phase = mail::FetchPhase::Headers;
    int m_done = 0;
    int m_total = 0;
    bool m_waiting = false;
};

// Refused messages recorded per store transaction while the headers are read.
constexpr std::size_t SCREENED_CHUNK = 1000;

// The account's failure is what the user learns of; a store error behind it only goes to the log.
void drain_after_failure(StoreQueue& queue)
{
    try {
        queue.drain();
    } catch (const std::exception& e) {
        qCWarning(lc_fetch).noquote()
            << QStringLiteral("受信したメールまたは受信を保留した差出人を記録できませんでした: %1")
                   .arg(log_text(e));
    } catch (...) {
    }
}

// The UIDs the fetch of the account passes over, once the mailbox's UIDVALIDITY is known: stored mail,
// mail deleted here (it stays on the server and would come back) and mail refused before, until a change
// of the permissions forgets it. A new UIDVALIDITY has forgotten the last two, and the stored mail of an
// earlier one is known by its content (store::EarlierMail) instead. Runs on the fetch thread.
QSet<QString> uids_to_skip(const store::Account& account, qint64 uid_validity, const QString& mailbox)
{
    if (store::note_uid_validity(account.id, uid_validity, mailbox)) {
        const QString where =
            mailbox == store::INBOX_MAILBOX
                ? QStringLiteral("受信箱")
                : QStringLiteral("フォルダ %1").arg(mail::mailbox_display_name(mailbox.toUtf8()));
        qCWarning(lc_fetch).noquote()
            << QStringLiteral("%1: %2の UIDVALIDITY が %3 に変わりました。受信を保留したメールと削除した"
                              "メールの記録を破棄して、ヘッダを読み直します")
                   .arg(account.email, where)
                   .arg(uid_validity);
    }
    return store::get_seen_uids(account.id, uid_validity, mailbox) |
           store::get_deleted_uids(account.id, mailbox) |
           store::get_screened_uids(account.id, uid_validity, mailbox) |
           store::get_held_back_uids(account.id, uid_validity, mailbox);
}

// The error of one further folder of the account, named as the user chose it.
QString folder_error_text(const store::AccountFolder& folder, const QString& detail)
{
    return QStringLiteral("サーバーのフォルダ「%1」を読めませんでした（受信箱のメールは受信しました）。\n%2")
        .arg(mail::mailbox_display_name(folder.mailbox.toUtf8()), detail);
}

// The account's card shows this record; the fetch itself goes on without it, so a store that cannot
// write it is only logged. After a failed account the store is the likely cause and has been warned of
// already, so the line is an informational one then.
void record_account(const store::Account& account, int count, FetchEnd end)
{
    try {
        record_account_outcome(account.id, count, end);
    } catch (const std::exception& e) {
        const QString line =
            QStringLiteral("%1: 受信結果を記録できませんでした: %2").arg(account.email, log_text(e));
        if (end == FetchEnd::Failed)
            qCInfo(lc_fetch).noquote() << line;
        else
            qCWarning(lc_fetch).noquote() << line;
    }
}

store::NewMail to_new_mail(const mail::MailMessage& mail)
{
    return {store::uid_from_text(mail.uid),
            mail.sender_address,
            mail.sender_name,
            mail.subject,
            timestamp::Timestamp::from_stored(mail.received_at),
            mail.plain_body,
            mail.has_attachments,
            mail.raw_bytes.value_or(QByteArray()),
            mail.message_id};
}

// The part of the address after its last "@", for the log: the recipient and the local part stay out.
QString domain_for_log(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return at < 0 ? QStringLiteral("（不明）") : address.mid(at + 1);
}

// Stored mail known under the mailbox's new UIDVALIDITY takes its new UID; the next fetch skips it by UID.
void move_earlier_mail(const store::Account& account, qint64 uid_validity,
                       const std::vector<std::pair<qint64, quint64>>& known)
{
    if (known.empty())
        return;
    store::move_to_uid_validity(account.id, uid_validity, known);
    qCInfo(lc_fetch).noquote() << QStringLiteral("%1: 保存済みのメール %2 件を新しい UID に対応付けました")
                                      .arg(account.email)
                                      .arg(known.size());
}

// The authserv-id of the header's topmost Authentication-Results field, for an account that knows none
// yet: the first results seen name the account's server. Stored on the store thread; empty when the
// header has no such field. Runs on the fetch thread.
QString learn_authserv_id(qint64 account_id, const mail::HeaderSummary& header, StoreQueue& queue)
{
    const QString found = mail::top_authserv_id(header.authentication_results);
    if (found.isEmpty())
        return found;
    queue.post([account_id, found] {
        if (store::learn_authserv_id(account_id, found))
            qCInfo(lc_fetch).noquote()
                << QStringLiteral(
                       "アカウント #%1: 受信サーバーの認証結果の署名名（authserv-id）を %2 としました")
                       .arg(account_id)
                       .arg(found);
    });
    return found;
}

// Why a message the permissions admit is held back (the verdict's summary), or empty. The log names the
// message by its UID and the From domain only. Runs on the fetch thread.
QString suspicion_of(qint64 account_id, quint64 uid, const mail::HeaderSummary& header,
                     const QString& authserv_id)
{
    const mail::AuthVerdict verdict =
        mail::judge_sender(header.authentication_results, authserv_id, header.sender_address);
    if (verdict.kind != mail::AuthVerdict::Kind::Suspect)
        return QString();
    qCWarning(lc_fetch).noquote()
        << QStringLiteral(
               "アカウント #%1: UID %2（差出人のドメイン %3）はなりすましの疑いがあるため保留しました: %4")
               .arg(account_id)
               .arg(uid)
               .arg(domain_for_log(header.sender_address), verdict.summary);
    return verdict.summary;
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
        qCCritical(lc_fetch).noquote() << STORE_FAILURE_TEXT.arg(log_text(e));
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
    StoreQueue queue([this] { return m_stop.load(); });
    for (int i = 0; i < total; ++i) {
        if (m_stop.load())
            break;
        const store::Account& account = accounts[static_cast<std::size_t>(i)];
        Q_EMIT progress(account.email, i + 1, total);
        const int before = stored;
        FetchEnd end = FetchEnd::Failed;
        try {
            fetch_account(account, filter, queue, stored);
            end = FetchEnd::Completed;
            qCInfo(lc_fetch).noquote()
                << QStringLiteral("%1: 新着 %2 件").arg(account.email).arg(stored - before);
        } catch (const mail::ReceiveError& e) {
            if (e.stopped()) {
                // Nothing more of this account stored; the loop ends at its next stop check.
                end = FetchEnd::Stopped;
                qCInfo(lc_fetch).noquote() << QStringLiteral("%1: 受信を中止しました").arg(account.email);
            } else {
                report_account_error(account.email, error_text(e));
            }
        } catch (const std::exception& e) {
            report_account_error(account.email, error_text(e), log_text(e));
        } catch (...) {
            report_account_error(account.email, QStringLiteral("不明なエラーが発生しました。"));
        }
        if (end == FetchEnd::Failed)
            m_failed_accounts.append(account.id);
        record_account(account, stored - before, end);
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
// Stopped. `stored` grows by the mails newly stored, also when a later batch fails. INBOX comes first;
// the account's further folders follow on the same connection, and one that cannot be read (deleted or
// renamed on the server since it was chosen) does not keep the others from being read and stored: its
// error is thrown once everything read is stored.
void FetchThread::fetch_account(const store::Account& account, const store::SenderFilter& filter,
                                StoreQueue& queue, int& stored)
{
    const bool signs_in_with_oauth = account.auth_method == store::AuthMethod::OAuth2;
    const QString password =
        signs_in_with_oauth ? QString() : store::load_password(account.email, account.password);
    const std::vector<store::AccountFolder> folders = store::get_account_folders(account.id);
    mail::MailReceiver receiver(account.imap_host, account.imap_port, account.use_ssl, account.email,
                                password);
    if (signs_in_with_oauth)
        receiver.set_oauth_login(oauth::account_login(oauth::provider_of_account(account.imap_host),
                                                      account.email, {m_extra_ca, oauth::TOKEN_TIMEOUT_MS}));
    receiver.set_stop_check([this] { return m_stop.load(); });
    receiver.set_window(m_window);
    receiver.set_extra_ca_certificates(m_extra_ca);
    receiver.set_pace(m_pace_floor, m_pace_grace_ms);
    std::optional<QString> cut_short;
    QStringList folder_errors;
    try {
        // Logged out before the last batch is stored: storing never holds the server connection open.
        mail::ReceiverSession session(receiver, mail::MailReceiver::LoginTiming::WithFirstCommands);
        fetch_mailbox(receiver, account, store::INBOX_MAILBOX, filter, queue, stored);
        cut_short = receiver.cut_short();
        for (const store::AccountFolder& folder : folders) {
            if (cut_short || !receiver.is_connected())
                break;
            try {
                fetch_mailbox(receiver, account, folder.mailbox, filter, queue, stored);
                cut_short = receiver.cut_short();
            } catch (const mail::ReceiveError& e) {
                if (e.stopped() || e.too_slow())
                    throw;
                folder_errors << folder_error_text(folder, e.message());
            }
        }
    } catch (const mail::ReceiveError&) {
        drain_after_failure(queue);
        throw;
    } catch (...) {
        queue.drain_quietly();
        throw;
    }
    queue.drain();
    // A server too slow in the message phase: what it sent completely is stored, and the account failed.
    if (cut_short)
        throw mail::ReceiveError(*cut_short, mail::ReceiveError::Kind::TooSlow);
    if (!folder_errors.isEmpty())
        throw mail::ReceiveError(folder_errors.join(QStringLiteral("\n\n")));
}

// Reads one server folder of the account over the receiver's open session and posts what it read to
// the store queue; the caller drains it. Throws what the receiver throws, after posting the headers
// judged and the mail read completely (nothing after a stop).
void FetchThread::fetch_mailbox(mail::MailReceiver& receiver, const store::Account& account,
                                const QString& mailbox, const store::SenderFilter& filter, StoreQueue& queue,
                                int& stored)
{
    const qint64 account_id = account.id;
    std::optional<qint64> uid_validity; // known once the mailbox is selected
    std::vector<store::ScreenedMail> refused;
    std::optional<store::EarlierMail> earlier;
    std::vector<std::pair<qint64, quint64>> known; // rows of earlier mail and their UIDs now
    ProgressThrottle throttle(
        [this, &account](int done, int total) { Q_EMIT message_progress(account.email, done, total); });
    mail::FetchOptions options;
    options.folder = mailbox;
    QSet<quint64> taken_in; // held-back mail the user took in: read whole whatever its results say
    options.skip_uids = [&](quint64 validity) {
        uid_validity = static_cast<qint64>(validity);
        QSet<QString> skipped = uids_to_skip(account, *uid_validity, mailbox);
        earlier = store::EarlierMail::read(account.id, *uid_validity, mailbox);
        taken_in = store::get_taken_in_uids(account.id, *uid_validity, mailbox);
        return skipped;
    };
    QString authserv_id = account.authserv_id;
    options.is_stored = [&](quint64 uid, const mail::HeaderSummary& header, std::optional<qint64> size) {
        if (authserv_id.isEmpty())
            authserv_id = learn_authserv_id(account_id, header, queue);
        if (!earlier || earlier->empty())
            return false;
        const std::optional<qint64> row =
            earlier->take(header.message_id, header.sender_address, header.received_at, header.subject, size);
        if (row)
            known.emplace_back(*row, uid);
        return row.has_value();
    };
    // What is read goes to the store thread while the rest still arrives: the refused mail in chunks as
    // it is judged, the earlier mail once every header is judged, then the permitted mail in batches.
    // At most one batch waits while another is written, so that a store slower than the server bounds
    // the memory of the fetch instead of letting it grow with the mailbox.
    const auto post_refused = [&] {
        if (refused.empty() || !uid_validity)
            return;
        queue.post([account_id, validity = *uid_validity, chunk = std::move(refused), mailbox] {
            store::record_screened(account_id, validity, chunk, {}, store::SCREENED_WINDOW_DAYS, mailbox);
        });
        refused = {};
    };
    options.hold_back = [&](quint64 uid, const mail::HeaderSummary& header) {
        return taken_in.contains(uid) ? QString() : suspicion_of(account_id, uid, header, authserv_id);
    };
    options.on_refused = [&](const mail::RefusedHeader& header) {
        refused.push_back({header.uid, header.sender_address, header.sender_name, header.subject,
                           timestamp::Timestamp::from_stored(header.received_at), header.message_id,
                           header.suspicion});
        if (refused.size() >= SCREENED_CHUNK)
            post_refused();
    };
    options.on_progress = [&throttle](mail::FetchPhase phase, int done, int total) {
        throttle.report(phase, done, total);
    };
    bool headers_posted = false;
    const auto post_headers = [&] {
        if (headers_posted || !uid_validity)
            return;
        headers_posted = true;
        post_refused();
        queue.post([account, validity = *uid_validity, known = std::move(known)] {
            move_earlier_mail(account, validity, known);
        });
    };
    const std::size_t batch_size = static_cast<std::size_t>(m_store_batch);
    std::vector<store::NewMail> batch;
    const auto post_batch = [&] {
        if (batch.empty() || !uid_validity)
            return;
        queue.post([account_id, validity = *uid_validity, mails = std::move(batch), mailbox, &stored] {
            // Mail stored already for the account (an earlier run won the race) is not counted.
            stored += store::save_mails(account_id, mails, validity, mailbox);
            // Stored mail that the memory of refused mail held back until a new permission admitted it
            // leaves that memory, and its sender's wait ends.
            std::vector<quint64> admitted;
            admitted.reserve(mails.size());
            for (const store::NewMail& mail : mails)
                admitted.push_back(mail.uid);
            store::record_screened(account_id, validity, {}, admitted, store::SCREENED_WINDOW_DAYS, mailbox);
        });
        batch = {};
    };
    options.on_headers_judged = post_headers;
    options.on_mail = [&](mail::MailMessage&& mail) {
        batch.push_back(to_new_mail(mail));
        if (batch.size() >= batch_size) {
            queue.wait_for_room(1);
            post_batch();
        }
    };
    try {
        receiver.fetch_new_mails(
            [&filter](const QString& address, const QString& subject) {
                return filter.permits(address, subject);
            },
            options);
    } catch (const mail::ReceiveError& e) {
        throttle.flush();
        // The headers read before a failure were screened all the same, and the mail read completely is
        // stored; after a stop nothing more is written.
        if (!e.stopped()) {
            post_headers();
            post_batch();
        }
        throw;
    }
    throttle.flush();
    // Without a selected mailbox nothing was read, so nothing is stored or remembered.
    post_headers();
    post_batch();
}

void FetchThread::report_account_error(const QString& account_email, const QString& message,
                                       const QString& logged)
{
    qCWarning(lc_fetch).noquote() << QStringLiteral("%1 の受信に失敗しました: %2")
                                         .arg(account_email, logged.isEmpty() ? message : logged);
    Q_EMIT account_error(account_email, message);
}

} // namespace fetch
