/*
 * Runs zmathFourierPower for two sizes on four threads at once and compares each value exactly
 * with spectra computed beforehand on the main thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "oxulib/math/zmath.h"

namespace {

// Each thread keeps its own cosine table: threads alternating between sizes
// never see another thread's table.
TEST(ZMathConcurrency, FourierPowerIsReentrant) {
    std::vector<float> samples(64);
    for (int i = 0; i < 64; ++i) samples[i] = float((i * 37) % 11) - 5.0f;
    std::vector<std::vector<float>> reference(2);
    const int sizes[2] = {64, 48};
    for (int s = 0; s < 2; ++s) {
        reference[s].resize(sizes[s] / 2);
        zmathFourierPower(samples.data(), sizes[s], reference[s].data());
    }
    std::vector<std::thread> threads;
    // Each thread counts in its own slot and the totals are read after the joins, so no atomics
    // are needed.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<float> out(32);
            for (int round = 0; round < 50; ++round) {
                // Adding t makes neighbouring threads start on different sizes.
                const int s = (round + t) % 2;
                zmathFourierPower(samples.data(), sizes[s], out.data());
                for (int k = 0; k < sizes[s] / 2; ++k)
                    if (out[k] != reference[s][k]) ++mismatches[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
