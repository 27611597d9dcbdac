// Worker pool: one batch of independent decompositions on 1, 2, 4 and 8
// threads, and the cost of an empty task and of an empty batch.
// Goal: a speed-up of at least 0.7 x threads up to the core count.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "nr3/svd.h"
#include "xcore/worker_pool.h"
#include "support/bench_runner.h"

namespace {

// Measures how well a worker pool spreads 96 independent SVDs over its threads, next to a serial
// loop and to threads started for each batch, and what handing over empty work costs. The
// benchmarks share one set of random matrices that is built once and then only read, and each
// decomposition writes its own result slot, so no locking is needed. benchProgram builds the
// matrices, registers and runs the benchmarks, and printSummary turns the recorded wall times into
// speed-ups. The item count divides evenly by each thread count used, down to 12 per thread at 8.
constexpr int kItems = 96;
const unsigned kThreadCounts[] = {1, 2, 4, 8};

const std::vector<NRmatrix<double>>& inputs()
{
    // Built on the first call, and by the language only once even if several threads arrive
    // together.
    static const std::vector<NRmatrix<double>> all = [] {
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        std::vector<NRmatrix<double>> out;
        for (int k = 0; k < kItems; ++k) {
            NRmatrix<double> a(200, 30);
            for (int i = 0; i < 200; ++i)
                for (int j = 0; j < 30; ++j)
                    a[i][j] = dist(gen);
            out.push_back(std::move(a));
        }
        return out;
    }();
    return all;
}

void decomposeRange(std::size_t begin, std::size_t end, std::vector<double>& largest)
{
    for (std::size_t i = begin; i < end; ++i) {
        SVD svd(inputs()[i]);
        // Ranges given to different threads must not overlap; the vector already has its full
        // size, so no write moves it.
        largest[i] = svd.w[0];
    }
}

void serial(benchmark::State& state)
{
    std::vector<double> largest(kItems);
    for (auto _ : state) {
        decomposeRange(0, kItems, largest);
        benchmark::DoNotOptimize(largest.data());
    }
}

void batch(benchmark::State& state)
{
    // The pool is created before the loop, so starting its threads is not part of the time.
    xcore::WorkerPool pool(unsigned(state.range(0)));
    std::vector<double> largest(kItems);
    for (auto _ : state) {
        // The block captures largest by reference, so wait() must return before the vector is read
        // or destroyed.
        pool.submit_blocks(0, kItems, [&](std::size_t b, std::size_t e) { decomposeRange(b, e, largest); }).wait();
        benchmark::DoNotOptimize(largest.data());
    }
}

// The same split on threads started for the batch: what the machine allows.
void rawThreads(benchmark::State& state)
{
    const std::size_t threads = std::size_t(state.range(0));
    std::vector<double> largest(kItems);
    for (auto _ : state) {
        std::vector<std::thread> running;
        std::size_t begin = 0;
        for (std::size_t t = 0; t < threads; ++t) {
            // The first kItems % threads threads take one item more: with 5 threads that would be
            // 20, 19, 19, 19 and 19.
            const std::size_t end = begin + kItems / threads + (t < kItems % threads ? 1 : 0);
            // begin and end are captured by value, since begin moves on while the thread may not
            // have started yet.
            running.emplace_back([&largest, begin, end] { decomposeRange(begin, end, largest); });
            begin = end;
        }
        // Every thread must be joined before the vector of threads is destroyed, or the program
        // terminates.
        for (std::thread& t : running)
            t.join();
        benchmark::DoNotOptimize(largest.data());
    }
}

void emptyTask(benchmark::State& state)
{
    xcore::WorkerPool pool(unsigned(state.range(0)));
    // get() waits for each task before the next is submitted, so this is a full round trip, not
    // throughput.
    for (auto _ : state)
        pool.submit_task([] {}).get();
}

void emptyBatch(benchmark::State& state)
{
    xcore::WorkerPool pool(unsigned(state.range(0)));
    for (auto _ : state)
        pool.submit_blocks(0, pool.get_thread_count(), [](std::size_t, std::size_t) {}).wait();
}

// Reads the first field, the one-minute average; where the file does not exist or cannot be read
// the result is "unknown".
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return in ? one : "unknown";
}

std::string loadBefore;

void printSummary(const RecordingReporter& r)
{
    // hardware_concurrency may return 0 when the count is not known; that is treated as one core.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double one = r.micros("pool/batch/1/real_time");
    std::printf("\nWorker pool: %d decompositions of 200x30 in one batch; %u cores, load average %s before the runs\n",
                kItems, cores, loadBefore.c_str());
    std::printf("serial loop without a pool: %.1f us\n", r.micros("pool/serial/real_time"));
    const double rawOne = r.micros("pool/raw_threads/1/real_time");
    const benchtable::Table table({-8, 12, 10, 12, 9, 16});
    table.row({"threads", "batch us", "speed-up", "goal 0.7xT", "", "raw threads x"});
    bool met = true;
    for (const unsigned t : kThreadCounts) {
        const double us = r.micros("pool/batch/" + std::to_string(t) + "/real_time");
        // The speed-up is relative to the pool with one thread, not to the serial loop. With 4
        // threads the goal asks for at least 2.8.
        const double speedUp = one / us;
        // Thread counts above the core count are printed but do not affect the final verdict.
        const bool counts = t <= cores;
        const bool ok = speedUp >= 0.7 * t;
        if (counts)
            met = met && ok;
        const double raw = rawOne / r.micros("pool/raw_threads/" + std::to_string(t) + "/real_time");
        table.row({t, {us, "%.1f"}, {speedUp, "%.2f"}, {0.7 * t, "%.2f"}, counts ? (ok ? "met" : "NOT met") : "(> cores)",
                   {raw, "%.2f"}});
    }
    std::printf("empty task (submit + get):  1 thread %.2f us, 4 threads %.2f us\n",
                r.micros("pool/empty_task/1/real_time"), r.micros("pool/empty_task/4/real_time"));
    std::printf("empty batch (T blocks + wait): 4 threads %.2f us, 8 threads %.2f us\n",
                r.micros("pool/empty_batch/4/real_time"), r.micros("pool/empty_batch/8/real_time"));
    std::printf("Goal: speed-up at least 0.7 x threads up to %u cores: %s\n", cores, met ? "met" : "NOT met");
    std::printf("(raw threads x: the speed-up of the same split on freshly started threads, the machine's ceiling)\n");
}

} // namespace

int benchProgram(benchrun::Runner& runner)
{
    // Builds the matrices now, so that the first benchmark does not include their creation.
    inputs();
    // Wall time is used because the work runs on other threads, which the calling thread's CPU
    // time leaves out. It also adds the "/real_time" suffix that printSummary expects.
    benchmark::RegisterBenchmark("pool/serial", serial)->Unit(benchmark::kMicrosecond)->UseRealTime();
    auto* b = benchmark::RegisterBenchmark("pool/batch", batch)->Unit(benchmark::kMicrosecond)->UseRealTime();
    auto* raw = benchmark::RegisterBenchmark("pool/raw_threads", rawThreads)->Unit(benchmark::kMicrosecond)->UseRealTime();
    for (const unsigned t : kThreadCounts) {
        b->Arg(t);
        raw->Arg(t);
    }
    benchmark::RegisterBenchmark("pool/empty_task", emptyTask)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("pool/empty_batch", emptyBatch)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
    // Taken before the runs, which raise the load themselves.
    loadBefore = loadAverage();
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
