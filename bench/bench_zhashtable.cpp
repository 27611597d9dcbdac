// ZHashTable against std::unordered_map<std::string, ...> on the same text
// keys: 1e6 puts then 1e6 gets, int and double values, gets in insertion or
// shuffled order, from 64 slots or pre-sized; then pack and sized unpack of
// 1e5 entries. Goal: put and get within 2x of std::unordered_map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "oxulib/table/zhashtable.h"
#include "support/bench_runner.h"

namespace {

// Puts and gets the same million text keys in both tables, timing the two loops separately with
// its own clock, and then times packing and unpacking of a smaller table. Keys, shuffled order and
// the table to pack are each built once, on first use, and then shared. The put and get benchmarks
// store their nanoseconds per operation in results under names made by configName; printSummary
// looks them up by the same names, so it has to come after the run.
constexpr int kKeys = 1000000;
constexpr int kPackEntries = 100000;

// Text keys of 8 to 24 characters, all distinct.
const std::vector<std::string>& keys() {
    // The fixed seed gives the same keys in every run. Each key starts with its index and an
    // underscore, so keys 12 and 123 already differ within "12_" and "123_", whatever the random
    // padding is.
    static const std::vector<std::string> k = [] {
        std::mt19937 rng(42);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        std::vector<std::string> out;
        out.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            std::string s = std::to_string(i) + "_";  // keeps them distinct
            // Gives 8 to 24, as the remainder is 0 to 16. The sizeof below is reduced by one to
            // leave out the terminating zero, which inside a key would cut it short in c_str().
            const std::size_t len = 8 + rng() % 17;
            while (s.size() < len) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
            // The longest prefix, "999999_", has 7 characters and len is at least 8, so padding
            // has brought s to exactly len and the whole string is kept.
            out.push_back(s.substr(0, std::max<std::size_t>(len, s.size())));
        }
        return out;
    }();
    return k;
}

// A permutation of all key indices: shuffled gets read each key exactly once, as sequential ones
// do, and only the order differs.
const std::vector<int>& shuffledOrder() {
    static const std::vector<int> order = [] {
        std::vector<int> o(kKeys);
        for (int i = 0; i < kKeys; ++i) o[i] = i;
        std::shuffle(o.begin(), o.end(), std::mt19937(7));
        return o;
    }();
    return order;
}

// ns per operation of the last run of each configuration, for the summary.
std::map<std::string, double> results;

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The values 0 and 1 of these three enums are also the benchmark arguments: configs passes plain
// numbers and the benchmarks cast them back, so reordering the enumerators would swap
// configurations.
enum Value { Int, Double };
enum Order { Sequential, Shuffled };
enum Sizing { From64, Presized };

// Gives names such as "int/shuffled/from64", used both to store and to look up results.
std::string configName(Value v, Order o, Sizing s) {
    return std::string(v == Int ? "int" : "double") + "/" + (o == Sequential ? "sequential" : "shuffled") + "/" +
           (s == From64 ? "from64" : "presized");
}

// Both times are sums over all iterations, hence the division by iterations times keys: 1e8 ns
// over 2 iterations is 50 ns per operation. A repeated configuration overwrites its earlier entry.
void report(benchmark::State& state, const std::string& name, double putNs, double getNs) {
    const double ops = static_cast<double>(state.iterations()) * kKeys;
    state.counters["put_ns"] = putNs / ops;
    state.counters["get_ns"] = getNs / ops;
    results[name + "/put"] = putNs / ops;
    results[name + "/get"] = getNs / ops;
}

void BM_ZHashTable(benchmark::State& state) {
    const auto v = static_cast<Value>(state.range(0));
    const auto o = static_cast<Order>(state.range(1));
    const auto s = static_cast<Sizing>(state.range(2));
    const auto& k = keys();
    const auto& order = shuffledOrder();
    double putNs = 0, getNs = 0;
    for (auto _ : state) {
        // 2^21 slots hold 1e6 entries without growing (growth at half the slots).
        auto* t = new ZHashTable(s == Presized ? 1 << 21 : 64);
        // The clock starts after construction and is read again before the delete, so putNs and
        // getNs hold only the two loops. Pausing the timer further down keeps the delete out of
        // the framework's own time as well.
        auto start = Clock::now();
        if (v == Int) {
            for (int i = 0; i < kKeys; ++i) t->putI(k[i].c_str(), i);
        } else {
            for (int i = 0; i < kKeys; ++i) t->putD(k[i].c_str(), i * 0.5);
        }
        putNs += nsSince(start);
        start = Clock::now();
        // A double holds the sum of the int values, 499999500000, exactly, while a 32-bit int
        // would overflow. Handing it to DoNotOptimize keeps the gets from being removed as unused.
        double sum = 0;
        for (int j = 0; j < kKeys; ++j) {
            const int i = o == Sequential ? j : order[j];
            sum += v == Int ? t->getI(k[i].c_str()) : t->getD(k[i].c_str());
        }
        getNs += nsSince(start);
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        delete t;
        state.ResumeTiming();
    }
    report(state, "ZHashTable/" + configName(v, o, s), putNs, getNs);
}

template <typename T>
void runUnorderedMap(benchmark::State& state, Value v, Order o, Sizing s) {
    const auto& k = keys();
    const auto& order = shuffledOrder();
    double putNs = 0, getNs = 0;
    for (auto _ : state) {
        auto* m = new std::unordered_map<std::string, T>();
        // Reserves for a number of elements, not slots, so the fill causes no rehash. Without it
        // the map starts at the library's default bucket count, not at 64.
        if (s == Presized) m->reserve(kKeys);
        auto start = Clock::now();
        for (int i = 0; i < kKeys; ++i) (*m)[k[i]] = static_cast<T>(v == Int ? i : i * 0.5);
        putNs += nsSince(start);
        start = Clock::now();
        double sum = 0;
        for (int j = 0; j < kKeys; ++j) {
            const int i = o == Sequential ? j : order[j];
            // Unlike operator[], find inserts nothing for an absent key, so the get loop leaves
            // the map unchanged.
            auto it = m->find(k[i]);
            sum += it != m->end() ? it->second : 0;
        }
        getNs += nsSince(start);
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    report(state, "unordered_map/" + configName(v, o, s), putNs, getNs);
}

void BM_UnorderedMap(benchmark::State& state) {
    const auto v = static_cast<Value>(state.range(0));
    const auto o = static_cast<Order>(state.range(1));
    const auto s = static_cast<Sizing>(state.range(2));
    // Turns the run-time value kind into the map's element type; v is still passed on because it
    // selects the stored values and the result name.
    if (v == Int) runUnorderedMap<int>(state, v, o, s);
    else runUnorderedMap<double>(state, v, o, s);
}

// Registers all eight combinations. The iteration count is fixed at 2 because a single iteration
// already makes a million puts and a million gets.
void configs(benchmark::internal::Benchmark* b) {
    for (int v = 0; v < 2; ++v)
        for (int o = 0; o < 2; ++o)
            for (int s = 0; s < 2; ++s) b->Args({v, o, s});
    b->ArgNames({"double", "shuffled", "presized"})->Iterations(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ZHashTable)->Apply(configs);
BENCHMARK(BM_UnorderedMap)->Apply(configs);

// Half the entries are ints and half are strings that repeat their own key. The table is kept for
// the whole process, so both pack benchmarks work on the same contents.
ZHashTable& packSource() {
    static ZHashTable* t = [] {
        auto* table = new ZHashTable(64);
        const auto& k = keys();
        for (int i = 0; i < kPackEntries; ++i) {
            if (i % 2 == 0) table->putI(k[i].c_str(), i);
            else table->putS(k[i].c_str(), k[i].c_str());
        }
        return table;
    }();
    return *t;
}

void BM_Pack(benchmark::State& state) {
    ZHashTable& t = packSource();
    unsigned int size = 0;
    for (auto _ : state) {
        // Each call returns a new block that the caller has to release with free, so the release
        // is part of the measured time.
        char* block = zHashTablePack(t, &size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    results["pack/MBps"] = static_cast<double>(size) * 1e-6;
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
    unsigned int size = 0;
    char* block = zHashTablePack(packSource(), &size);
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass unpacks into a new, empty table, so no entries from the previous pass are
        // present. Building and deleting it happen while the timer is paused.
        auto* t = new ZHashTable(64);
        state.ResumeTiming();
        benchmark::DoNotOptimize(zHashTableUnpack(block, size, *t));
        state.PauseTiming();
        delete t;
        state.ResumeTiming();
    }
    std::free(block);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

void printSummary() {
    std::printf("\nZHashTable against std::unordered_map (ns per operation; goal: ratio <= 2.0)\n");
    const benchtable::Table table({-34, 10, 10, 8, 10, 10, 8});
    table.row({"configuration", "put", "map put", "ratio", "get", "map get", "ratio"});
    for (int v = 0; v < 2; ++v)
        for (int o = 0; o < 2; ++o)
            for (int s = 0; s < 2; ++s) {
                const std::string name = configName(static_cast<Value>(v), static_cast<Order>(o), static_cast<Sizing>(s));
                const double zp = results["ZHashTable/" + name + "/put"];
                const double mp = results["unordered_map/" + name + "/put"];
                const double zg = results["ZHashTable/" + name + "/get"];
                const double mg = results["unordered_map/" + name + "/get"];
                // Looking up a configuration that did not run yields 0, and the map's times are
                // the divisors below, so such a row is left out.
                if (mp == 0 || mg == 0) continue;
                // An exclamation mark flags a ratio above the goal: 90 ns against 40 ns prints
                // "2.25!". The space printed otherwise keeps the digits aligned.
                table.row({name, {zp, "%.1f"}, {mp, "%.1f"}, benchtable::format("%.2f%s", zp / mp, zp / mp <= 2.0 ? " " : "!"),
                           {zg, "%.1f"}, {mg, "%.1f"}, benchtable::format("%.2f%s", zg / mg, zg / mg <= 2.0 ? " " : "!")});
            }
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    // One untimed fill of each kind first, so that neither pays for the
    // process's first page faults and allocator growth.
    {
        // Also builds the shared keys before any benchmark starts. Both warm-up tables are
        // destroyed at the end of this block, before the run.
        const auto& k = keys();
        ZHashTable warmTable(64);
        std::unordered_map<std::string, int> warmMap;
        for (int i = 0; i < kKeys; ++i) {
            warmTable.putI(k[i].c_str(), i);
            warmMap[k[i]] = i;
        }
    }
    runner.run();
    printSummary();
    return 0;
}
