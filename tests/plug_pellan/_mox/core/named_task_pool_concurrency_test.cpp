/*
 * Runs the named task pool with real worker threads and checks what must hold under whatever
 * scheduling: counts and limits per name, one release per argument, and draining on free and on
 * realloc. Every task carries an Arg whose destructor bumps a shared counter, so that counter
 * tells how many arguments the pool has let go. The first test holds a worker at a known point
 * with two Gates; the others let free or alloc finish the work before they read the totals.
 */
#include "plug_pellan/_mox/core/named_task_pool.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace {

using mox::ThreadPool;

// The program creates its log on the main thread before any pool runs; so do
// the tests, or the log's lazy creation on a pool thread is reported as a race.
[[maybe_unused]] const bool kLogReady = (spdlog::default_logger_raw(), true);

// A one-shot signal between threads.
class Gate {
public:
    void open()
    {
        {
            // The flag changes under the mutex, so a waiter cannot read false and then miss the
            // notification before it sleeps.
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_);
        // The predicate covers both a spurious wakeup and an open() that came before this call, in
        // which case the wait returns at once.
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// An argument that counts its releases.
struct Arg {
    explicit Arg(std::atomic<int>& r) : released(&r) {}
    // Moving the owning unique_ptr does not run this, so the counter rises once per object however
    // often the pool hands it on.
    ~Arg() { released->fetch_add(1); }
    std::atomic<int>* released;
};

TEST(NamedTaskPoolConcurrency, CountsAndLimitWhileTasksQueueAndRun)
{
    ThreadPool pool;
    ASSERT_EQ(pool.alloc(1), 1);
    std::atomic<int> released{0};
    Gate started, release;

    ASSERT_TRUE(pool.setTask<Arg>(
        "solve",
        [&](Arg&) {
            started.open();
            release.wait();
        },
        std::make_unique<Arg>(released), 2));
    // From here the only worker sits inside the first task until release opens, so the next two
    // submissions can only queue and the counts below are exact.
    started.wait();
    ASSERT_TRUE(pool.setTask<Arg>("solve", [](Arg&) {}, std::make_unique<Arg>(released), 2));
    ASSERT_TRUE(pool.setTask<Arg>("other", [](Arg&) {}, std::make_unique<Arg>(released)));

    int queued = -1, running = -1;
    EXPECT_EQ(pool.taskCount("solve", &queued, &running), 2);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(pool.taskCount("", &queued, &running), 3);  // every name
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(pool.taskCount("absent", &queued, &running), 0);
    EXPECT_EQ(queued + running, 0);

    // The limit counts queued and running alike; the refused argument goes at once.
    EXPECT_FALSE(pool.setTask<Arg>("solve", [](Arg&) { ADD_FAILURE(); }, std::make_unique<Arg>(released), 2));
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(pool.setTask<Arg>("solve", [](Arg&) { ADD_FAILURE(); }, std::make_unique<Arg>(released), 1));
    EXPECT_EQ(released.load(), 2);

    release.open();
    pool.free();  // drains the queue
    // Three accepted arguments plus the two refused ones.
    EXPECT_EQ(released.load(), 5);
    EXPECT_EQ(pool.taskCount(nullptr), 0);
    EXPECT_EQ(pool.trackedNameCount(), 0u);
}

TEST(NamedTaskPoolConcurrency, EveryArgumentReleasedExactlyOnceUnderContention)
{
    ThreadPool pool;
    pool.alloc(4);
    constexpr int kSubmitters = 4;
    constexpr int kEach = 200;
    std::atomic<int> released{0}, ran{0}, threw{0}, refused{0}, maxSeen{0};
    std::atomic<int> inFlight{0};
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                const bool throws = (i % 7) == 0;
                // throws is captured by value because it dies with the loop iteration, while the
                // task may run later. The counters live in the test body and outlast free().
                auto task = [&, throws](Arg&) {
                    const int now = inFlight.fetch_add(1) + 1;
                    int seen = maxSeen.load();
                    // A failed exchange reloads seen, so the loop ends once the stored maximum is
                    // at least now.
                    while (now > seen && !maxSeen.compare_exchange_weak(seen, now)) {}
                    ran.fetch_add(1);
                    inFlight.fetch_sub(1);
                    if (throws) {
                        threw.fetch_add(1);
                        throw std::runtime_error("task failure");
                    }
                };
                const char* name = (s % 2 == 0) ? "even" : "odd";
                // Two submitters share each name, so they compete for its limit of 3 and some
                // submissions may be refused.
                if (!pool.setTask<Arg>(name, task, std::make_unique<Arg>(released), 3)) refused.fetch_add(1);
                int q = 0, r = 0;
                pool.taskCount(name, &q, &r);
                EXPECT_LE(q + r, 3);
                EXPECT_GE(q, 0);
                EXPECT_GE(r, 0);
            }
        });
    }
    for (std::thread& t : submitters) t.join();
    pool.free();
    EXPECT_EQ(ran.load() + refused.load(), kSubmitters * kEach);
    EXPECT_EQ(released.load(), kSubmitters * kEach);
    // The first submission under either name has i = 0, so it throws, and no earlier task can have
    // used up its limit.
    EXPECT_GT(threw.load(), 0);
    EXPECT_LE(maxSeen.load(), 4);
    EXPECT_EQ(pool.trackedNameCount(), 0u);
}

TEST(NamedTaskPoolConcurrency, ReallocFinishesTheOldPoolsTasksFirst)
{
    ThreadPool pool;
    ASSERT_EQ(pool.alloc(8), 8);
    std::atomic<int> done{0};
    std::atomic<int> released{0};
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(pool.setTask<Arg>(
            "x",
            [&](Arg&) {
                std::this_thread::yield();
                done.fetch_add(1);
            },
            std::make_unique<Arg>(released)));
    // No free() comes before this, so the totals below show that alloc itself waits for the 50
    // tasks.
    EXPECT_EQ(pool.alloc(3), 3);
    EXPECT_EQ(done.load(), 50);
    EXPECT_EQ(released.load(), 50);
    EXPECT_EQ(pool.threadCount(), 3);
    EXPECT_EQ(pool.taskCount(nullptr), 0);
    pool.free();
}

TEST(NamedTaskPoolConcurrency, TaskMaySubmitAnotherTask)
{
    ThreadPool pool;
    pool.alloc(2);
    std::atomic<int> released{0};
    std::atomic<bool> innerRan{false};
    ASSERT_TRUE(pool.setTask<Arg>(
        "outer",
        [&](Arg&) {
            pool.setTask<Arg>("inner", [&](Arg&) { innerRan = true; }, std::make_unique<Arg>(released));
        },
        std::make_unique<Arg>(released)));
    // The outer task may still be waiting when free() begins, so draining has to include work
    // submitted by a running task.
    pool.free();
    EXPECT_TRUE(innerRan.load());
    EXPECT_EQ(released.load(), 2);
}

}  // namespace
