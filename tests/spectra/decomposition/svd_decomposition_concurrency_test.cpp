// LAPACK on pool threads and the calling thread at once: every call owns its
// buffers, so concurrent results equal the serial ones bit for bit.

#include <future>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "spectra/decomposition/svd_decomposition.h"
#include "xcore/worker_pool.h"

namespace {

std::vector<double> randomMatrix(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(std::size_t(rows) * std::size_t(cols));
    for (double& x : v)
        x = dist(gen);
    return v;
}

TEST(DecomposeSvdConcurrency, PoolAndCallerAtOnceMatchSerial)
{
    struct Job {
        int rows, cols;
        std::vector<double> values;
        spectra::SvdDecompResult serial;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i) {
        const int rows = i % 2 == 0 ? 60 + i : 20 + i;
        const int cols = i % 2 == 0 ? 25 : 70;
        Job j{rows, cols, randomMatrix(rows, cols, unsigned(i + 1)), {}};
        j.serial = spectra::decomposeSvd(j.values, rows, cols, {8, 0.0});
        jobs.push_back(std::move(j));
    }
    xcore::WorkerPool pool(4);
    std::vector<std::future<spectra::SvdDecompResult>> futures;
    for (const Job& j : jobs)
        futures.push_back(pool.submit_task([&j] { return spectra::decomposeSvd(j.values, j.rows, j.cols, {8, 0.0}); }));
    // The calling thread decomposes too while the pool works.
    for (const Job& j : jobs) {
        const spectra::SvdDecompResult here = spectra::decomposeSvd(j.values, j.rows, j.cols, {8, 0.0});
        EXPECT_EQ(here.singularValues, j.serial.singularValues);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const spectra::SvdDecompResult r = futures[i].get();
        EXPECT_EQ(r.singularValues, jobs[i].serial.singularValues) << i;
        EXPECT_EQ(r.u, jobs[i].serial.u) << i;
        EXPECT_EQ(r.vt, jobs[i].serial.vt) << i;
    }
}

} // namespace
