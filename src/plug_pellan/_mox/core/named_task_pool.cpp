/*
 * Runs named tasks on a pool of worker threads, or on the calling thread while there are none, and
 * keeps counts of those handed to the threads. submit() checks the cap and counts the task as
 * queued, runCounted() moves it to running and then out, and runGuarded() keeps its exceptions
 * from spreading. poolMutex_ covers the pool pointer and mutex_ the counts; neither is held while
 * a task runs, so a task may itself submit or ask for counts.
 */
#include "plug_pellan/_mox/core/named_task_pool.h"

#include <algorithm>
#include <exception>

#include <spdlog/spdlog.h>

namespace mox {

ThreadPool::~ThreadPool()
{
    free();
}

ThreadPool& ThreadPool::instance()
{
    // Never destroyed: tasks may still be finishing while the process exits.
    static ThreadPool* const pool = new ThreadPool();
    return *pool;
}

int ThreadPool::alloc(int n)
{
    free();
    std::unique_lock lock(poolMutex_);
    if (pool_) return threadCount();  // free() was refused on one of our own threads
    lock.unlock();
    auto next = std::make_unique<xcore::WorkerPool>(n > 0 ? static_cast<unsigned>(n) : 0u);
    const int count = static_cast<int>(next->get_thread_count());
    lock.lock();
    pool_ = std::move(next);
    allocatedThreads_.store(count, std::memory_order_release);
    return count;
}

void ThreadPool::free()
{
    std::unique_ptr<xcore::WorkerPool> old;
    {
        std::lock_guard lock(poolMutex_);
        if (!pool_) return;
        if (pool_->isPoolThread()) {
            // Joining from one of its own threads would wait for itself.
            spdlog::error("named task pool: free() called from a pool task; ignored");
            return;
        }
        // Only the pointer moves under the lock. Joining with poolMutex_ held would deadlock with
        // a running task that calls submit(); as it is, such a task finds no pool and runs its new
        // task inline.
        old = std::move(pool_);
    }
    old.reset();  // runs every queued task, then joins
    allocatedThreads_.store(0, std::memory_order_release);
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

int ThreadPool::startupThreadCount(int processors)
{
    // 8 processors would give 32 threads and are cut to 29; 0 counts as one processor and gives 4.
    return std::min(kStartupThreadsPerProcessor * std::max(processors, 1), kStartupThreadLimit);
}

int ThreadPool::allocForStartup(int processors)
{
    const int threads = startupThreadCount(processors);
    spdlog::info("num processors = {}", processors);
    spdlog::info("will init {} threads", threads);
    return alloc(threads);
}

bool ThreadPool::submit(const char* name, std::unique_ptr<Job> job, int maxConcurrent)
{
    const std::string key = name ? name : "";
    xcore::WorkerPool* pool = nullptr;
    {
        std::lock_guard lock(poolMutex_);
        pool = pool_.get();
    }
    if (!pool) {
        runGuarded(key, *job);
        return true;  // `job` releases the argument here
    }
    {
        // The cap test and the count share one lock, so two callers cannot both take the last
        // place: with a cap of 2, one queued and one running refuse a third.
        std::unique_lock lock(mutex_);
        if (maxConcurrent != 0) {
            const auto it = tasks_.find(key);
            const int busy = it == tasks_.end() ? 0 : it->second.queued + it->second.running;
            if (busy >= maxConcurrent) {
                // The argument's deleter runs outside the lock, so it may call the pool.
                lock.unlock();
                job.reset();
                return false;
            }
        }
        ++tasks_[key].queued;
    }
    try {
        pool->submit_task([this, key, j = std::move(job)]() mutable { runCounted(key, std::move(j)); });
    } catch (...) {
        std::lock_guard lock(mutex_);
        // The task will not run, so its place is given back; otherwise it would count against the
        // name's cap for good.
        if (auto it = tasks_.find(key); it != tasks_.end() && it->second.queued > 0) --it->second.queued;
        removeTaskEntryIfUnused(key);
        throw;
    }
    return true;
}

void ThreadPool::runCounted(const std::string& name, std::unique_ptr<Job> job) noexcept
{
    {
        std::lock_guard lock(mutex_);
        TaskStats& s = tasks_[name];
        // Both counts change under one lock, so taskCount() does not see the task twice or not at
        // all.
        if (s.queued > 0) --s.queued;
        ++s.running;
    }
    runGuarded(name, *job);
    {
        std::lock_guard lock(mutex_);
        if (auto it = tasks_.find(name); it != tasks_.end() && it->second.running > 0) --it->second.running;
        removeTaskEntryIfUnused(name);
    }
    job.reset();  // the argument goes after the counts, as the task is over
}

void ThreadPool::runGuarded(const std::string& name, Job& job) noexcept
{
    try {
        job.run();
    } catch (const std::exception& e) {
        spdlog::error("named task '{}' failed: {}", name, e.what());
    } catch (...) {
        spdlog::error("named task '{}' failed with an unknown exception", name);
    }
}

void ThreadPool::removeTaskEntryIfUnused(const std::string& name)
{
    const auto it = tasks_.find(name);
    if (it != tasks_.end() && it->second.queued == 0 && it->second.running == 0) tasks_.erase(it);
}

int ThreadPool::taskCount(const char* name, int* queued, int* running) const
{
    int q = 0;
    int r = 0;
    {
        std::lock_guard lock(mutex_);
        // Tasks submitted with an empty name have an entry of their own, yet asking for "" gives
        // the total over all names.
        if (name == nullptr || *name == '\0') {
            for (const auto& [key, s] : tasks_) {
                q += s.queued;
                r += s.running;
            }
        } else if (const auto it = tasks_.find(name); it != tasks_.end()) {
            q = it->second.queued;
            r = it->second.running;
        }
    }
    if (queued) *queued = q;
    if (running) *running = r;
    return q + r;
}

std::size_t ThreadPool::trackedNameCount() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace mox
