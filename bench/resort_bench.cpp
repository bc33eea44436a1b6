// Re-sorting every stored mail after the routing configuration changed, at 10,000 and 100,000 mails of
// the shared fixture (store_fixture.h) on a disk-backed data directory: store::reroute_all_mails (one pass)
// beside the algorithm it replaced, written here from the store's single-mail calls (the baseline: each
// mail read, decided with a fresh read of the rules, and written in its own commit when it changes).
//
// Each iteration first moves the whitelist entries of 18 of the fixture's 180 senders (untimed) between
// two root folders, so that a tenth of the mail changes folder at every re-sort, as after a user assigned
// a few senders to another folder. BM_ResortFirst measures the first re-sort of the fixture as built
// (its mails spread over the folders regardless of the rules, so nearly every mail moves).

#include "store/folders.h"
#include "store/mails.h"
#include "store/permissions.h"
#include "store/routing.h"
#include "store_fixture.h"

#include <QSet>
#include <benchmark/benchmark.h>
#include <map>
#include <vector>

namespace {

enum Path { ONE_PASS = 0, PER_MAIL = 1 };

constexpr int MOVED_SENDERS = 18;

// The old re-sort, from single-mail calls.
int reroute_per_mail()
{
    int changed = 0;
    for (const store::MailRow& listed : store::get_mails()) {
        const std::optional<store::MailRow> mail = store::get_mail(listed.id);
        const std::optional<qint64> folder = store::determine_folder_for_mail(
            mail->sender_address, mail->subject.value_or(QString()), mail->body.value_or(QString()));
        if (folder == mail->folder_id)
            continue;
        store::update_mail_folder(mail->id, folder);
        ++changed;
    }
    return changed;
}

struct Setup
{
    bench::StoreFixture* fixture = nullptr;
    std::vector<qint64> moved_entries; // the whitelist entries of the moved senders
    int first_changed = -1;            // what the first re-sort changed; -1 before it ran
    bool on_first_root = false;
};

Setup& setup(int mails)
{
    static std::map<int, Setup> all;
    Setup& s = all[mails];
    s.fixture = &bench::store_fixture(mails, "resort");
    if (!s.moved_entries.empty())
        return s;
    QSet<QString> senders;
    for (int i = 0; i < MOVED_SENDERS; ++i)
        senders.insert(s.fixture->generator().sender(i));
    for (const store::WhitelistEntry& entry : store::get_all_whitelist()) {
        if (senders.contains(entry.address))
            s.moved_entries.push_back(entry.id);
    }
    return s;
}

void settle(Setup& s)
{
    if (s.first_changed < 0)
        s.first_changed = store::reroute_all_mails();
}

void move_senders(Setup& s)
{
    s.on_first_root = !s.on_first_root;
    const qint64 target = s.fixture->roots()[s.on_first_root ? 2 : 3];
    for (const qint64 entry : s.moved_entries)
        store::assign_whitelist_to_folder(entry, target);
}

void BM_ResortFirst(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    for (auto _ : state)
        settle(s);
    state.counters["changed"] = s.first_changed;
}

void BM_Resort(benchmark::State& state)
{
    Setup& s = setup(static_cast<int>(state.range(0)));
    const bool per_mail = state.range(1) == PER_MAIL;
    settle(s);
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        move_senders(s);
        state.ResumeTiming();
        changed = per_mail ? reroute_per_mail() : store::reroute_all_mails();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["changed"] = changed;
    if (changed == 0)
        state.SkipWithError("the re-sort changed no mail");
}

void register_all()
{
    for (const int mails : {10000, 100000}) {
        benchmark::RegisterBenchmark("BM_ResortFirst", BM_ResortFirst)
            ->Arg(mails)
            ->ArgName("mails")
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("BM_Resort", BM_Resort)
            ->Args({mails, ONE_PASS})
            ->ArgNames({"mails", "per_mail"})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(mails > 10000 ? 3 : 5);
        // The baseline takes minutes at 100,000 mails: one iteration.
        benchmark::RegisterBenchmark("BM_Resort", BM_Resort)
            ->Args({mails, PER_MAIL})
            ->ArgNames({"mails", "per_mail"})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
