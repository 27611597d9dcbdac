/*
 * Runs the same small decay problem through computeVaridomeParallel with and without a worker pool
 * and checks that threading changes neither the saved bytes nor the promised callback order. The
 * serial run, with a null pool, supplies the expected bytes. A Collector plugged into the run
 * context sees trace events on whichever thread emits them, and its hook lets a test block or
 * throw inside a chosen task. The context holds a callback that points back at the collector or
 * open log, so either must outlive the run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "decay_run_fixture.h"
#include "fitting/varidome/varidome_diagnostics.h"
#include "xcore/worker_pool.h"

namespace fitting {
namespace {

// Comparing serialised bytes covers every field that saveBinary writes and compares doubles bit
// for bit, so even a last-digit difference between two runs shows up.
std::vector<char> bytesOf(const VaridomeResults& r)
{
    std::vector<char> out;
    xcore::MemSink sink(out);
    r.saveBinary(sink);
    return out;
}

// Every parameter of the model; small limits keep the runs short.
VaridomeConfig settingsFor(const kinetics::System& model, int experiments, int maxTrials)
{
    VaridomeConfig s;
    // The order matters to the tests: index 0 is the rate constant and experiment e's amplitude is
    // at index e + 1. Two experiments give three names and so three pairs.
    s.paramNames = {"k+1"};
    for (int e = 0; e < experiments; ++e) s.paramNames.push_back(vdtest::a0Name(model, e));
    s.gridSteps = 3;
    s.rules.maxTrials = maxTrials;
    s.lowerBoundDetail = true;
    return s;
}

// Thread-safe record collector.
struct Collector {
    std::mutex mutex;
    std::vector<std::string> events;
    // Set this before the run starts. It is called on worker threads without the mutex held, so
    // the hook must do its own locking.
    std::function<void(const std::string&)> onEvent;

    FitRunContext::TraceCallback callback()
    {
        return [this](const std::string& id, const std::string& event, const FitRunContext::TraceFields& f) {
            // The hook runs before the lock is taken, so a hook that blocks does not stop other
            // threads from recording. If it throws, the event is never stored. The record must
            // carry at least one field, since front() is read from it.
            if (onEvent) onEvent(event + ":" + f.front().second);
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(id + "/" + event + ":" + f.front().second);
        };
    }
};

TEST(VaridomeRunConcurrency, SavedBytesDoNotDependOnThePool)
{
    // Three parameters: three grids, each free to start while a boundary runs.
    auto m = vdtest::decayModel(2, 1e-6);
    const VaridomeConfig settings = settingsFor(m->model, 2, 5);
    const FitConfig config = vdtest::decayConfig();

    const VaridomeResults serial = computeVaridomeParallel(m->model, config, settings, nullptr, {}, {}, {}, {}, {}, {});
    ASSERT_EQ(serial.status, 4);
    ASSERT_EQ(serial.grids.size(), 3u);
    // Without at least one detail line in the reference, equal bytes would prove nothing about
    // that part of the results.
    bool anyDetail = false;
    for (const auto& g : serial.grids) anyDetail |= !g.param1Detail.empty();
    EXPECT_TRUE(anyDetail);
    const std::vector<char> expected = bytesOf(serial);

    // The counts run from a single worker, through fewer workers than the three boundaries and
    // exactly as many, to more than there are tasks of one kind.
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        xcore::WorkerPool pool(threads);
        Collector trace;
        FitRunContext ctx;
        ctx.traceCallback = trace.callback();
        // Callback order: every boundary, then the grids in their saved order.
        std::vector<std::string> calls;
        // Both callbacks append to calls without a lock, so the test relies on the driver invoking
        // them one at a time.
        const VaridomeResults pooled = computeVaridomeParallel(
            m->model, config, settings, &pool,
            [&](const std::string& name, const BoundaryResults&) { calls.push_back(name); },
            [&](GridResults g) { calls.push_back(g.param1 + "|" + g.param2); }, {}, ctx, {}, {});
        EXPECT_EQ(bytesOf(pooled), expected) << threads << " threads";
        // Three boundaries plus the three pairs of three parameters. This has to stop the test on
        // failure because the iterators below step past the first three entries.
        ASSERT_EQ(calls.size(), 6u) << threads << " threads";
        // Boundaries may finish in any order, so they are compared as a set; the grids after them
        // are compared as a sequence.
        EXPECT_EQ(std::set<std::string>(calls.begin(), calls.begin() + 3),
                  std::set<std::string>(settings.paramNames.begin(), settings.paramNames.end()));
        const std::vector<std::string>& n = settings.paramNames;
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
                  (std::vector<std::string>{n[0] + "|" + n[1], n[0] + "|" + n[2], n[1] + "|" + n[2]}));
        EXPECT_FALSE(trace.events.empty());
    }
}

TEST(VaridomeRunConcurrency, AGridStartsWhileAnUnrelatedBoundaryRuns)
{
    auto m = vdtest::decayModel(2, 1e-6);
    VaridomeConfig settings = settingsFor(m->model, 2, 3);
    settings.lowerBoundDetail = false;
    const std::string last = settings.paramNames[2];
    const std::vector<char> expected =
        bytesOf(computeVaridomeParallel(m->model, vdtest::decayConfig(), settings, nullptr, {}, {}, {}, {}, {}, {}));

    // The last parameter's boundary holds its thread until the grid of the
    // first two has started; waiting for every boundary first would stall it.
    std::mutex mutex;
    std::condition_variable started;
    bool gridStarted = false;
    bool heldUntilGrid = false;
    Collector trace;
    trace.onEvent = [&](const std::string& e) {
        // Grid and boundary events arrive on different threads, and this lock guards the two flags
        // they share.
        std::unique_lock lock(mutex);
        if (e.rfind("GRID_SETUP:", 0) == 0) {
            gridStarted = true;
            started.notify_all();
        } else if (e == "BOUNDARY_SETUP:" + last) {
            // Waiting releases the mutex, which lets the grid's thread enter and set the flag; the
            // predicate also covers a grid that started earlier. After 30 seconds the wait gives
            // up and returns false, so a driver that holds grids back fails the test instead of
            // hanging it.
            heldUntilGrid = started.wait_for(lock, std::chrono::seconds(30), [&] { return gridStarted; });
        }
    };
    FitRunContext ctx;
    ctx.traceCallback = trace.callback();
    // One worker is tied up by the held boundary, which leaves two for the first two boundaries
    // and then their grid.
    xcore::WorkerPool pool(3);
    const VaridomeResults r =
        computeVaridomeParallel(m->model, vdtest::decayConfig(), settings, &pool, {}, {}, {}, ctx, {}, {});
    EXPECT_TRUE(heldUntilGrid);
    EXPECT_EQ(bytesOf(r), expected);
}

TEST(VaridomeRunConcurrency, ParityWriterTakesRecordsFromEveryThread)
{
    auto m = vdtest::decayModel(2, 1e-6);
    VaridomeConfig settings = settingsFor(m->model, 2, 2);
    // With grids off the run ends at status 3 instead of 4, and the log holds boundary records
    // alone.
    settings.computeGrids = false;
    const std::string path = ::testing::TempDir() + "varidome_parity_test.log";
    std::FILE* file = parity::openFile(path);
    ASSERT_NE(file, nullptr);
    xcore::WorkerPool pool(4);
    FitRunContext ctx;
    ctx.traceCallback = parity::lineWriter(file);
    const VaridomeResults r =
        computeVaridomeParallel(m->model, vdtest::decayConfig(), settings, &pool, {}, {}, {}, ctx, {}, {});
    // Closing flushes the buffered lines before the file is read back. The callback still holds
    // this handle, so the close must come after the run has returned.
    std::fclose(file);
    EXPECT_EQ(r.status, 3);
    // Every line whole: an id, an event, then key=value fields.
    std::FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char line[4096];
    int summaries = 0, lines = 0;
    // A record longer than the buffer would come back in pieces and fail the prefix or newline
    // check.
    while (std::fgets(line, sizeof line, in) != nullptr) {
        ++lines;
        const std::string s(line);
        EXPECT_TRUE(s.rfind("B0 ", 0) == 0 || s.rfind("B1 ", 0) == 0 || s.rfind("B2 ", 0) == 0) << s;
        EXPECT_EQ(s.back(), '\n');
        // The comparison adds 1 or 0, and the total must come to one summary for each of the three
        // boundaries.
        summaries += s.find(" BOUNDARY_SUMMARY param=") != std::string::npos;
    }
    std::fclose(in);
    std::remove(path.c_str());
    EXPECT_EQ(summaries, 3);
    EXPECT_GT(lines, 10);
}

TEST(VaridomeRunConcurrency, AThrowingTaskLeavesAfterItsPhase)
{
    auto m = vdtest::decayModel(2, 1e-6);
    VaridomeConfig settings = settingsFor(m->model, 2, 2);
    settings.lowerBoundDetail = false;
    const std::string victim = settings.paramNames[0];
    // The first pass throws from a boundary task, the second from grid tasks.
    for (bool grids : {false, true}) {
        xcore::WorkerPool pool(2);
        Collector trace;
        // Atomic because the hook increments it from several workers without a lock.
        std::atomic<int> finishedBoundaries{0};
        trace.onEvent = [&](const std::string& e) {
            if (!grids && e == "BOUNDARY_SETUP:" + victim) throw std::runtime_error("task failed");
            // The first parameter leads two of the three pairs, 0|1 and 0|2, so two grids throw
            // and only the pair 1|2, recorded as G2, runs through.
            if (grids && e == "GRID_SETUP:" + victim) throw std::runtime_error("grid failed");
            if (e.rfind("BOUNDARY_SUMMARY:", 0) == 0) ++finishedBoundaries;
        };
        FitRunContext ctx;
        ctx.traceCallback = trace.callback();
        EXPECT_THROW(computeVaridomeParallel(m->model, vdtest::decayConfig(), settings, &pool, {}, {}, {}, ctx, {}, {}),
                     std::runtime_error);
        std::lock_guard<std::mutex> lock(trace.mutex);
        if (!grids) {
            // The other two boundaries ran to their end before the driver left.
            EXPECT_EQ(finishedBoundaries.load(), 2);
        } else {
            // Three grids, each started; the one that did not throw wrote all its cells.
            int cells = 0;
            // Stored events begin with the task id, so the prefix picks out one grid. With
            // gridSteps at 3 it has 3 x 3 = 9 cells.
            for (const auto& e : trace.events) cells += e.rfind("G2/GRID_CELL:", 0) == 0;
            EXPECT_EQ(cells, 9);
        }
    }
}

}  // namespace
}  // namespace fitting
