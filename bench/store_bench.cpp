// Store benchmarks: storing with routing, rerouting, the listing with and without a search text, and the
// unread and sidebar counts, over the shared stored-mail fixture (store_fixture.h).

#include "store/mails.h"
#include "store/routing.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using bench::SEARCH_TEXT;
using Fixture = bench::StoreFixture;

// The benchmarks that save or reroute pass a purpose of their own, so their changes stay out of
// the store behind the default name, which the listing and count benchmarks read.
Fixture& fixture(int mails, const char* purpose = "shared", bool indexed = true)
{
    return bench::store_fixture(mails, purpose, indexed);
}

void BM_DetermineFolder(benchmark::State& state)
{
    // Asked for with 0 mails: the loop passes the mail to route as arguments and stores nothing.
    Fixture& f = fixture(0, "routing");
    // Even index: an assigned address (3 subfolders scored); odd: unassigned, all 60 subfolders scored.
    const QString sender = f.generator().sender(static_cast<int>(state.range(0)));
    const QString subject = QStringLiteral("請求書の送付について");
    // Generated once, before the loop, so that only the routing is timed.
    const QString body = f.generator().text(3000);
    for (auto _ : state)
        benchmark::DoNotOptimize(store::determine_folder_for_mail(sender, subject, body));
}
BENCHMARK(BM_DetermineFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SaveMail(benchmark::State& state)
{
    // The body and the 30 KB raw message are made once up front; the sender and subject are built
    // inside the timed loop, so their small cost counts in the result.
    Fixture& f = fixture(10000, "save");
    const QString body = f.generator().text(3000);
    const QByteArray raw(30 * 1024, 'x');
    int uid = 1000000;
    for (auto _ : state) {
        // The uid also picks the sender, so consecutive mails alternate between the two cases of
        // BM_DetermineFolder: 1000000 is even and has an assigned address, 1000001 is odd and has
        // all 60 subfolders scored. The reported time is a mean over both.
        const QString sender = f.generator().sender(uid);
        const QString subject = QStringLiteral("進捗報告 %1").arg(uid);
        benchmark::DoNotOptimize(
            store::save_mail(1, static_cast<quint64>(uid), sender, QStringLiteral("送信者"), subject,
                             timestamp::Timestamp::from_stored(QStringLiteral("2024-05-01T10:00:00+09:00")),
                             body, false, raw));
        ++uid;
    }
}
BENCHMARK(BM_SaveMail)->Unit(benchmark::kMillisecond);

void BM_RerouteAllMails(benchmark::State& state)
{
    // A purpose of its own, because the loop rewrites folder_id across the whole table, which
    // would change what the folder counts measure.
    Fixture& f = fixture(10000, "reroute");
    // With 0 nothing is reset, so each pass finds the folders the previous one assigned. The
    // registration runs 1 before 0, which leaves the mail already routed when the second variant
    // starts; a filter that picks 0 alone starts from the folders the fixture stored.
    const bool all_change = state.range(0) == 1;
    for (auto _ : state) {
        if (all_change) {
            // The reset is needed before every pass, since the pass before it has filled the
            // folders again, and it is kept out of the measured time.
            state.PauseTiming();
            store::get_connection().exec("UPDATE received_mails SET folder_id = NULL");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(store::reroute_all_mails());
    }
    (void)f;
}
// 1: every mail starts unsorted, so each one is written; 0: a second run, nothing changes.
BENCHMARK(BM_RerouteAllMails)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetMails(benchmark::State& state)
{
    // Called for its effect: get_mails takes no database, so the store of this size has to be in
    // place before the loop.
    fixture(static_cast<int>(state.range(0)));
    const QString search = state.range(1) ? SEARCH_TEXT : QString();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store::get_mails({store::FOLDER_ALL, search, {}, {}, {}}).size();
        benchmark::DoNotOptimize(rows);
    }
    // The row count of the last pass, which shows how much mail the time was spent on.
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GetMails)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"mails", "search"})
    ->Unit(benchmark::kMillisecond);

void BM_GetMailsSearchInFolder(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store::get_mails({f.roots()[1], SEARCH_TEXT, {}, {}, {}}).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GetMailsSearchInFolder)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("mails")
    ->Unit(benchmark::kMillisecond);

// The listing as it was before raw_bytes was left out: the same query reading the raw message too.
void BM_ListingWithRawBytes(benchmark::State& state)
{
    fixture(static_cast<int>(state.range(0)));
    const bool search = state.range(1) != 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        store::Connection& db = store::get_connection();
        // One bound pattern serves all four columns, as each condition names ?1.
        store::Statement query(
            db, search
                    ? "SELECT m.*, a.color, a.email, f.name FROM received_mails m"
                      " JOIN mail_accounts a ON a.id = m.account_id LEFT JOIN folders f ON f.id = m.folder_id"
                      " WHERE (m.subject LIKE ?1 OR m.sender_address LIKE ?1 OR m.sender_name LIKE ?1"
                      " OR m.body LIKE ?1) ORDER BY m.received_at DESC"
                    : "SELECT m.*, a.color, a.email, f.name FROM received_mails m"
                      " JOIN mail_accounts a ON a.id = m.account_id LEFT JOIN folders f ON f.id = m.folder_id"
                      " ORDER BY m.received_at DESC");
        // The statement without a search has no parameter, so there is nothing to bind.
        if (search)
            query.bind(1, QStringLiteral("%") + SEARCH_TEXT + QStringLiteral("%"));
        std::vector<std::pair<QString, QByteArray>> out;
        // The numbers are positions within m.*, counted from 0, so they follow the column order of
        // received_mails and shift if a column is put in before them.
        while (query.step())
            out.emplace_back(query.text(7), query.blob(9));
        rows = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListingWithRawBytes)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"mails", "search"})
    ->Unit(benchmark::kMillisecond);

// One count, as the sidebar asks it for each folder.
void BM_UnreadCountPerFolder(benchmark::State& state)
{
    // The second argument sets both the name and the index flag, so the two variants with 10,000
    // mails ask for different stores: 0 gives "unindexed" without the index, 1 the shared store
    // with it.
    Fixture& f =
        fixture(static_cast<int>(state.range(0)), state.range(1) ? "shared" : "unindexed", state.range(1));
    const qint64 root = f.roots()[1];
    for (auto _ : state)
        benchmark::DoNotOptimize(store::get_unread_count(root, true));
}
BENCHMARK(BM_UnreadCountPerFolder)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->ArgNames({"mails", "index"})
    ->Unit(benchmark::kMillisecond);

// Every folder once, as one sidebar rebuild does.
void BM_UnreadCountAllFolders(benchmark::State& state)
{
    Fixture& f = fixture(10000);
    for (auto _ : state) {
        // The sum gives every count a use. Unlike BM_SidebarCountsPerFolder, this passes true for
        // subfolders as well as roots.
        int total = 0;
        for (const qint64 folder : f.all_folders())
            total += store::get_unread_count(folder, true);
        benchmark::DoNotOptimize(total);
    }
    // Dividing the time by this gives the cost of one count.
    state.counters["folders"] = static_cast<double>(f.all_folders().size());
}
BENCHMARK(BM_UnreadCountAllFolders)->Unit(benchmark::kMillisecond);

// Every count of one sidebar rebuild, folder by folder (the baseline): all mail, unsorted mail, and for
// each of the 80 folders its unread count (roots without muted mail) and its mail count.
void BM_SidebarCountsPerFolder(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    const std::vector<qint64>& roots = f.roots();
    // With 80 folders one pass makes 164 store calls: two for all mail, two for unsorted mail and
    // two for each folder.
    for (auto _ : state) {
        store::SidebarCounts counts;
        // Each pair holds the unread count first and the mail count second.
        counts.all = {store::get_unread_count(store::FOLDER_ALL, true),
                      store::get_mail_count(store::FOLDER_ALL)};
        counts.unsorted = {store::get_unread_count(store::FOLDER_NONE),
                           store::get_mail_count(store::FOLDER_NONE)};
        for (const qint64 folder : f.all_folders()) {
            // True only for a root, whose unread count leaves muted mail out; subfolders count it.
            const bool root = std::find(roots.cbegin(), roots.cend(), folder) != roots.cend();
            counts.folders[folder] = {store::get_unread_count(folder, root), store::get_mail_count(folder)};
        }
        benchmark::DoNotOptimize(counts);
    }
    state.counters["folders"] = static_cast<double>(f.all_folders().size());
}
BENCHMARK(BM_SidebarCountsPerFolder)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("mails")
    ->Unit(benchmark::kMillisecond);

// The same counts in one call.
void BM_SidebarCountsGrouped(benchmark::State& state)
{
    // The fixture is kept only for the folders counter, as the call finds the folders itself.
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(store::get_folder_counts());
    state.counters["folders"] = static_cast<double>(f.all_folders().size());
}
// The same sizes as BM_SidebarCountsPerFolder, so the two results compare line by line.
BENCHMARK(BM_SidebarCountsGrouped)->Arg(10000)->Arg(100000)->ArgName("mails")->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main without a QCoreApplication, unlike the search benchmarks, so a benchmark added
// here that needs an application object needs a main written out.
BENCHMARK_MAIN();
