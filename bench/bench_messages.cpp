// Message queue throughput: producer threads queue messages (as text or as
// tables) while the main thread dispatches them. Goal: 8 producers together
// at least match one (no collapse on the queue's lock).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "support/bench_runner.h"

namespace {

// Each benchmark iteration starts the producer threads, then dispatches on the calling thread
// until the registered handler has counted as many messages as were queued. The resulting rate is
// stored under a key such as text/8, and the summary looks these keys up once the runner has
// finished.
constexpr int kMessages = 200000;  // per run, split among the producers

std::atomic<int> received{0};
void count(ZHashTable*) { received.fetch_add(1, std::memory_order_relaxed); }
// The name must match the type in both queued forms, or received stays below total and the
// dispatch loop in BM_Queue does not end.
ZMsgRegister registerCount("BenchMsg", count);

std::map<std::string, double> rates;  // messages per second by configuration

void BM_Queue(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const bool tables = state.range(1) != 0;
    const int each = kMessages / producers;
    // The division drops a remainder, so the loop waits for what is really queued: 8 producers
    // send 25000 each, 200000 in all, while 3 would send 199998.
    const int total = each * producers;
    double seconds = 0;
    for (auto _ : state) {
        // Reset before any producer starts, or the previous iteration's count would end the wait
        // at once.
        received.store(0);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([p, each, tables] {
                for (int n = 0; n < each; ++n) {
                    if (tables) {
                        auto* msg = new ZHashTable(64);
                        msg->putS("type", "BenchMsg");
                        msg->putI("p", p);
                        msg->putI("n", n);
                        zMsgQueue(msg);
                    } else {
                        zMsgQueue("type=BenchMsg p=%d n=%d", p, n);
                    }
                }
            });
        }
        while (received.load(std::memory_order_relaxed) < total) zMsgDispatch(1.0);
        for (auto& t : threads) t.join();
        // The time includes starting and joining the threads.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // seconds sums all iterations, so the count is scaled to match: 3 iterations give 600000
    // messages.
    const double rate = static_cast<double>(total) * static_cast<double>(state.iterations()) / seconds;
    state.counters["msgs_per_s"] = rate;
    rates[std::string(tables ? "table" : "text") + "/" + std::to_string(producers)] = rate;
}
BENCHMARK(BM_Queue)
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->ArgNames({"producers", "table"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void printSummary() {
    std::printf("\nMessages per second while the main thread dispatches (goal: 8 producers / 1 producer >= 1.0)\n");
    const benchtable::Table table({-8, 14, 14, 8});
    table.row({"form", "1 producer", "8 producers", "ratio"});
    for (const char* form : {"text", "table"}) {
        const double one = rates[std::string(form) + "/1"];
        const double eight = rates[std::string(form) + "/8"];
        // A configuration that did not run reads as 0 from the map; skipping it avoids dividing by
        // zero.
        if (one == 0) continue;
        table.row({form, {one, "%.0f"}, {eight, "%.0f"}, {eight / one, "%.2f"}}, eight / one >= 1.0 ? "" : " !");
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    runner.run();
    printSummary();
    return 0;
}
