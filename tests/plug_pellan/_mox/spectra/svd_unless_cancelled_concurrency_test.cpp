/*
 * Checks a decomposition that can be abandoned through an atomic flag: a full result while the
 * flag stays false, an empty optional once it is set, before the call or during the solve.
 */
#include "plug_pellan/_mox/spectra/svd_unless_cancelled.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(SvdUnlessCancelled, GivesTheDecompositionWhenLetRun)
{
    // 3 x 2, column-major: the columns (3, 0, 0) and (0, 0, 2), singular values 3 and 2.
    const std::atomic<bool> cancelled{false};
    std::vector<double> values{3, 0, 0, 0, 0, 2};
    const auto result = decomposeSvdUnlessCancelled(values, 3, 2, {10, 0.01}, cancelled);
    // The matrix is passed by non-const reference, so the caller relies on its contents being
    // unchanged afterwards.
    EXPECT_EQ(values, (std::vector<double>{3, 0, 0, 0, 0, 2})) << "the lent values are back";
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->error.empty()) << result->error;
    ASSERT_EQ(result->componentCount, 2);
    EXPECT_NEAR(result->singularValues[0], 3.0, 1e-12);
    EXPECT_NEAR(result->singularValues[1], 2.0, 1e-12);
}

TEST(SvdUnlessCancelled, GivesNothingOnceCancelledEvenWhileTheSolverRuns)
{
    const std::atomic<bool> before{true};
    std::vector<double> small{1, 2, 3, 4};
    EXPECT_FALSE(decomposeSvdUnlessCancelled(small, 2, 2, {10, 0.01}, before).has_value());

    // A solve of seconds, cancelled just after it began: the call returns without its result.
    constexpr int n = 900;
    std::vector<double> values(std::size_t(n) * n);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(0.37 * double(i)) + double(i % 7);
    std::atomic<bool> cancelled{false};
    // The main thread blocks in the solve while this one sets the flag after 20 ms. The matrix
    // must stay large enough to outlast that delay, or a finished result would come back and fail
    // the test.
    std::thread cancel([&cancelled] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancelled.store(true);
    });
    const auto result = decomposeSvdUnlessCancelled(values, n, n, {10, 0.01}, cancelled);
    // Joined before the flag it captures by reference leaves scope; destroying a joinable
    // std::thread would also terminate the process.
    cancel.join();
    EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace mox
