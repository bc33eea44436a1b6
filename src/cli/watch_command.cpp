/*
 * Keeps accounts fetched until Ctrl-C, driven by the Qt event loop on the main thread. Push
 * announcements, a periodic timer and the first round at the start all feed one queue, and a
 * single worker thread at a time empties it. Requests that arrive during a fetch wait and go out
 * together in the next one. The signal handler only raises a flag; a short timer sees it, stops
 * push and the timers, and the event loop ends once a running worker has finished. The store must
 * be initialized and accounts found before the loop is built.
 */
#include "watch_command.h"

#include "cli_support.h"
#include "fetch/fetch_outcome.h"
#include "fetch/fetch_thread.h"
#include "fetch/push_watchers.h"
#include "fetch_command.h"
#include "log/log_categories.h"
#include "shell/logging.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/sender_entry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

namespace {

// Bounds how long Ctrl-C goes unnoticed: about a tenth of a second while the event loop is free.
constexpr int INTERRUPT_POLL_MS = 100;

const char USAGE[] = "usage: tsugumipost-cli watch [--account EMAIL] [--ca-file PEM]\n";

std::atomic<bool> g_interrupted{false};

// A signal handler may do very little, so the shutdown itself is left to the event loop. With the
// default action restored, a second Ctrl-C ends the process at once if the orderly stop takes too
// long.
void on_interrupt(int)
{
    g_interrupted.store(true);
    std::signal(SIGINT, SIG_DFL);
}

// One fetch at a time through the window's worker; accounts that ask while one runs are fetched
// together after it. Lives on the main thread.
class WatchLoop : public QObject
{
public:
    WatchLoop(std::optional<QList<qint64>> filter, QList<QSslCertificate> extra_ca)
        : m_filter(std::move(filter))
        , m_extra_ca(std::move(extra_ca))
    {
        m_push.set_extra_ca_certificates(m_extra_ca);
        QObject::connect(&m_push, &fetch::PushWatchers::mail_arrived, this, [this](qint64 id) { ask({id}); });
        QObject::connect(&m_push, &fetch::PushWatchers::changed, this, &WatchLoop::print_states);
        QObject::connect(&m_timer, &QTimer::timeout, this, &WatchLoop::on_timer);
        QObject::connect(&m_interrupt_poll, &QTimer::timeout, this, [this] {
            if (g_interrupted.load())
                end();
        });
    }

    // Throws store::StoreError.
    void start()
    {
        m_push.update(m_filter);
        // The interval is in minutes and is held between one minute and one day: 0 becomes 1, or
        // 60,000 ms, and 1440 gives 86,400,000 ms, which still fits an int.
        m_timer.start(std::clamp(store::get_min_check_interval(), 1, 1440) * 60 * 1000);
        m_interrupt_poll.start(INTERRUPT_POLL_MS);
        // Without a filter this passes an empty list, which ask() takes as a request for
        // everything.
        ask(m_filter.value_or(QList<qint64>()));
    }

private:
    // Empty: every account of the filter.
    void ask(const QList<qint64>& ids)
    {
        if (m_ending)
            return;
        if (ids.isEmpty())
            m_everything = true;
        // Repeated requests collapse: if accounts 3, 5 and 3 ask while a fetch runs, the queue
        // holds 3 and 5, and one run serves both.
        for (qint64 id : ids)
            if (!m_queued.contains(id))
                m_queued.append(id);
        if (!m_worker)
            run_next();
    }

    void run_next()
    {
        if (m_ending || (!m_everything && m_queued.isEmpty()))
            return;
        // A request for everything outranks the queued ids. It passes on the filter, where no
        // value means no restriction to certain accounts.
        std::optional<QList<qint64>> ids = m_everything ? m_filter : std::optional(m_queued);
        // Cleared before the worker starts, so whatever is asked during this run is kept for the
        // next one.
        m_everything = false;
        m_queued.clear();
        m_worker = std::make_unique<fetch::FetchThread>(nullptr, ids);
        m_worker->set_extra_ca_certificates(m_extra_ca);
        m_emails.clear();
        m_failures = 0;
        // The worker emits from its own thread. With this object as receiver the calls are queued
        // to the main thread in the order emitted, so the address list and failure count need no
        // lock.
        QObject::connect(m_worker.get(), &fetch::FetchThread::progress, this,
                         [this](const QString& email, int, int) { m_emails << email; });
        QObject::connect(m_worker.get(), &fetch::FetchThread::account_error, this,
                         [this](const QString& email, const QString& message) {
                             ++m_failures;
                             const QString line = QStringLiteral("受信エラー [%1]: %2").arg(email, message);
                             qCCritical(lc_cli).noquote() << line;
                             print(stderr, line);
                         });
        QObject::connect(m_worker.get(), &fetch::FetchThread::new_mails, this, &WatchLoop::on_fetched);
        QObject::connect(m_worker.get(), &QThread::finished, this, &WatchLoop::on_worker_finished);
        m_worker->start();
    }

    void on_fetched(int count)
    {
        // The first arg call fills %1 and %2 in one pass, which leaves %3 as the lowest marker for
        // the count.
        print(stdout, QStringLiteral("%1 %2: 新着 %3 件")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               m_emails.join(QStringLiteral(", ")))
                          .arg(count));
        try {
            // Reads the worker, so it relies on the worker living until on_worker_finished. A
            // failure to record is logged and does not end the watch.
            fetch::record_fetch_outcome(count, m_failures > 0, m_worker->stop_requested(),
                                        m_worker->failed_account_ids());
        } catch (const std::exception& e) {
            qCCritical(lc_cli).noquote() << log_text(e);
        }
    }

    void on_worker_finished()
    {
        // Must be released before run_next(), because ask() takes a null worker to mean that
        // nothing is running. When ending, this is where the event loop is told to stop.
        m_worker.reset();
        if (m_ending) {
            QCoreApplication::exit(EXIT_OK);
            return;
        }
        run_next();
    }

    // The timer serves the accounts that push does not.
    void on_timer()
    {
        // Push is asked anew at each tick, so an account whose push is not active at that moment
        // joins this round.
        QList<qint64> ids;
        try {
            for (const store::Account& account : store::get_all_accounts_without_passwords())
                if ((!m_filter || m_filter->contains(account.id)) && !m_push.is_active(account.id))
                    ids.append(account.id);
        } catch (const std::exception& e) {
            qCCritical(lc_cli).noquote() << log_text(e);
            // The round is dropped, but the timer keeps running and the next tick tries again.
            return;
        }
        // An empty list must not reach ask(), which would read it as every account and fetch those
        // that push already serves.
        if (!ids.isEmpty())
            ask(ids);
    }

    // The signal is handled without an account id, so every watched account is looked at and only
    // those whose state differs from the last printed one get a line.
    void print_states()
    {
        try {
            for (const store::Account& account : store::get_all_accounts_without_passwords()) {
                if (m_filter && !m_filter->contains(account.id))
                    continue;
                const fetch::PushStatus status = m_push.status(account.id);
                // -1 stands for "nothing printed yet", so the first state of an account is printed
                // as well.
                if (m_printed.value(account.id, -1) == static_cast<int>(status.state))
                    continue;
                m_printed[account.id] = static_cast<int>(status.state);
                print(stderr,
                      QStringLiteral("%1: %2").arg(account.email, fetch::push_state_text(status.state)));
            }
        } catch (const std::exception& e) {
            qCCritical(lc_cli).noquote() << log_text(e);
        }
    }

    void end()
    {
        if (m_ending)
            return;
        // Set before push is stopped, so a late announcement can no longer queue or start a fetch.
        m_ending = true;
        m_interrupt_poll.stop();
        m_timer.stop();
        m_push.stop_all();
        if (!m_worker) {
            QCoreApplication::exit(EXIT_OK);
            return;
        }
        // Only asks the worker to stop. The event loop has to keep running until finished arrives,
        // and on_worker_finished() then exits.
        m_worker->request_stop();
    }

    // No value: all accounts. Otherwise the ids to which fetches, push and state lines are
    // limited.
    std::optional<QList<qint64>> m_filter;
    QList<QSslCertificate> m_extra_ca;
    fetch::PushWatchers m_push;
    QTimer m_timer;
    QTimer m_interrupt_poll;
    std::unique_ptr<fetch::FetchThread> m_worker;
    QList<qint64> m_queued;
    bool m_everything = false;
    bool m_ending = false;
    QStringList m_emails;
    int m_failures = 0;
    // Account id to the push state last printed for it.
    QHash<qint64, int> m_printed;
};

struct WatchOptions
{
    QString account;
    QList<QSslCertificate> extra_ca;
};

// No value means the options are filled in and the watch may start. Otherwise the result is the
// exit status, with help or an error already printed.
std::optional<int> parse_watch(const QStringList& arguments, WatchOptions& options)
{
    QCommandLineParser parser;
    const QCommandLineOption account(QStringLiteral("account"), QString(), QStringLiteral("EMAIL"));
    const QCommandLineOption ca_file(QStringLiteral("ca-file"), QString(), QStringLiteral("PEM"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({account, ca_file, help});
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    if (!parser.parse(arguments))
        return usage_error(parser.errorText(), USAGE);
    if (parser.isSet(help)) {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    // Only the number of words is checked here: exactly one, the command itself.
    if (parser.positionalArguments().size() != 1)
        return usage_error(QStringLiteral("不明な引数です: %1").arg(parser.positionalArguments().join(' ')),
                           USAGE);
    options.account = store::normalized_input(parser.value(account));
    if (parser.isSet(account) && options.account.isEmpty())
        return usage_error(QStringLiteral("--account にメールアドレスを指定してください。"), USAGE);
    if (parser.isSet(ca_file)) {
        const std::optional<QList<QSslCertificate>> certificates = read_ca_file(parser.value(ca_file));
        if (!certificates)
            return usage_error(
                QStringLiteral("--ca-file の証明書を読み込めません: %1").arg(parser.value(ca_file)), USAGE);
        options.extra_ca = *certificates;
    }
    return std::nullopt;
}

int watch(const WatchOptions& options)
{
    std::optional<QList<qint64>> filter;
    try {
        store::initialize_db();
        const std::vector<store::Account> accounts = store::get_all_accounts_without_passwords();
        // Ends here because a loop without accounts would wait with nothing to fetch.
        if (accounts.empty()) {
            print(stderr, QStringLiteral("アカウントが登録されていません。"));
            return EXIT_FETCH_FAILED;
        }
        if (!options.account.isEmpty()) {
            if (const std::optional<qint64> id = find_account_id(options.account))
                filter = QList<qint64>{*id};
            else
                return usage_error(
                    QStringLiteral("アカウント「%1」は登録されていません。").arg(options.account), USAGE);
        }
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("データベースを開けません: %1");
        qCCritical(lc_cli).noquote() << text.arg(log_text(e));
        print(stderr, text.arg(QString::fromUtf8(e.what())));
        return EXIT_FETCH_FAILED;
    }
    WatchLoop loop(filter, options.extra_ca);
    try {
        loop.start();
    } catch (const std::exception& e) {
        print(stderr, QString::fromUtf8(e.what()));
        return EXIT_FETCH_FAILED;
    }
    // The flag is cleared before the handler is installed; the other way round, a Ctrl-C between
    // the two steps would be lost.
    g_interrupted.store(false);
    std::signal(SIGINT, on_interrupt);
    // Returns the status handed to QCoreApplication::exit(), which WatchLoop calls once it has
    // ended and no worker is left.
    const int status = QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    return status;
}

} // namespace

int run_watch(const QStringList& arguments)
{
    WatchOptions options;
    if (const std::optional<int> status = parse_watch(arguments, options))
        return *status;
    // The watch also runs without a log. The flag makes sure stop_logging is called only after a
    // completed setup.
    bool logging = false;
    try {
        shell::setup_logging();
        logging = true;
    } catch (const std::exception& e) {
        print(stderr, QString::fromUtf8(e.what()));
    }
    const int status = watch(options);
    if (logging)
        shell::stop_logging();
    return status;
}

} // namespace cli
