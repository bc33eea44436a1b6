// A whole first fetch of a 5,000-message INBOX (about 10 % permitted senders) from the test Dovecot:
// connect with implicit TLS, EXAMINE, SEARCH, phase one (every header), phase two (the permitted
// messages whole, decoded), logout. Measured through a loopback relay that adds 10 ms each way (a
// 20 ms round trip) for several pipelining windows, and directly for reference. Window 1 is the
// sequential client and the baseline of the ratios printed at the end.
//
// Needs the server that scripts/with-test-session starts (TSUGUMI_TEST_IMAP_*); without it the
// program says so and exits 0 without measuring.

#include "bench_mailbox.h"
#include "latency_proxy.h"
#include "mail/mail_receiver.h"
#include "mail/receive_error.h"
#include "store/sender_filter.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// The benchmark names ("proxy_10ms") and the summary's column heading spell this delay out as
// text, so a change here has to be made there too.
constexpr std::chrono::milliseconds ONE_WAY_DELAY{10};
// Window 1 has to stay in the list: print_summary looks up its results as the base of both ratio
// columns, and without it they show only dashes.
const int WINDOWS[] = {1, 8, 32, 64, 128, 256, 512, 1024, 2048};

// Filled once by prepare_server, then only read by the benchmarks until main drops the proxy.
struct Server
{
    QString host;
    int tls_port = 0;
    QList<QSslCertificate> ca;
    bench::BenchUser user;
    bench::MailboxShape shape;
    // bm_first_fetch uses this pointer without a null check, so the benchmarks may run only after
    // prepare_server has succeeded; main returns early otherwise.
    std::unique_ptr<bench::LatencyProxy> proxy;
};
Server g_server;

// One whole first fetch; seconds of each stage.
struct FetchTimes
{
    double connect = 0;
    double phase_one = 0; // EXAMINE, SEARCH and every header, up to the last stranger's report
    double phase_two = 0; // the permitted messages, fetched whole and decoded
    double logout = 0;
    // Start to finish, which equals the sum of the four stages above, because each stage begins at
    // the instant the previous one ended.
    double total = 0;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Throws std::runtime_error when the fetch did not see the whole mailbox as generated.
FetchTimes first_fetch(int port, int window)
{
    const Clock::time_point start = Clock::now();
    mail::MailReceiver receiver(g_server.host, port, true, g_server.user.name, g_server.user.password);
    // The certificates and the window are set before connect(), so that they are in place when the
    // TLS session to the test server is opened.
    receiver.set_extra_ca_certificates(g_server.ca);
    receiver.set_window(window);
    receiver.connect();
    const Clock::time_point connected = Clock::now();
    int unmatched = 0;
    QString last_subject;
    // Moved forward by each counted report, so after the fetch it marks the end of phase one.
    // Starting it at the connect time keeps both phase differences defined even if nobody is
    // reported.
    Clock::time_point last_report = connected;
    const store::SenderFilter filter(bench::whitelist(), {});
    mail::FetchOptions options;
    options.on_refused = [&](const mail::RefusedHeader& refused) {
        // A message without a sender address is not counted, so one such message in the mailbox
        // would leave the count below short and make the fetch throw.
        if (refused.sender_address.isEmpty())
            return;
        ++unmatched;
        last_subject = refused.subject;
        last_report = Clock::now();
    };
    const std::vector<mail::MailMessage> mails = receiver.fetch_new_mails(
        [&filter](const QString& address, const QString& subject) {
            return filter.permits(address, subject);
        },
        options);
    const Clock::time_point fetched = Clock::now();
    receiver.disconnect();
    const Clock::time_point done = Clock::now();

    // Number of indexes i below messages with i % permitted_every == permitted_offset, for an
    // offset from 0 to permitted_every - 1. With 25 messages, every 10 and offset 3 it is (25 + 10
    // - 1 - 3) / 10 = 3, namely 3, 13 and 23; with offset 7 it is 27 / 10 = 2, namely 7 and 17.
    const int permitted =
        (g_server.shape.messages + g_server.shape.permitted_every - 1 - g_server.shape.permitted_offset) /
        g_server.shape.permitted_every;
    // Indexes start at 0, so 5,000 messages end with "[#4999]". The check needs that last message
    // to come from a stranger and to be reported last, otherwise last_report would not mark the
    // end of phase one.
    const QString last_tag = QStringLiteral("[#%1]").arg(g_server.shape.messages - 1);
    if (static_cast<int>(mails.size()) != permitted || unmatched != g_server.shape.messages - permitted ||
        !last_subject.endsWith(last_tag))
        throw std::runtime_error("fetch saw " + std::to_string(mails.size()) + " permitted and " +
                                 std::to_string(unmatched) + " other messages");
    return FetchTimes{seconds(connected - start), seconds(last_report - connected),
                      seconds(fetched - last_report), seconds(done - fetched), seconds(done - start)};
}

struct Key
{
    bool proxied;
    int window;
    // Proxied keys sort before direct ones, then by window: {true, 2048} comes before {false, 1}.
    // Equal keys compare false both ways, as std::map requires.
    bool operator<(const Key& o) const { return proxied != o.proxied ? proxied : window < o.window; }
};
// A key is absent when its benchmark was filtered out or failed; the summary prints dashes for it.
std::map<Key, FetchTimes> g_results; // mean per fetch

// Runs first_fetch once per iteration and stores the mean of each stage for print_summary. Any
// exception marks the benchmark as skipped and returns before g_results is written, so a partial
// sum is never shown as a result.
void bm_first_fetch(benchmark::State& state, bool proxied, int window)
{
    const int port = proxied ? g_server.proxy->port() : g_server.tls_port;
    FetchTimes sum;
    for (auto _ : state) {
        try {
            const FetchTimes t = first_fetch(port, window);
            sum.connect += t.connect;
            sum.phase_one += t.phase_one;
            sum.phase_two += t.phase_two;
            sum.logout += t.logout;
            sum.total += t.total;
        } catch (const mail::ReceiveError& e) {
            state.SkipWithError(e.message().toStdString().c_str());
            return;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const FetchTimes mean{sum.connect / n, sum.phase_one / n, sum.phase_two / n, sum.logout / n,
                          sum.total / n};
    g_results[Key{proxied, window}] = mean;
    state.counters["connect_s"] = mean.connect;
    state.counters["phase1_s"] = mean.phase_one;
    state.counters["phase2_s"] = mean.phase_two;
    state.counters["logout_s"] = mean.logout;
    // Counts every message in the mailbox, not only the permitted ones that are downloaded whole.
    state.SetItemsProcessed(state.iterations() * g_server.shape.messages);
}

std::vector<int> windows()
{
    std::vector<int> list(std::begin(WINDOWS), std::end(WINDOWS));
    // The default window gets a row of its own only when WINDOWS lacks it; a second entry would
    // register the same benchmark twice. Registration and summary both use this list, so their
    // windows agree.
    if (std::find(list.begin(), list.end(), mail::MailReceiver::DEFAULT_WINDOW) == list.end())
        list.push_back(mail::MailReceiver::DEFAULT_WINDOW);
    std::sort(list.begin(), list.end());
    return list;
}

void register_benchmarks()
{
    for (const bool proxied : {true, false}) {
        for (const int w : windows()) {
            const std::string name = std::string(proxied ? "first_fetch/proxy_10ms" : "first_fetch/direct") +
                                     "/window:" + std::to_string(w) +
                                     (w == mail::MailReceiver::DEFAULT_WINDOW ? "(default)" : "");
            // The sequential client over the proxy takes about two minutes a fetch.
            const int iterations = !proxied ? 5 : w == 1 ? 1 : w < 32 ? 2 : 5;
            // Real time is needed because a fetch mostly waits for the network, which CPU time
            // would leave out.
            benchmark::RegisterBenchmark(name.c_str(), bm_first_fetch, proxied, w)
                ->Iterations(iterations)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// Base time divided by this time, so above 1 means faster than window 1: 120 s against 0.5 s gives
// "240.0×". The iterator must come from g_results, since it is compared with that map's end.
std::string ratio(const std::map<Key, FetchTimes>::const_iterator& base, double total)
{
    if (base == g_results.end())
        return "–";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f×", base->second.total / total);
    return text;
}

// The ratios against window 1 of this same run, as a Markdown table.
void print_summary()
{
    const auto base_proxied = g_results.find(Key{true, 1});
    const auto base_direct = g_results.find(Key{false, 1});
    std::printf("\n| Window | 10 ms each way: fetch | vs window 1 | connect | phase one | phase two | "
                "direct: fetch | vs window 1 |\n|---|---|---|---|---|---|---|---|\n");
    for (const int w : windows()) {
        const auto p = g_results.find(Key{true, w});
        const auto d = g_results.find(Key{false, w});
        std::printf("| %d%s |", w, w == mail::MailReceiver::DEFAULT_WINDOW ? " (default)" : "");
        // Each branch prints the same number of cells, five here and two for the direct fetch, so
        // a missing result does not shift the table's columns.
        if (p != g_results.end())
            std::printf(" %.3f s | %s | %.3f s | %.3f s | %.3f s |", p->second.total,
                        ratio(base_proxied, p->second.total).c_str(), p->second.connect, p->second.phase_one,
                        p->second.phase_two);
        else
            std::printf(" – | – | – | – | – |");
        if (d != g_results.end())
            std::printf(" %.3f s | %s |\n", d->second.total, ratio(base_direct, d->second.total).c_str());
        else
            std::printf(" – | – |\n");
    }
}

void prepare_server()
{
    g_server.host = qEnvironmentVariable("TSUGUMI_TEST_IMAP_HOST");
    g_server.tls_port = qEnvironmentVariableIntValue("TSUGUMI_TEST_IMAP_TLS_PORT");
    QFile ca(qEnvironmentVariable("TSUGUMI_TEST_IMAP_CA_FILE"));
    if (!ca.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read TSUGUMI_TEST_IMAP_CA_FILE");
    g_server.ca = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    const Clock::time_point start = Clock::now();
    // Has to come before the warm-up, because first_fetch logs in with this user.
    g_server.user = bench::prepare_bench_mailbox(g_server.shape);
    std::fprintf(stderr, "imap_fetch_bench: INBOX of %d messages ready in %.1f s\n", g_server.shape.messages,
                 seconds(Clock::now() - start));
    g_server.proxy = std::make_unique<bench::LatencyProxy>(
        g_server.host.toStdString(), static_cast<std::uint16_t>(g_server.tls_port),
        std::chrono::duration_cast<std::chrono::microseconds>(ONE_WAY_DELAY));
    // Warm the server's caches so that every window meets the same server state.
    for (int i = 0; i < 2; ++i) {
        // Goes straight to the server, avoiding the relay's delay. It also checks the mailbox: a
        // wrong count throws here, and main exits with 1 before anything is measured.
        const FetchTimes t = first_fetch(g_server.tls_port, mail::MailReceiver::DEFAULT_WINDOW);
        std::fprintf(stderr, "imap_fetch_bench: warm-up fetch %.3f s\n", t.total);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariable("TSUGUMI_TEST_IMAP_HOST").isEmpty() ||
        qEnvironmentVariable("TSUGUMI_TEST_IMAP_CONFIG").isEmpty()) {
        std::fprintf(stderr, "imap_fetch_bench: skipped, no test IMAP server (run it inside "
                             "scripts/with-test-session)\n");
        return 0;
    }
    try {
        prepare_server();
    } catch (const mail::ReceiveError& e) {
        std::fprintf(stderr, "imap_fetch_bench: %s\n", e.message().toStdString().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imap_fetch_bench: %s\n", e.what());
        return 1;
    }
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    print_summary();
    // g_server is a global, so without this the relay would outlive main and the QCoreApplication.
    // It can go only now, since the proxied benchmarks connect through it.
    g_server.proxy.reset();
    benchmark::Shutdown();
    return 0;
}
