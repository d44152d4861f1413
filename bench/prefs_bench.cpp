// Preference store rates on a real file: every write waits for its sync, so the write rate
// is set by the disk. Run: build/bench/prefs_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per benchmark run, removed afterwards.
struct TempStore {
    fs::path dir;
    std::unique_ptr<PreferenceStore> store;
    explicit TempStore(PreferenceStore::Journal journal) {
        std::string tmpl = (fs::temp_directory_path() / "prefs-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters inside the string itself, so the pattern has to be
        // a writable std::string, and dir is taken from it only afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        PreferenceStore::Options o;
        o.journal = journal;
        store = std::make_unique<PreferenceStore>((dir / PreferenceStore::kFileName).string(), o);
    }
    ~TempStore() {
        // Members are destroyed only after this body ends, so the store is released by hand first;
        // otherwise its folder would be deleted while the store still exists.
        store.reset();
        fs::remove_all(dir);
    }
};

// Argument 0 selects Wal and any other value Rollback, which matches the argument name "rollback"
// read as a yes or no.
PreferenceStore::Journal journal_of(const benchmark::State& st) {
    return st.range(0) == 0 ? PreferenceStore::Journal::Wal : PreferenceStore::Journal::Rollback;
}

void name_journal(benchmark::internal::Benchmark* b) { b->ArgName("rollback")->Arg(0)->Arg(1); }

void BM_SetInt(benchmark::State& st) {
    TempStore t(journal_of(st));
    int i = 0;
    for (auto _ : st) {
        // The 64 names repeat, so the store stops growing after 64 writes. A repeated name still
        // gets a new number: TotalGold0 receives 0, then 64, then 128.
        t.store->set_int("TotalGold" + std::to_string(i % 64), i);
        ++i;
    }
    st.SetItemsProcessed(st.iterations());
}
// Waiting for the disk uses little processor time, so the rate is taken from wall-clock time.
BENCHMARK(BM_SetInt)->Apply(name_journal)->UseRealTime();

void BM_SetText(benchmark::State& st) {
    TempStore t(journal_of(st));
    // The value changes each time: SQLite skips the sync of a write that changes nothing.
    std::string value(64, 'n');
    int i = 0;
    for (auto _ : st) {
        // A name comes round again after 64 writes, at the same position but with another letter,
        // since 64 % 26 is 12: UserName0 gets 'a' at i = 0 and 'm' at i = 64.
        value[i % 64] = static_cast<char>('a' + i % 26);
        t.store->set_text("UserName" + std::to_string(i % 64), value);
        ++i;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_SetText)->Apply(name_journal)->UseRealTime();

void BM_GetInt(benchmark::State& st) {
    TempStore t(journal_of(st));
    for (int i = 0; i < 64; ++i) t.store->set_int("TotalGold" + std::to_string(i), i);
    const std::string keys[4] = {"TotalGold1", "TotalGold17", "TotalGold42", "Missing"};
    int i = 0;
    // The mask walks the four keys in turn, so one read in four is for a key that was not stored.
    for (auto _ : st) benchmark::DoNotOptimize(t.store->get_int(keys[i++ & 3], 0));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GetInt)->Apply(name_journal);

void BM_GetText(benchmark::State& st) {
    TempStore t(PreferenceStore::Journal::Wal);
    t.store->set_text("TankName", "MissileLauncherTank");
    for (auto _ : st) benchmark::DoNotOptimize(t.store->get_text("TankName", ""));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_GetText);

// Opening at start-up includes the integrity check of the whole file.
void BM_Open(benchmark::State& st) {
    TempStore t(PreferenceStore::Journal::Wal);
    for (int i = 0; i < st.range(0); ++i) t.store->set_int("k" + std::to_string(i), i);
    // The path is copied out while the store still exists, because the next line destroys it.
    std::string path = t.store->path();
    t.store.reset();
    for (auto _ : st) {
        // The store lives for one pass of the loop, so its destruction is timed along with its
        // opening and one read.
        PreferenceStore s(path);
        benchmark::DoNotOptimize(s.get_int("k0", 0));
    }
}
BENCHMARK(BM_Open)->Arg(20)->Arg(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    logsink::set_echo(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
