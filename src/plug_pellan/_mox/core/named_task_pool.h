#pragma once
// A process-wide pool for fire-and-forget tasks that carry a name. Per name it
// counts the tasks queued and running, so a caller can cap how many of one kind
// are in flight and ask how busy a kind is. It runs on its own worker pool,
// apart from the session's fit pool.
//
// A task owns its argument: the pool releases it exactly once, whether the
// submission is refused, runs inline (no threads allocated), finishes or
// throws. Without threads a task runs at once on the calling thread.
//
// alloc() and free() must not overlap setTask() calls made from other
// threads; the program calls them only at plug-in start-up and shutdown.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "xcore/worker_pool.h"

namespace mox {

class ThreadPool {
public:
    struct TaskStats {
        int queued = 0;   // submitted, not yet started
        int running = 0;  // started, not yet finished
    };

    // Most threads the start-up allocates, and how many per processor.
    static constexpr int kStartupThreadsPerProcessor = 4;
    static constexpr int kStartupThreadLimit = 29;

    ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The one pool of the process: created on first use without threads,
    // never destroyed.
    static ThreadPool& instance();

    // Replaces the threads (finishing the old pool's tasks first) by n threads,
    // or the hardware concurrency when n <= 0; returns the new count.
    int alloc(int n);
    // Runs what is queued, joins the threads and forgets the counts; nothing
    // without threads.
    void free();

    // Start-up size: 4 threads per processor, at most 29.
    static int startupThreadCount(int processors);
    // Logs the processor and thread counts and allocates the start-up size.
    int allocForStartup(int processors);

    // Submits fn(*arg) under `name` (null counts as empty). False, with the
    // argument released at once, when fn is empty, arg is null, or
    // maxConcurrent > 0 and the name already has that many queued or running.
    // Without threads the task runs before this returns (true; counts untouched).
    // A task's exception is logged and dropped.
    template <class Arg, class Deleter = std::default_delete<Arg>>
    bool setTask(const char* name, std::type_identity_t<std::function<void(Arg&)>> fn,
                 std::unique_ptr<Arg, Deleter> arg, int maxConcurrent = 0);

    // Queued plus running for the name, or over every name when name is null or
    // empty; non-null pointers receive the two parts.
    int taskCount(const char* name, int* queued = nullptr, int* running = nullptr) const;
    int threadCount() const { return allocatedThreads_.load(std::memory_order_acquire); }
    // Names with an entry, i.e. something queued or running.
    std::size_t trackedNameCount() const;

private:
    // One submitted task; destroying it releases the argument.
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };
    template <class Arg, class Deleter>
    struct JobOf final : Job {
        JobOf(std::function<void(Arg&)> f, std::unique_ptr<Arg, Deleter> a) : fn(std::move(f)), arg(std::move(a)) {}
        void run() override { fn(*arg); }
        std::function<void(Arg&)> fn;
        std::unique_ptr<Arg, Deleter> arg;
    };

    bool submit(const char* name, std::unique_ptr<Job> job, int maxConcurrent);
    void runCounted(const std::string& name, std::unique_ptr<Job> job) noexcept;
    static void runGuarded(const std::string& name, Job& job) noexcept;
    // Erases the name's entry when nothing of it is queued or running; mutex_ held.
    void removeTaskEntryIfUnused(const std::string& name);

    // Guards the pointer only; submission and teardown happen outside it.
    mutable std::mutex poolMutex_;
    std::unique_ptr<xcore::WorkerPool> pool_;
    mutable std::mutex mutex_;  // guards tasks_
    std::unordered_map<std::string, TaskStats> tasks_;
    std::atomic<int> allocatedThreads_{0};
};

template <class Arg, class Deleter>
bool ThreadPool::setTask(const char* name, std::type_identity_t<std::function<void(Arg&)>> fn,
                         std::unique_ptr<Arg, Deleter> arg, int maxConcurrent)
{
    if (!fn || !arg) return false;  // `arg` is released on return
    return submit(name, std::make_unique<JobOf<Arg, Deleter>>(std::move(fn), std::move(arg)), maxConcurrent);
}

}  // namespace mox
