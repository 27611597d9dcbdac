/*
 * Drives self-model requests through a session whose work runs on the shared two-thread pool. Each
 * request ends in a notify call on a pool thread that carries only a token; the test's own thread
 * takes the token from a queue and applies a completion, which stores the result in the
 * repository. One test follows four requests to their end, the other destroys the session while
 * requests may still be pending. The pool is a process-wide instance, so each test allocates it
 * first and frees it once its session is gone.
 */
#include "plug_pellan/_mox/session/jobs/self_model_jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <thread>

#include <gtest/gtest.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/core/named_task_pool.h"
#include "spectra/decomposition/svd_decomposition.h"
#include "support/session_host.h"

namespace {

using namespace mox::session;

// Two bands and A -> B profiles; returns the decomposition id.
int addTwoComponentDecomposition(kinetics::TraceRepository& repository)
{
    // Sixteen wavelengths from 400 to 700 and twelve times from 0 to 3.3.
    constexpr int W = 16, T = 12;
    std::vector<double> axis, times, a(std::size_t(W) * T);
    for (int w = 0; w < W; ++w) axis.push_back(400.0 + 20.0 * w);
    for (int t = 0; t < T; ++t) {
        const double time = 0.3 * t;
        times.push_back(time);
        for (int w = 0; w < W; ++w) {
            const double x = axis[std::size_t(w)];
            // One column per time, so wavelength w at time t sits at w + t * W. The band at 480
            // decays as the one at 640 grows, and their weights add up to 1, which makes the data
            // exactly two components.
            a[std::size_t(w + t * W)] = std::exp(-0.5 * std::pow((x - 480.0) / 40.0, 2)) * std::exp(-time) +
                                        std::exp(-0.5 * std::pow((x - 640.0) / 40.0, 2)) * (1.0 - std::exp(-time));
        }
    }
    const spectra::SvdDecompConfig config{10, 1e-8};
    const spectra::SvdDecompResult r = spectra::decomposeSvd(a, W, T, config);
    return repository.addDecomposition(spectra::SvdDecomposition::fromSolverResult(r, 3, axis, times, config));
}

// Tokens queued from pool threads, as the shell's message queue would.
struct TokenQueue {
    void push(std::uint64_t token)
    {
        // Notified under the lock: the test may destroy the queue as soon as it has popped.
        std::lock_guard lock(m);
        tokens.push_back(token);
        cv.notify_all();
    }
    std::optional<std::uint64_t> pop()
    {
        std::unique_lock lock(m);
        // The predicate covers a token pushed before the wait began as well as a spurious wakeup.
        // After 60 seconds the empty result lets the test fail instead of hanging.
        if (!cv.wait_for(lock, std::chrono::seconds(60), [this] { return !tokens.empty(); })) return std::nullopt;
        const std::uint64_t t = tokens.front();
        tokens.pop_front();
        return t;
    }
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::uint64_t> tokens;
};

RequestSelfModel requestFor(const kinetics::TraceRepository& repository, int decompId)
{
    RequestSelfModel request;
    // Dereferenced without a check, so decompId must already be in the repository. The 2 asks for
    // as many components as the data has.
    request.input = *spectra::buildSelfModelInput(decompId, 2, repository);
    request.config.maxIterations = 20;
    request.sourceId = 3;
    request.decompId = decompId;
    return request;
}

TEST(SelfModelJobsConcurrency, ResultsFromPoolThreadsAreTakenOnTheMainThread)
{
    mox::ThreadPool& pool = mox::ThreadPool::instance();
    // Fewer threads than requests, so some requests have to queue behind others.
    pool.alloc(2);
    {
        testsupport::SessionHost host;
        TokenQueue queue;
        // Runs on a pool thread, so it does no more than hand the token over; the session and the
        // repository are used from the test's thread only.
        host.session->setSelfModelNotify([&](std::uint64_t token, std::int32_t, std::int32_t) { queue.push(token); });
        const int decompId = addTwoComponentDecomposition(host.document.repository);
        constexpr int kRequests = 4;
        for (int i = 0; i < kRequests; ++i) host.session->apply(requestFor(host.document.repository, decompId));

        std::vector<std::uint64_t> seen;
        for (int i = 0; i < kRequests; ++i) {
            const std::optional<std::uint64_t> token = queue.pop();
            ASSERT_TRUE(token);
            seen.push_back(*token);
            CompleteSelfModel complete;
            complete.token = *token;
            EXPECT_TRUE(std::get<CompleteSelfModelResult>(host.session->apply(complete)).stored);
        }
        // Two threads may finish in any order, so the tokens are sorted before checking that each
        // of 1 to 4 came exactly once.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3, 4}));
        // Each completion replaced the one before.
        EXPECT_EQ(host.document.repository.selfModelDecompositions.size(), 1u);
        EXPECT_EQ(kinetics::repo::spectraFitResultCollectionIds(host.document.repository, 1, true).size(), 3u);
        // The notify comes from inside a task; the pool counts it done just after.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pool.taskCount(spectra::kSelfModelTaskName) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pool.taskCount(spectra::kSelfModelTaskName), 0);
    }
    pool.free();
}

TEST(SelfModelJobsConcurrency, NoNotifyAfterTheSessionIsGone)
{
    mox::ThreadPool& pool = mox::ThreadPool::instance();
    pool.alloc(2);
    // Both flags are declared outside the inner block, so they outlive the session and stay valid
    // until the pool has been freed.
    std::atomic<bool> gone{false};
    std::atomic<int> lateNotifies{0};
    {
        auto host = std::make_unique<testsupport::SessionHost>();
        host->session->setSelfModelNotify([&](std::uint64_t, std::int32_t, std::int32_t) {
            // A notify before the session is gone is allowed and not counted.
            if (gone.load()) lateNotifies.fetch_add(1);
        });
        const int decompId = addTwoComponentDecomposition(host->document.repository);
        for (int i = 0; i < 4; ++i) host->session->apply(requestFor(host->document.repository, decompId));
        // The flag is raised only after the destructor has returned, so a counted notify is
        // certain to have come too late.
        host->session.reset();
        gone.store(true);
    }
    pool.free();  // the tasks finish and find the registry closed
    // Read after the pool is freed, when no task is left that could still raise the count.
    EXPECT_EQ(lateNotifies.load(), 0);
    EXPECT_EQ(pool.taskCount(nullptr), 0);
}

}  // namespace
