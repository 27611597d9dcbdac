/*
 * Exercises the worker pool under real concurrency: task results, block splitting, nested
 * submission, exceptions and shutdown. Scenarios that could hang run inside a watchdog, which
 * turns a deadlock into a failed test program. Gates and atomic flags hold tasks at known points,
 * so the checks do not depend on lucky scheduling. Objects that tasks capture by reference must
 * outlive those tasks, which is why scenarios wait on futures or batches before leaving scope.
 */
#include "xcore/worker_pool.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using xcore::WorkerPool;

// A hang is a failure: the scenario runs on its own thread, and a scenario
// that has not finished in time ends the test program.
template <class F>
void withinTimeout(F&& scenario)
{
    auto done = std::async(std::launch::async, std::forward<F>(scenario));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "worker pool scenario did not finish: deadlock\n");
        std::fflush(stderr);
        // Returning or throwing here would hang as well, because the destructor of a future from
        // std::async waits for its thread. _Exit ends the process without running destructors.
        std::_Exit(1);
    }
    // Rethrows whatever the scenario threw, so the exception reaches the test instead of being
    // lost on the other thread.
    done.get();
}

// Opened once by one thread; waiters block until then.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        // The predicate covers a gate opened before the wait began, as well as spurious wakeups.
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(WorkerPoolConcurrency, ThousandsOfTaskResultsComeBack)
{
    withinTimeout([] {
        WorkerPool pool(4);
        EXPECT_EQ(pool.get_thread_count(), 4u);
        std::vector<std::future<long>> results;
        for (long i = 0; i < 5000; ++i)
            results.push_back(pool.submit_task([i] { return i * i; }));
        for (long i = 0; i < 5000; ++i)
            ASSERT_EQ(results[size_t(i)].get(), i * i);
        std::future<void> nothing = pool.submit_task([] {});
        nothing.get();
    });
}

TEST(WorkerPoolConcurrency, ZeroThreadsMeansHardwareConcurrency)
{
    WorkerPool pool(0);
    // hardware_concurrency may return 0 when the count is unknown, and the pool must still have
    // one thread.
    EXPECT_EQ(pool.get_thread_count(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(WorkerPoolConcurrency, BlocksAreContiguousBalancedAndLargerFirst)
{
    // One split of the range [first, last). A blockCount of 0 leaves the choice to the pool, which
    // makes one block per thread but no more than there are elements. The remainder goes to the
    // leading blocks: 10 elements on 4 threads give 2 each with 2 left over, hence sizes 3, 3, 2,
    // 2. An explicit count may exceed the threads, and an empty range gives no blocks.
    struct Case {
        std::size_t first;
        std::size_t last;
        unsigned threads;
        std::size_t blockCount;
        std::vector<std::pair<std::size_t, std::size_t>> blocks;
    };
    const std::vector<Case> cases = {
        {0, 10, 4, 0, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {0, 2, 4, 0, {{0, 1}, {1, 2}}},
        {5, 12, 2, 0, {{5, 9}, {9, 12}}},
        {0, 10, 2, 3, {{0, 4}, {4, 7}, {7, 10}}},
        {3, 3, 4, 0, {}},
    };
    withinTimeout([&] {
        for (const Case& c : cases) {
            WorkerPool pool(c.threads);
            std::mutex mutex;
            // Blocks may finish in any order; the set sorts them by start so they can be compared
            // with the expected list.
            std::set<std::pair<std::size_t, std::size_t>> seen;
            WorkerPool::Batch batch = pool.submit_blocks(
                c.first, c.last,
                [&](std::size_t begin, std::size_t end) {
                    std::lock_guard lock(mutex);
                    seen.insert({begin, end});
                },
                c.blockCount);
            batch.wait();
            EXPECT_EQ(batch.blockCount(), c.blocks.size());
            EXPECT_EQ(std::vector(seen.begin(), seen.end()), c.blocks) << c.first << ".." << c.last;
        }
    });
}

TEST(WorkerPoolConcurrency, BatchWaitIgnoresUnrelatedTasks)
{
    withinTimeout([] {
        WorkerPool pool(2);
        Gate gate;
        std::atomic<bool> unrelatedStarted{false};
        std::future<void> unrelated = pool.submit_task([&] {
            unrelatedStarted = true;
            gate.wait();
        });
        // Ensures the unrelated task really occupies one of the two threads before the batch is
        // submitted, leaving one thread for all four blocks.
        while (!unrelatedStarted)
            std::this_thread::yield();
        std::vector<int> filled(100, 0);
        WorkerPool::Batch batch =
            pool.submit_blocks(0, 100, [&](std::size_t b, std::size_t e) {
                // Blocks cover disjoint indices, so these writes need no lock.
                for (std::size_t i = b; i < e; ++i)
                    filled[i] = int(i);
            }, 4);
        batch.wait();  // would deadlock if it waited for the pool to be idle
        EXPECT_TRUE(batch.ready());
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(filled[size_t(i)], i);
        // A zero timeout only polls: the unrelated task is still held at the gate although the
        // batch is complete.
        EXPECT_EQ(unrelated.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        gate.open();
        // The gate is destroyed before the pool, so the task using it must have finished by then.
        unrelated.get();
    });
}

TEST(WorkerPoolConcurrency, NestedSubmissionOnOneThreadCompletes)
{
    withinTimeout([] {
        WorkerPool pool(1);
        std::future<int> outer = pool.submit_task([&pool] {
            EXPECT_TRUE(pool.isPoolThread());
            EXPECT_EQ(WorkerPool::threadIndex(), 0u);
            // This task holds the only thread, so the inner work must be able to run on that same
            // thread; merely queueing it would block here forever.
            int sum = pool.submit_task([] { return 40; }).get();
            std::atomic<int> blocks{0};
            WorkerPool::Batch inner = pool.submit_blocks(0, 8, [&](std::size_t b, std::size_t e) {
                blocks += int(e - b);
            });
            inner.wait();
            // 40 from the inner task plus 8 elements counted by the blocks, minus 6, gives 42.
            return sum + blocks.load() - 6;
        });
        EXPECT_EQ(outer.get(), 42);
        EXPECT_FALSE(pool.isPoolThread());
    });
}

TEST(WorkerPoolConcurrency, ThreadIndexNamesEachPoolThread)
{
    withinTimeout([] {
        WorkerPool pool(3);
        // A thread outside the pool also gets index 0, the same as the first worker, so the index
        // alone does not identify a pool thread.
        EXPECT_EQ(WorkerPool::threadIndex(), 0u);
        Gate gate;
        std::atomic<int> arrived{0};
        std::vector<std::future<std::size_t>> indices;
        // Three tasks that wait for each other occupy all three threads at once.
        for (int i = 0; i < 3; ++i)
            indices.push_back(pool.submit_task([&] {
                // The atomic increment gives the value 3 to exactly one task, so the gate is
                // opened once.
                if (++arrived == 3)
                    gate.open();
                gate.wait();
                return WorkerPool::threadIndex();
            }));
        std::set<std::size_t> seen;
        for (auto& f : indices)
            seen.insert(f.get());
        EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 2}));
        WorkerPool other(1);
        // Membership is tied to a particular pool: a worker of another pool does not count.
        EXPECT_FALSE(other.submit_task([&pool] { return pool.isPoolThread(); }).get());
    });
}

TEST(WorkerPoolConcurrency, ExceptionsReachTheCaller)
{
    withinTimeout([] {
        WorkerPool pool(3);
        std::future<int> failing = pool.submit_task([]() -> int { throw std::runtime_error("task failed"); });
        EXPECT_THROW(failing.get(), std::runtime_error);

        std::atomic<int> ran{0};
        // Six elements on three threads give blocks starting at 0, 2 and 4, of which the last two
        // throw different types. The exception from the block starting at 2 must win, even if the
        // other is thrown earlier in time.
        WorkerPool::Batch batch = pool.submit_blocks(0, 6, [&](std::size_t b, std::size_t) {
            ++ran;
            if (b == 2)
                throw std::out_of_range("second block");
            if (b == 4)
                throw std::logic_error("third block");
        });
        try {
            batch.wait();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range&) {
            // the first block in range order that threw
        }
        // A throwing block does not cancel the others, and wait reports the error only after all
        // three have run.
        EXPECT_EQ(ran.load(), 3);

        // Inline on a pool thread, the same holds.
        std::future<bool> nested = pool.submit_task([&pool] {
            try {
                pool.submit_blocks(0, 2, [](std::size_t, std::size_t) { throw 7; }).wait();
            } catch (int) {
                return true;
            }
            return false;
        });
        EXPECT_TRUE(nested.get());
    });
}

TEST(WorkerPoolConcurrency, DestructionRunsEveryQueuedTask)
{
    withinTimeout([] {
        std::atomic<int> ran{0};
        std::atomic<bool> release{false};
        std::thread opener;
        {
            WorkerPool pool(1);
            std::vector<std::future<void>> dropped;
            // Discarding the returned future must not block, unlike one from std::async: this task
            // spins until release is set, which happens further down.
            pool.submit_task([&] {
                while (!release)
                    std::this_thread::yield();
            });
            for (int i = 0; i < 200; ++i)
                pool.submit_task([&] { ++ran; });
            EXPECT_LT(ran.load(), 200);  // held back behind the first task
            // Releases the worker from another thread after a delay, so that this thread can enter
            // the pool's destructor while the queue is still full.
            opener = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                release = true;
            });
        }
        // The destructor has returned by now, so all 200 queued tasks must have run, not just the
        // one in progress.
        EXPECT_EQ(ran.load(), 200);
        opener.join();
    });
}

TEST(WorkerPoolConcurrency, ManyCallersShareOnePool)
{
    withinTimeout([] {
        WorkerPool pool(4);
        std::vector<std::thread> callers;
        std::atomic<long> total{0};
        for (int c = 0; c < 4; ++c)
            callers.emplace_back([&] {
                for (int round = 0; round < 50; ++round) {
                    // Each wait covers its own batch while three other callers keep the same queue
                    // busy.
                    pool.submit_blocks(0, 1000, [&](std::size_t b, std::size_t e) {
                        long s = 0;
                        for (std::size_t i = b; i < e; ++i)
                            s += long(i);
                        // Summing locally first means one atomic addition per block instead of one
                        // per element.
                        total += s;
                    }).wait();
                }
            });
        for (std::thread& t : callers)
            t.join();
        // The numbers 0 to 999 sum to 499500; 4 callers times 50 rounds make 99900000, which fits
        // even a 32-bit long.
        EXPECT_EQ(total.load(), 4L * 50L * (999L * 1000L / 2));
    });
}

} // namespace
