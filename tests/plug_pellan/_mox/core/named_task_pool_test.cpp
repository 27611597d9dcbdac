/*
 * Checks the parts of the pool's contract that need no contention: running inline without threads,
 * refusing a missing task or argument, and the thread counts that alloc and the startup sizing
 * give. Arguments are owned through a deleter that bumps a plain int, so a leak shows as a count
 * too low and a double release as one too high.
 */
#include "plug_pellan/_mox/core/named_task_pool.h"

#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

using mox::ThreadPool;

// Counts how often the pool releases an argument.
struct CountingDelete {
    int* released;
    void operator()(int* p) const
    {
        // unique_ptr does not call its deleter for a null pointer, which is why the null argument
        // in the refusal test leaves the count alone.
        ++*released;
        delete p;
    }
};
using Counted = std::unique_ptr<int, CountingDelete>;

Counted counted(int value, int& released)
{
    return Counted(new int(value), CountingDelete{&released});
}

TEST(NamedTaskPool, WithoutThreadsRunsInlineAndReleasesOnce)
{
    ThreadPool pool;
    ASSERT_EQ(pool.threadCount(), 0);
    int released = 0;
    int seen = 0;
    std::thread::id ranOn;
    EXPECT_TRUE(pool.setTask<int>(
        "selfModel",
        [&](int& v) {
            seen = v;
            ranOn = std::this_thread::get_id();
            EXPECT_EQ(released, 0);  // released only after the task
        },
        counted(7, released), 1));
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(released, 1);
    EXPECT_EQ(pool.taskCount(nullptr), 0);
    EXPECT_EQ(pool.trackedNameCount(), 0u);

    // A throwing task still releases its argument, once, and the caller goes on.
    EXPECT_TRUE(pool.setTask<int>("x", [](int&) { throw std::runtime_error("boom"); }, counted(1, released)));
    EXPECT_EQ(released, 2);
}

TEST(NamedTaskPool, RefusalsReleaseTheArgument)
{
    ThreadPool pool;
    int released = 0;
    EXPECT_FALSE(pool.setTask<int>("x", nullptr, counted(1, released)));
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(pool.setTask<int>("x", [](int&) {}, Counted(nullptr, CountingDelete{&released})));
    EXPECT_EQ(released, 1);  // nothing to release

    // The same refusal is repeated with a worker present, since inline running and queueing are
    // different situations for the pool.
    pool.alloc(1);
    EXPECT_FALSE(pool.setTask<int>("x", nullptr, counted(1, released)));
    EXPECT_EQ(released, 2);
    pool.free();
}

TEST(NamedTaskPool, StartupSizeIsFourPerProcessorAtMost29)
{
    // Seven processors give 7 * 4 = 28; eight would give 32 and are cut to 29. Zero and negative
    // counts are treated as one processor, giving 4.
    const struct {
        int processors, threads;
    } cases[] = {{1, 4}, {2, 8}, {7, 28}, {8, 29}, {64, 29}, {0, 4}, {-3, 4}};
    for (const auto& c : cases) EXPECT_EQ(ThreadPool::startupThreadCount(c.processors), c.threads) << c.processors;
}

TEST(NamedTaskPool, AllocSizesAndFree)
{
    ThreadPool pool;
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown; alloc(0) must then still
    // give one thread.
    EXPECT_EQ(pool.alloc(0), static_cast<int>(hw == 0 ? 1 : hw));
    EXPECT_EQ(pool.alloc(3), 3);
    EXPECT_EQ(pool.threadCount(), 3);
    // Each alloc replaces the previous size rather than adding to it: the pool goes from 3 threads
    // to 1 * 4.
    EXPECT_EQ(pool.allocForStartup(1), 4);
    pool.free();
    EXPECT_EQ(pool.threadCount(), 0);
    pool.free();  // twice is harmless

    // After free, tasks run inline again.
    bool ran = false;
    EXPECT_TRUE(pool.setTask<int>("x", [&](int&) { ran = true; }, std::make_unique<int>(0)));
    EXPECT_TRUE(ran);
}

TEST(NamedTaskPool, InstanceIsOneObject)
{
    EXPECT_EQ(&ThreadPool::instance(), &ThreadPool::instance());
}

}  // namespace
