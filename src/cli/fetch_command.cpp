#include "fetch_command.h"

#include "cli_support.h"
#include "fetch/fetch_outcome.h"
#include "fetch/fetch_readiness.h"
#include "fetch/fetch_thread.h"
#include "log/log_categories.h"
#include "search_command.h"
#include "shell/logging.h"
#include "signin_command.h"
#include "store/accounts.h"
#include "store/schema.h"
#include "store/sender_entry.h"
#include "watch_command.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <variant>

namespace cli {

namespace {

const char USAGE[] = "usage: tsugumipost-cli fetch [--account EMAIL] [--window N] [--ca-file PEM]\n"
                     "       tsugumipost-cli search TEXT [--account EMAIL] [--limit N] [--json]\n"
                     "       tsugumipost-cli watch [--account EMAIL] [--ca-file PEM]\n"
                     "       tsugumipost-cli signin --account EMAIL [--client-id ID] [--ca-file PEM]\n";

struct FetchOptions
{
    QString account; // empty: all accounts
    int window = mail::MailReceiver::DEFAULT_WINDOW;
    QList<QSslCertificate> extra_ca;
};

// The options of "fetch", or the exit status of a usage error (already reported).
std::variant<FetchOptions, int> parse_fetch(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption account(QStringLiteral("account"), QString(), QStringLiteral("EMAIL"));
    const QCommandLineOption window(QStringLiteral("window"), QString(), QStringLiteral("N"));
    const QCommandLineOption ca_file(QStringLiteral("ca-file"), QString(), QStringLiteral("PEM"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({account, window, ca_file, help});
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    if (!parser.parse(arguments))
        return usage_error(parser.errorText(), USAGE);
    if (parser.isSet(help)) {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage_error(QStringLiteral("コマンドを指定してください。"), USAGE);
    if (positional.size() > 1 || positional[0] != QLatin1String("fetch"))
        return usage_error(QStringLiteral("不明なコマンドです: %1").arg(positional.join(' ')), USAGE);

    FetchOptions options;
    options.account = store::normalized_input(parser.value(account));
    if (parser.isSet(account) && options.account.isEmpty())
        return usage_error(QStringLiteral("--account にメールアドレスを指定してください。"), USAGE);
    if (parser.isSet(window)) {
        bool ok = false;
        options.window = parser.value(window).toInt(&ok);
        if (!ok || options.window < 1)
            return usage_error(
                QStringLiteral("--window には 1 以上の整数を指定してください: %1").arg(parser.value(window)),
                USAGE);
    }
    if (parser.isSet(ca_file)) {
        const std::optional<QList<QSslCertificate>> certificates = read_ca_file(parser.value(ca_file));
        if (!certificates)
            return usage_error(
                QStringLiteral("--ca-file の証明書を読み込めません: %1").arg(parser.value(ca_file)), USAGE);
        options.extra_ca = *certificates;
    }
    return options;
}

// Ctrl-C asks the running fetch to stop (an atomic store, safe in a signal handler); the run then ends
// as after the window's stop button and still prints its summary. A second Ctrl-C ends the program.
std::atomic<fetch::FetchThread*> g_running{nullptr};

void on_interrupt(int)
{
    if (fetch::FetchThread* worker = g_running.load())
        worker->request_stop();
    std::signal(SIGINT, SIG_DFL);
}

struct Outcome
{
    int accounts = 0;
    int new_mails = 0;
    int failures = 0;
    bool ended = false; // the worker reported its count
};

// Runs one fetch through the same worker as the window and reports it as it goes. The slots run on
// the fetch thread; the main thread only waits.
Outcome fetch(const FetchOptions& options, std::optional<QList<qint64>> filter)
{
    Outcome outcome;
    fetch::FetchThread worker(nullptr, std::move(filter));
    worker.set_window(options.window);
    worker.set_extra_ca_certificates(options.extra_ca);
    QObject::connect(
        &worker, &fetch::FetchThread::progress, &worker,
        [&](const QString& email, int index, int total) {
            outcome.accounts = total;
            print(stderr, QStringLiteral("[%1/%2] 受信中: %3").arg(index).arg(total).arg(email));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &fetch::FetchThread::account_error, &worker,
        [&](const QString& email, const QString& message) {
            ++outcome.failures;
            const QString line = email.isEmpty() ? QStringLiteral("受信エラー: %1").arg(message)
                                                 : QStringLiteral("受信エラー [%1]: %2").arg(email, message);
            qCCritical(lc_cli).noquote() << line;
            print(stderr, line);
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &fetch::FetchThread::new_mails, &worker,
        [&](int count) {
            outcome.new_mails = count;
            outcome.ended = true;
            qCInfo(lc_cli).noquote() << QStringLiteral("メール受信完了: 新着 %1 件").arg(count);
        },
        Qt::DirectConnection);
    g_running.store(&worker);
    std::signal(SIGINT, on_interrupt);
    worker.start();
    worker.wait();
    std::signal(SIGINT, SIG_DFL);
    g_running.store(nullptr);
    if (outcome.ended) {
        // Recorded as the window records its own fetches, so that its status shows this run.
        try {
            fetch::record_fetch_outcome(outcome.new_mails, outcome.failures > 0, worker.stop_requested(),
                                        worker.failed_account_ids());
        } catch (const std::exception& e) {
            qCCritical(lc_cli).noquote() << log_text(e);
        }
    }
    return outcome;
}

// The checks the window makes before it starts a fetch, so that a run that could fetch nothing says why.
std::optional<QString> nothing_to_fetch()
{
    switch (fetch::check_fetch_readiness()) {
    case fetch::FetchReadiness::NoAccount:
        return QStringLiteral("アカウントが登録されていません。");
    case fetch::FetchReadiness::Ready:
        break;
    }
    return std::nullopt;
}

int run_fetch(const FetchOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    std::optional<QList<qint64>> filter;
    try {
        store::initialize_db(); // the same creation and upgrade as at the program's start
        if (!options.account.isEmpty()) {
            const std::optional<qint64> id = find_account_id(options.account);
            if (!id)
                return usage_error(
                    QStringLiteral("アカウント「%1」は登録されていません。").arg(options.account), USAGE);
            filter = QList<qint64>{*id};
        }
        if (const std::optional<QString> reason = nothing_to_fetch()) {
            print(stderr, *reason);
            return EXIT_FETCH_FAILED;
        }
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("データベースを開けません: %1");
        qCCritical(lc_cli).noquote() << text.arg(log_text(e));
        print(stderr, text.arg(QString::fromUtf8(e.what())));
        return EXIT_FETCH_FAILED;
    }
    const Outcome outcome = fetch(options, std::move(filter));
    print(stdout, QStringLiteral("アカウント %1 件, 新着 %2 件, %3 秒")
                      .arg(outcome.accounts)
                      .arg(outcome.new_mails)
                      .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 2));
    return outcome.failures > 0 ? EXIT_FETCH_FAILED : EXIT_OK;
}

} // namespace

int run(const QStringList& arguments)
{
    if (arguments.value(1) == QLatin1String("search"))
        return run_search(arguments);
    if (arguments.value(1) == QLatin1String("watch"))
        return run_watch(arguments);
    if (arguments.value(1) == QLatin1String("signin"))
        return run_signin(arguments);
    const std::variant<FetchOptions, int> parsed = parse_fetch(arguments);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    // The fetch is written into the program's own log, so that the log viewer shows it too; without a
    // log the fetch still runs.
    bool logging = false;
    try {
        shell::setup_logging();
        logging = true;
    } catch (const std::exception& e) {
        print(stderr, QString::fromUtf8(e.what()));
    }
    const int status = run_fetch(std::get<FetchOptions>(parsed));
    if (logging)
        shell::stop_logging();
    return status;
}

} // namespace cli
