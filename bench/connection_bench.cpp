// The store calls a user waits on, each through the thread's kept connection (mode "kept") and, as the
// baseline, with a connection opened for every call as before (mode "per_call": both directory
// creations, sqlite3_open_v2, the PRAGMA, and the schema parsed again by the first statement), measured
// in the same run over the shared stored-mail fixture (store_fixture.h) on a disk-backed data directory.

#include "shell/paths.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <benchmark/benchmark.h>
#include <optional>

namespace {

using Fixture = bench::StoreFixture;

constexpr int MAILS = 10000;

// Arg 0: the kept connection; 1: a connection per call while `per_call` lives.
void set_mode(const benchmark::State& state, std::optional<store::detail::ConnectionPerCall>& per_call)
{
    if (state.range(0) == 1)
        per_call.emplace();
}

void connection_modes(benchmark::internal::Benchmark* b)
{
    b->Arg(0)->Arg(1)->ArgName("per_call");
}

void BM_GetSetting(benchmark::State& state)
{
    bench::store_fixture(MAILS);
    store::set_setting(QStringLiteral("last_fetch_at"), QStringLiteral("2026-12-21T08:00:00"));
    std::optional<store::detail::ConnectionPerCall> per_call;
    set_mode(state, per_call);
    for (auto _ : state)
        benchmark::DoNotOptimize(store::get_setting(QStringLiteral("last_fetch_at")));
}
BENCHMARK(BM_GetSetting)->Apply(connection_modes)->Unit(benchmark::kMicrosecond);

void BM_GetFolderCounts(benchmark::State& state)
{
    bench::store_fixture(MAILS);
    std::optional<store::detail::ConnectionPerCall> per_call;
    set_mode(state, per_call);
    for (auto _ : state)
        benchmark::DoNotOptimize(store::get_folder_counts());
}
BENCHMARK(BM_GetFolderCounts)->Apply(connection_modes)->Unit(benchmark::kMillisecond);

// One folder's listing, as a click on a root folder in the sidebar gives it.
void BM_GetMailsOfFolder(benchmark::State& state)
{
    Fixture& f = bench::store_fixture(MAILS);
    std::optional<store::detail::ConnectionPerCall> per_call;
    set_mode(state, per_call);
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store::get_mails({f.roots()[1], {}, {}, {}, {}}).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GetMailsOfFolder)->Apply(connection_modes)->Unit(benchmark::kMillisecond);

// Storing one fetched mail with routing (two store calls before: the routing decision and the insert).
void BM_SaveMail(benchmark::State& state)
{
    Fixture& f = bench::store_fixture(MAILS, "connection_save");
    const QString body = f.generator().text(3000);
    const QByteArray raw(30 * 1024, 'x');
    static int uid = 1000000;
    std::optional<store::detail::ConnectionPerCall> per_call;
    set_mode(state, per_call);
    for (auto _ : state) {
        const QString sender = f.generator().sender(uid);
        benchmark::DoNotOptimize(
            store::save_mail(1, static_cast<quint64>(uid), sender, QStringLiteral("送信者"),
                             QStringLiteral("進捗報告 %1").arg(uid),
                             timestamp::Timestamp::from_stored(QStringLiteral("2024-05-01T10:00:00+09:00")),
                             body, false, raw));
        ++uid;
    }
}
BENCHMARK(BM_SaveMail)->Apply(connection_modes)->Unit(benchmark::kMillisecond);

// One stranger's report, as the fetch makes it for every header it does not admit.
void BM_UpsertPendingSender(benchmark::State& state)
{
    bench::store_fixture(MAILS, "connection_pending");
    std::optional<store::detail::ConnectionPerCall> per_call;
    set_mode(state, per_call);
    int i = 0;
    for (auto _ : state) {
        store::upsert_pending_sender(1, QStringLiteral("stranger%1@else.example").arg(i % 500), std::nullopt,
                                     QStringLiteral("ご案内"), QStringLiteral("2024-05-01T10:00:00+09:00"));
        ++i;
    }
}
BENCHMARK(BM_UpsertPendingSender)->Apply(connection_modes)->Unit(benchmark::kMillisecond);

// What every call on the kept connection adds: the path compared with db_path() and one stat() for a
// file deleted or replaced under it. db_path() alone for comparison.
void BM_KeptConnectionCheck(benchmark::State& state)
{
    bench::store_fixture(MAILS);
    for (auto _ : state)
        benchmark::DoNotOptimize(&store::get_connection());
}
BENCHMARK(BM_KeptConnectionCheck)->Unit(benchmark::kMicrosecond);

void BM_DbPath(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(store::db_path());
}
BENCHMARK(BM_DbPath)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
