#pragma once
// A fixed set of worker threads over one first-in, first-out task queue.
//
// - submit_task returns a future per task; get() rethrows what the task threw.
// - submit_blocks splits a range into contiguous blocks and returns a batch
//   whose wait() covers those blocks only, so a caller never waits behind
//   unrelated tasks that other users queued on the same pool.
// - Called from one of the pool's own threads, both run the work at once on
//   that thread: a pool task that submits and waits cannot deadlock the pool.
// - The destructor runs every queued task, then joins the threads. It must not
//   run on a pool thread, and nothing may be submitted from outside meanwhile.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace xcore {

class WorkerPool {
    struct BatchState;

public:
    // The blocks of one submit_blocks call.
    class Batch {
    public:
        Batch() = default;  // no blocks: already complete
        Batch(Batch&&) noexcept = default;
        Batch& operator=(Batch&& other) noexcept;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Waits for the blocks (their exceptions are dropped), since they may
        // refer to the caller's locals.
        ~Batch();

        // Waits for this batch's blocks, then rethrows the exception of the
        // first block (in range order) that threw, if any.
        void wait();
        // True when every block has finished.
        bool ready() const;
        std::size_t blockCount() const;

    private:
        friend class WorkerPool;
        explicit Batch(std::shared_ptr<BatchState> state) : state_(std::move(state)) {}
        void waitQuietly() noexcept;

        std::shared_ptr<BatchState> state_;
    };

    // threads 0: the hardware concurrency (at least 1).
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned get_thread_count() const { return unsigned(threads_.size()); }

    template <class F>
    auto submit_task(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>&>>;

    // Calls block(begin, end) on min(blockCount or the thread count, last - first)
    // contiguous blocks of [first, last); sizes differ by at most one, larger
    // blocks first. The block function may be called on several threads at once.
    template <class F>
    Batch submit_blocks(std::size_t first, std::size_t last, F&& block, std::size_t blockCount = 0);

    // k on thread k of a pool, 0 on any other thread.
    static std::size_t threadIndex();
    // True on this pool's own threads.
    bool isPoolThread() const;

private:
    struct Task {
        virtual ~Task() = default;
        virtual void run() noexcept = 0;
    };
    template <class Fn>
    struct TaskImpl final : Task {
        explicit TaskImpl(Fn&& fn) : fn_(std::move(fn)) {}
        void run() noexcept override { fn_(); }
        Fn fn_;
    };
    template <class Fn>
    static std::unique_ptr<Task> makeTask(Fn&& fn)
    {
        return std::make_unique<TaskImpl<std::decay_t<Fn>>>(std::forward<Fn>(fn));
    }

    struct BatchState {
        explicit BatchState(std::size_t blocks) : remaining(blocks), errors(blocks) {}
        std::atomic<std::size_t> remaining;
        std::vector<std::exception_ptr> errors;  // one slot per block, written by its runner
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        void finishOne() noexcept;
    };

    void enqueue(std::vector<std::unique_ptr<Task>> tasks);
    void workerLoop(std::size_t index) noexcept;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Task>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

template <class F>
auto WorkerPool::submit_task(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>&>>
{
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto task = std::make_shared<std::packaged_task<R()>>(
        [fn = std::decay_t<F>(std::forward<F>(f))]() mutable -> R { return std::invoke(fn); });
    std::future<R> result = task->get_future();
    if (isPoolThread()) {
        (*task)();
        return result;
    }
    std::vector<std::unique_ptr<Task>> one;
    one.push_back(makeTask([task]() { (*task)(); }));
    enqueue(std::move(one));
    return result;
}

template <class F>
WorkerPool::Batch WorkerPool::submit_blocks(std::size_t first, std::size_t last, F&& block,
                                            std::size_t blockCount)
{
    const std::size_t total = last > first ? last - first : 0;
    std::size_t count = blockCount != 0 ? blockCount : threads_.size();
    if (count > total)
        count = total;
    if (count == 0)
        return Batch();
    auto state = std::make_shared<BatchState>(count);
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(block));
    const std::size_t base = total / count;
    const std::size_t extra = total % count;

    const bool inline_ = isPoolThread();
    std::vector<std::unique_ptr<Task>> tasks;
    if (!inline_)
        tasks.reserve(count);
    std::size_t begin = first;
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t end = begin + base + (b < extra ? 1 : 0);
        auto runBlock = [state, fn, b, begin, end]() noexcept {
            try {
                std::invoke(*fn, begin, end);
            } catch (...) {
                state->errors[b] = std::current_exception();
            }
            state->finishOne();
        };
        if (inline_)
            runBlock();
        else
            tasks.push_back(makeTask(std::move(runBlock)));
        begin = end;
    }
    if (!inline_)
        enqueue(std::move(tasks));
    return Batch(std::move(state));
}

} // namespace xcore
