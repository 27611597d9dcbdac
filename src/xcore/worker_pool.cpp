/*
 * Runs queued tasks on a fixed set of threads and lets a caller wait for one batch of them.
 * enqueue appends under mutex_ and wakes workers; workerLoop pops one task at a time and runs it
 * with the lock released. Block tasks count down a shared BatchState, which has its own mutex and
 * condition variable for Batch waiters.
 */
#include "xcore/worker_pool.h"

namespace xcore {

namespace {

// The pool that owns the calling thread, and the thread's index in it.
thread_local const WorkerPool* tlsPool = nullptr;
thread_local std::size_t tlsIndex = 0;

} // namespace

void WorkerPool::BatchState::finishOne() noexcept
{
    // fetch_sub returns the old value, so the last block is the one that sees 1: three blocks see
    // 3, 2, 1.
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
}

WorkerPool::Batch& WorkerPool::Batch::operator=(Batch&& other) noexcept
{
    if (this != &other) {
        waitQuietly();
        state_ = std::move(other.state_);
    }
    return *this;
}

WorkerPool::Batch::~Batch()
{
    waitQuietly();
}

void WorkerPool::Batch::waitQuietly() noexcept
{
    if (!state_)
        return;
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->finished; });
}

void WorkerPool::Batch::wait()
{
    waitQuietly();
    if (!state_)
        return;
    // Slots are read without the lock because finished is set only after each block has stored its
    // error.
    for (const std::exception_ptr& error : state_->errors)
        if (error)
            std::rethrow_exception(error);
}

bool WorkerPool::Batch::ready() const
{
    if (!state_)
        return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

std::size_t WorkerPool::Batch::blockCount() const
{
    return state_ ? state_->errors.size() : 0;
}

WorkerPool::WorkerPool(unsigned threads)
{
    if (threads == 0)
        threads = std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;
    threads_.reserve(threads);
    try {
        for (unsigned k = 0; k < threads; ++k)
            threads_.emplace_back([this, k] { workerLoop(k); });
    } catch (...) {
        {
            // Threads already started must be joined here, since destroying a joinable std::thread
            // terminates the program.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::size_t WorkerPool::threadIndex()
{
    return tlsIndex;
}

bool WorkerPool::isPoolThread() const
{
    return tlsPool == this;
}

void WorkerPool::enqueue(std::vector<std::unique_ptr<Task>> tasks)
{
    {
        std::lock_guard lock(mutex_);
        for (std::unique_ptr<Task>& task : tasks)
            queue_.push_back(std::move(task));
    }
    // The loop moved the pointers out but left the vector's length intact, so size() still counts
    // the tasks.
    if (tasks.size() == 1)
        wake_.notify_one();
    else
        wake_.notify_all();
}

void WorkerPool::workerLoop(std::size_t index) noexcept
{
    tlsPool = this;
    tlsIndex = index;
    for (;;) {
        std::unique_ptr<Task> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Testing the queue rather than stopping_ keeps workers running until it is empty.
            if (queue_.empty())
                return;  // stopping, and the queue is drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task->run();
    }
}

} // namespace xcore
