// What a user waits for when the mail is fetched: the real fetch worker (fetch::FetchThread) with the real
// store in a data directory on disk (under the build tree, never tmpfs), against the test Dovecot's
// 5,000-message bench INBOX (10 % permitted senders) over implicit TLS, at a 20 ms round trip (through
// bench/latency_proxy) and directly:
//   - a whole first fetch into an empty store;
//   - a later fetch of the same mailbox with 20 new permitted mails (the 20 newest stored mails are
//     removed from the store before each one, so that the server's mailbox stays as generated).
// Each beside its baseline, measured in the same run: the previous write path driven from here through
// the receiver and the store's single-item calls (one connection and one transaction per pending report,
// one of each per stored mail, no memory of refused mail). Then the peak memory of a whole command-line
// fetch at 5,000 and 20,000 messages, and mbsync (a download-only sync tool) pulling the same INBOX
// through the same connection. Then storing 1,000 fetched mails with routing over
// the store benchmarks' routing configuration: batches of 200 mails (store::save_mails) against one save_mail
// each.
//
// Needs the server that scripts/with-test-session starts (TSUGUMI_TEST_IMAP_*); without it the fetch
// benchmarks are skipped. TSUGUMI_BENCH_DATA sets the parent of the data directories.

#include "bench_mailbox.h"
#include "fetch/fetch_thread.h"
#include "latency_proxy.h"
#include "mail/mail_receiver.h"
#include "mail/receive_error.h"
#include "store/accounts.h"
#include "store/mail_batches.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sender_filter.h"
#include "store/sqlite.h"
#include "store/text.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The proxy adds this in each direction, so a request and its answer take 2 x 10 ms = 20 ms
// longer. The rtt_20ms in the benchmark names and the summary is written by hand and must follow a
// change here.
constexpr std::chrono::milliseconds ONE_WAY_DELAY{10};
// Used twice per iteration of the later fetch: as the number of stored mails removed beforehand
// and as the number the timed fetch must store again.
constexpr int LATER_NEW = 20;

// Filled once by prepare_server. The fetch benchmarks test available before anything else, because
// proxy is null until the setup has gone through.
struct Server
{
    bool available = false;
    QString host;
    int tls_port = 0;
    QList<QSslCertificate> ca;
    bench::BenchUser user;
    bench::MailboxShape shape;
    std::unique_ptr<bench::LatencyProxy> proxy;
    // What a fetch into an empty store must report; bm_first_fetch rejects a run with any other
    // count.
    int permitted = 0;
};
Server g_server;

QString data_root()
{
    const QString configured = qEnvironmentVariable("TSUGUMI_BENCH_DATA");
    const QString root = configured.isEmpty()
                             ? QCoreApplication::applicationDirPath() + QStringLiteral("/fetch-bench-data")
                             : configured;
    QDir().mkpath(root);
    return root;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A data directory of its own with the bench account (its port chosen per latency) and the whitelist.
class DataDir
{
public:
    explicit DataDir(int port, const bench::BenchUser& user = g_server.user)
        : m_dir(data_root() + QStringLiteral("/fetch-XXXXXX"))
    {
        if (!m_dir.isValid())
            throw std::runtime_error("cannot make a data directory under " + data_root().toStdString());
        qputenv("APPDATA", m_dir.path().toUtf8());
        store::initialize_db();
        m_account = store::save_account(user.name, user.password, g_server.host, port, true);
        for (const QString& entry : bench::whitelist())
            store::add_whitelist(entry);
    }
    void use_port(int port) const
    {
        qputenv("APPDATA", m_dir.path().toUtf8());
        store::Connection& db = store::get_connection();
        store::Statement update(db, "UPDATE mail_accounts SET imap_port = ?1");
        update.bind(1, static_cast<qint64>(port));
        update.run();
    }
    qint64 account() const { return m_account; }

private:
    // Removes the directory with the database in it when the DataDir goes, which is
    // QTemporaryDir's default.
    QTemporaryDir m_dir;
    qint64 m_account = 0;
};

// The real worker; returns the count it reports, throws on an account error.
int worker_fetch()
{
    fetch::FetchThread worker;
    worker.set_extra_ca_certificates(g_server.ca);
    // Stays -1 when the worker ends without emitting new_mails. No expected count equals -1, so
    // the benchmark then rejects the run.
    int stored = -1;
    QString error;
    // Direct connections run the lambdas in the emitting thread. The calling thread sits in wait()
    // without an event loop, so a queued signal would not arrive before the count is read. A later
    // signal replaces the value and does not add to it.
    QObject::connect(
        &worker, &fetch::FetchThread::new_mails, &worker, [&](int n) { stored = n; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &fetch::FetchThread::account_error, &worker,
        [&](const QString&, const QString& message) { error = message; }, Qt::DirectConnection);
    worker.start();
    // Returns once the thread has ended, so stored and error are read after their last write.
    // Starting and ending the thread is part of the measured time.
    worker.wait();
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return stored;
}

// The write path before batching: every report of a stranger and every stored mail its own connection
// and transaction, and only stored and deleted UIDs skipped.
int baseline_fetch(qint64 account_id, int port)
{
    const store::detail::ConnectionPerCall per_call;
    const QSet<QString> seen = store::get_seen_uids(account_id) | store::get_deleted_uids(account_id);
    const store::SenderFilter filter = store::load_sender_filter();
    mail::MailReceiver receiver(g_server.host, port, true, g_server.user.name, g_server.user.password);
    receiver.set_extra_ca_certificates(g_server.ca);
    std::vector<mail::MailMessage> mails;
    {
        mail::ReceiverSession session(receiver);
        mail::FetchOptions options;
        options.skip_uids = [&seen](quint64) { return seen; };
        // As the worker did then: a sender without an address is not listed, and a failed write is
        // passed over.
        options.on_refused = [account_id](const mail::RefusedHeader& refused) {
            if (refused.sender_address.isEmpty())
                return;
            try {
                store::upsert_pending_sender(account_id, refused.sender_address, refused.sender_name,
                                             refused.subject, refused.received_at);
            } catch (const std::exception&) {
            }
        };
        mails = receiver.fetch_new_mails(
            [&filter](const QString& address, const QString& subject) {
                return filter.permits(address, subject);
            },
            options);
    }
    int stored = 0;
    for (const mail::MailMessage& mail : mails) {
        if (store::save_mail(account_id, store::uid_from_text(mail.uid), mail.sender_address,
                             mail.sender_name, mail.subject,
                             timestamp::Timestamp::from_stored(mail.received_at), mail.plain_body,
                             mail.has_attachments, mail.raw_bytes.value_or(QByteArray())))
            ++stored;
    }
    return stored;
}

// Removes the mails with the highest UIDs so that the next fetch meets them as new; with fewer
// than count rows, all of them go. The rows are deleted directly: UIDs listed by get_deleted_uids
// would be skipped by baseline_fetch.
void forget_newest(int count)
{
    store::Connection& db = store::get_connection();
    // The cast makes the order numeric. Compared as text, 999 would rank above 1000 and the wrong
    // mails would pass for the newest.
    store::Statement remove(db,
                            "DELETE FROM received_mails WHERE id IN"
                            " (SELECT id FROM received_mails ORDER BY CAST(uid AS INTEGER) DESC LIMIT ?1)");
    remove.bind(1, static_cast<qint64>(count));
    remove.run();
}

// A benchmark that was skipped or filtered out has no entry here, and print_row then leaves out
// its row.
std::map<std::string, double> g_means; // seconds per operation, by benchmark name

// Must be called after the loop, when state.iterations() is the number of finished runs: 3 runs
// taking 2.4 s together give 0.8 s. The key has to be the registered name, since print_summary
// looks the mean up by it.
void record(benchmark::State& state, const std::string& key, double total)
{
    const double mean = total / static_cast<double>(state.iterations());
    g_means[key] = mean;
    state.counters["s"] = mean;
}

int port_for(bool delayed)
{
    return delayed ? g_server.proxy->port() : g_server.tls_port;
}

// Each iteration gets its own data directory, made before the clock starts and removed after it
// stops, so every fetch begins with an empty store and the setup is not timed.
void bm_first_fetch(benchmark::State& state, std::string key, bool delayed, bool worker)
{
    if (!g_server.available) {
        state.SkipWithError("no test IMAP server");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const DataDir data(port_for(delayed));
        const Clock::time_point start = Clock::now();
        const int stored = worker ? worker_fetch() : baseline_fetch(data.account(), port_for(delayed));
        const double elapsed = seconds(Clock::now() - start);
        // A fetch with another count did different work, so its time would mislead. Returning here
        // also bypasses record, which keeps the benchmark out of the summary.
        if (stored != g_server.permitted) {
            state.SkipWithError(("stored " + std::to_string(stored) + " mails").c_str());
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    record(state, key, total);
}

// mbsync (isync), a download-only sync tool, pulling the whole INBOX (every message, not only the
// permitted ones) into an empty maildir over the same connection; nothing is written to the server.
// Returns false when mbsync is not installed or fails.
bool mbsync_fetch(int port)
{
    QTemporaryDir dir(data_root() + QStringLiteral("/mbsync-XXXXXX"));
    if (!dir.isValid())
        return false;
    QDir(dir.path()).mkpath(QStringLiteral("mail"));
    QFile config(dir.filePath(QStringLiteral("mbsyncrc")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // FSync no: mbsync's fastest setting (it would otherwise sync every message file to disk).
    config.write(
        QStringLiteral("FSync no\n\nIMAPAccount bench\nHost %1\nPort %2\nUser %3\nPass %4\nSSLType IMAPS\n"
                       "CertificateFile %5\n\nIMAPStore far\nAccount bench\n\n"
                       "MaildirStore near\nPath %6/\nInbox %6/INBOX\n\n"
                       "Channel bench\nFar :far:\nNear :near:\nPatterns INBOX\nSync Pull\n"
                       "Create Near\nSyncState *\n")
            // mbsync checks DNS names only; the test certificate names localhost beside the address.
            .arg(QStringLiteral("localhost"))
            .arg(port)
            .arg(g_server.user.name, g_server.user.password,
                 qEnvironmentVariable("TSUGUMI_TEST_IMAP_CA_FILE"), dir.filePath(QStringLiteral("mail")))
            .toUtf8());
    config.close();
    QProcess mbsync;
    mbsync.start(QStringLiteral("mbsync"),
                 {QStringLiteral("-q"), QStringLiteral("-c"), config.fileName(), QStringLiteral("bench")});
    const bool done = mbsync.waitForFinished(300000) && mbsync.exitStatus() == QProcess::NormalExit &&
                      mbsync.exitCode() == 0;
    if (!done)
        std::fprintf(stderr, "mbsync: %s\n", mbsync.readAllStandardError().constData());
    return done;
}

void bm_mbsync_first_fetch(benchmark::State& state, std::string key, bool delayed)
{
    if (!g_server.available) {
        state.SkipWithError("no test IMAP server");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!mbsync_fetch(port_for(delayed))) {
            state.SkipWithError("mbsync is not installed or failed (Debian package isync)");
            return;
        }
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    record(state, key, total);
}

// One store serves all iterations: each starts with the newest LATER_NEW mails missing and the
// timed fetch puts them back. With 500 permitted mails the store goes from 480 to 500 every time.
void bm_later_fetch(benchmark::State& state, std::string key, bool delayed, bool worker)
{
    if (!g_server.available) {
        state.SkipWithError("no test IMAP server");
        return;
    }
    // A store synced by the worker's first fetch: its refused mail is remembered, which the baseline
    // does not read.
    const DataDir data(g_server.tls_port);
    // Fills the store untimed over the direct port, which spares this step the added delay;
    // use_port then switches the account to the port to be measured.
    worker_fetch();
    data.use_port(port_for(delayed));
    double total = 0;
    for (auto _ : state) {
        // Needed in every iteration and before the clock starts. Without it the second fetch would
        // find nothing new, and the check below would end the benchmark.
        forget_newest(LATER_NEW);
        const Clock::time_point start = Clock::now();
        const int stored = worker ? worker_fetch() : baseline_fetch(data.account(), port_for(delayed));
        const double elapsed = seconds(Clock::now() - start);
        if (stored != LATER_NEW) {
            state.SkipWithError(("stored " + std::to_string(stored) + " mails").c_str());
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    record(state, key, total);
}

void bm_store_1000(benchmark::State& state, std::string key, bool batched)
{
    bench::StoreFixture& fixture = bench::store_fixture(0, batched ? "batched" : "one_each");
    const QString body = fixture.generator().text(3000);
    const QByteArray raw(30 * 1024, 'x');
    int uid = 1;
    double total = 0;
    for (auto _ : state) {
        std::vector<store::NewMail> mails;
        for (int i = 0; i < 1000; ++i, ++uid) {
            mails.push_back({static_cast<quint64>(uid), fixture.generator().sender(uid),
                             QStringLiteral("送信者"), QStringLiteral("進捗報告 %1").arg(uid),
                             timestamp::Timestamp::from_stored(QStringLiteral("2024-05-01T10:00:00+09:00")),
                             body, false, raw, QString()});
        }
        const Clock::time_point start = Clock::now();
        int stored = 0;
        if (batched) {
            for (std::size_t first = 0; first < mails.size(); first += fetch::FetchThread::STORE_BATCH) {
                const auto end = mails.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                     mails.size(), first + fetch::FetchThread::STORE_BATCH));
                stored += store::save_mails(
                    1, std::vector<store::NewMail>(mails.begin() + static_cast<std::ptrdiff_t>(first), end));
            }
        } else {
            const store::detail::ConnectionPerCall per_call;
            for (const store::NewMail& m : mails) {
                if (store::save_mail(1, m.uid, m.sender_address, m.sender_name, m.subject, m.received_at,
                                     m.body, m.has_attachments, m.raw_bytes))
                    ++stored;
            }
        }
        const double elapsed = seconds(Clock::now() - start);
        if (stored != 1000) {
            state.SkipWithError("not every mail was stored");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    record(state, key, total);
}

// Peak resident memory of a whole command-line fetch (tsugumipost-cli fetch, a process of its own) into
// an empty data directory, straight to the server: what one fetch holds should not grow with the mailbox.
void bm_cli_peak_rss(benchmark::State& state, std::string key, int messages)
{
    if (!g_server.available) {
        state.SkipWithError("no test IMAP server");
        return;
    }
    bench::MailboxShape shape;
    shape.messages = messages;
    const bench::BenchUser user = bench::prepare_bench_mailbox(shape);
    const std::string ca_file = qEnvironmentVariable("TSUGUMI_TEST_IMAP_CA_FILE").toStdString();
    double total_mib = 0;
    for (auto _ : state) {
        const DataDir data(g_server.tls_port, user);
        std::vector<std::string> arguments{TSUGUMIPOST_CLI_EXE, "fetch", "--ca-file", ca_file};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const Clock::time_point start = Clock::now();
        const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            state.SkipWithError("cannot start tsugumipost-cli");
            return;
        }
        // The peak is read from the process's own high-water mark while it runs: the rusage of a
        // spawned child would count this (much larger) process, whose memory it shared until exec.
        const QString status_path = QStringLiteral("/proc/%1/status").arg(pid);
        qint64 peak_kib = 0;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            QFile proc(status_path);
            if (proc.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : proc.readAll().split('\n')) {
                    if (line.startsWith("VmHWM:"))
                        peak_kib = std::max(peak_kib, line.mid(6).trimmed().split(' ').value(0).toLongLong());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.SetIterationTime(seconds(Clock::now() - start));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tsugumipost-cli fetch failed");
            return;
        }
        total_mib += static_cast<double>(peak_kib) / 1024.0;
    }
    const double mean_mib = total_mib / static_cast<double>(state.iterations());
    g_means[key] = mean_mib;
    state.counters["peak_rss_MiB"] = mean_mib;
}

void register_benchmarks()
{
    for (const bool delayed : {true, false}) {
        const std::string rtt = delayed ? "rtt_20ms" : "rtt_0ms";
        for (const bool worker : {true, false}) {
            const std::string path = worker ? "worker" : "baseline";
            const std::string first = "first_fetch/" + rtt + "/" + path;
            benchmark::RegisterBenchmark(first.c_str(), bm_first_fetch, first, delayed, worker)
                ->Iterations(worker ? 3 : 1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            if (worker) {
                const std::string beside = "first_fetch/" + rtt + "/mbsync";
                benchmark::RegisterBenchmark(beside.c_str(), bm_mbsync_first_fetch, beside, delayed)
                    ->Iterations(3)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
            const std::string later = "later_fetch_20_new/" + rtt + "/" + path;
            benchmark::RegisterBenchmark(later.c_str(), bm_later_fetch, later, delayed, worker)
                ->Iterations(worker ? 5 : 1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const int messages : {5000, 20000}) {
        const std::string name = "cli_fetch_peak_rss/" + std::to_string(messages);
        benchmark::RegisterBenchmark(name.c_str(), bm_cli_peak_rss, name, messages)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const bool batched : {true, false}) {
        const std::string name =
            batched ? "store_1000_routed/batches_of_200" : "store_1000_routed/one_commit_each";
        benchmark::RegisterBenchmark(name.c_str(), bm_store_1000, name, batched)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// The speed-up is the old mean divided by the new one: 2.4 s against 0.8 s prints 3.0×. The target
// is printed as text and not compared with the result.
void print_row(const char* what, const std::string& new_name, const std::string& old_name, const char* target)
{
    const auto found_new = g_means.find(new_name);
    const auto found_old = g_means.find(old_name);
    if (found_new == g_means.end() || found_old == g_means.end())
        return;
    std::printf("| %s | %.3f s | %.3f s | %.1f× | %s |\n", what, found_new->second, found_old->second,
                found_old->second / found_new->second, target);
}

void print_summary()
{
    std::printf("\n| Operation | New path | Baseline | Speed-up | Target |\n|---|---|---|---|---|\n");
    print_row("First fetch, 20 ms round trip", "first_fetch/rtt_20ms/worker", "first_fetch/rtt_20ms/baseline",
              "≤ 0.5 s");
    print_row("First fetch, 20 ms round trip, against mbsync", "first_fetch/rtt_20ms/worker",
              "first_fetch/rtt_20ms/mbsync", "≤ 0.5 s, ≥ 1.4×");
    print_row("First fetch, no delay", "first_fetch/rtt_0ms/worker", "first_fetch/rtt_0ms/baseline", "–");
    print_row("First fetch, no delay, against mbsync", "first_fetch/rtt_0ms/worker",
              "first_fetch/rtt_0ms/mbsync", "–");
    print_row("Later fetch, 20 new, 20 ms round trip", "later_fetch_20_new/rtt_20ms/worker",
              "later_fetch_20_new/rtt_20ms/baseline", "≤ 0.2 s");
    print_row("Later fetch, 20 new, no delay", "later_fetch_20_new/rtt_0ms/worker",
              "later_fetch_20_new/rtt_0ms/baseline", "–");
    print_row("Storing 1,000 fetched mails with routing", "store_1000_routed/batches_of_200",
              "store_1000_routed/one_commit_each", "≤ 1 s");
    const auto small = g_means.find("cli_fetch_peak_rss/5000");
    const auto large = g_means.find("cli_fetch_peak_rss/20000");
    if (small != g_means.end() && large != g_means.end()) {
        std::printf(
            "| Peak RSS of tsugumipost-cli fetch, 20,000 messages (5,000 beside it) | %.0f MiB | %.0f MiB |"
            " %.2f× | ≤ 60 MiB |\n",
            large->second, small->second, large->second / small->second);
    }
}

// available is set last, so an exception on the way leaves it false. The proxy needs host and
// port, and the count of permitted mails needs the shape that prepare_bench_mailbox was given.
void prepare_server()
{
    g_server.host = qEnvironmentVariable("TSUGUMI_TEST_IMAP_HOST");
    g_server.tls_port = qEnvironmentVariableIntValue("TSUGUMI_TEST_IMAP_TLS_PORT");
    QFile ca(qEnvironmentVariable("TSUGUMI_TEST_IMAP_CA_FILE"));
    if (!ca.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read TSUGUMI_TEST_IMAP_CA_FILE");
    g_server.ca = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    g_server.user = bench::prepare_bench_mailbox(g_server.shape);
    for (int i = 0; i < g_server.shape.messages; ++i)
        g_server.permitted += bench::is_permitted(g_server.shape, i) ? 1 : 0;
    g_server.proxy = std::make_unique<bench::LatencyProxy>(
        g_server.host.toStdString(), static_cast<std::uint16_t>(g_server.tls_port),
        std::chrono::duration_cast<std::chrono::microseconds>(ONE_WAY_DELAY));
    g_server.available = true;
}

} // namespace

// Without a server the storing benchmarks still run and the result is 0, while a server that is
// announced but cannot be prepared ends the program with 1. The application object comes first
// because data_root asks for applicationDirPath.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariable("TSUGUMI_TEST_IMAP_HOST").isEmpty() ||
        qEnvironmentVariable("TSUGUMI_TEST_IMAP_CONFIG").isEmpty()) {
        std::fprintf(stderr,
                     "fetch_worker_bench: no test IMAP server (run it inside scripts/with-test-session);"
                     " only the storing benchmarks run\n");
    } else {
        try {
            prepare_server();
        } catch (const mail::ReceiveError& e) {
            std::fprintf(stderr, "fetch_worker_bench: %s\n", e.message().toStdString().c_str());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fetch_worker_bench: %s\n", e.what());
            return 1;
        }
    }
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    print_summary();
    // Ends the proxy's threads while main is still running; otherwise this would be left to the
    // destruction of the global g_server.
    g_server.proxy.reset();
    benchmark::Shutdown();
    return 0;
}
