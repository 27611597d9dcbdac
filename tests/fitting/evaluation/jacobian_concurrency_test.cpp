/*
 * Checks that Jacobians computed over a worker pool equal the serial ones, and that they survive a
 * call from inside a pool task and a cancel. Each test builds a four-experiment decay model,
 * prepares an evaluated fit state from it and lends that state the address of a local pool. Where
 * values are compared, the serial result is computed first on the same state and serves as the
 * reference. Result buffers start as NaN, so a position that was not written can be told from a
 * computed one.
 */
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/sensitivity_jacobian.h"
#include "xcore/worker_pool.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;

// Four experiments and five fitted columns: k+1 and the A0 of each experiment.
std::vector<DecayExperiment> experiments()
{
    std::vector<DecayExperiment> xs(4);
    for (std::size_t e = 0; e < xs.size(); ++e) {
        // The a0 values run 1.0, 1.5, 2.0, 2.5 and the weights 1 to 4, so columns differ between
        // experiments and one stored in the wrong place would show up in a comparison.
        xs[e].a0 = 1.0 + 0.5 * static_cast<double>(e);
        xs[e].fitA0 = true;
        xs[e].offsets = someOffsets();
        xs[e].weight = 1.0 + static_cast<double>(e);
    }
    return xs;
}

TEST(JacobianConcurrency, PoolPathsEqualTheSerialOnesBitForBit)
{
    DecayModel m(0.8, experiments());
    for (const int solver : {0, 2}) {
        SCOPED_TRACE(solver == 2 ? "native simulator" : "general engine");
        FitConfig config;
        config.solver = solver;
        // Solver 0 runs without box constraints and solver 2 with them, so the two passes also
        // cover different parameter transforms.
        config.useBoxConstraints = solver != 0;
        // One accuracy for each of the four experiments.
        config.fastAccuracy.assign(4, 1e-8);
        Prepared p = prepare(m, config);
        ASSERT_EQ(p.status, 0);
        ASSERT_EQ(p.n(), 5);
        std::vector<double> serial = p.jacobianBuffer();
        ASSERT_EQ(jacModelSequential(*p.state, p.x.data(), serial.data()), 0);
        std::vector<double> serialSens = p.jacobianBuffer();
        ASSERT_EQ(jacModelSensitivity(*p.state, p.x.data(), serialSens.data()), 0);
        for (const unsigned threads : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(threads);
            xcore::WorkerPool pool(threads);
            p.state->pool = &pool;
            p.state->config.jacobianThreads = 0;
            std::vector<double> parallel = p.jacobianBuffer();
            ASSERT_EQ(jacModelParallel(*p.state, p.x.data(), parallel.data(), pool), 0);
            // Exact comparison without a tolerance. NaN equals nothing, not even itself, so a
            // position that neither run wrote would fail here too.
            EXPECT_EQ(parallel, serial);
            std::vector<double> sens = p.jacobianBuffer();
            // This call takes no pool argument; the pool it can use is the one set on the state
            // above.
            ASSERT_EQ(jacModelSensitivity(*p.state, p.x.data(), sens.data()), 0);
            EXPECT_EQ(sens, serialSens);
            // The pool is destroyed at the end of this iteration while the state lives on, so the
            // pointer has to be dropped first.
            p.state->pool = nullptr;
        }
        // After the last and largest pool the state holds one worker for each of its 8 threads,
        // not one for each of the 5 columns.
        EXPECT_EQ(p.state->workers.size(), 8u);
    }
}

TEST(JacobianConcurrency, TheParityDiagnosticFindsNoDifference)
{
    DecayModel m(0.8, experiments());
    FitConfig config;
    config.jacobianThreads = 0;
    config.jacobianParityCheck = true;
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    xcore::WorkerPool pool(3);
    p.state->pool = &pool;
    std::vector<double> jac = p.jacobianBuffer();
    // The capture spans both calls, so a second report would lengthen the text and break the exact
    // comparison below.
    testing::internal::CaptureStderr();
    ASSERT_EQ(jacModel(*p.state, p.x.data(), jac.data()), 0);
    ASSERT_EQ(jacModel(*p.state, p.x.data(), jac.data()), 0);  // the diagnostic runs on the first only
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "JAC_DIAG: overallMaxDiff=0.000000e+00 meanColMax=0.000000e+00 params=5 data=" +
                           std::to_string(p.count) + "\n");
}

TEST(JacobianConcurrency, AJacobianAskedForFromAPoolTaskCompletes)
{
    DecayModel m(0.8, experiments());
    FitConfig config;
    config.jacobianThreads = 0;
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    std::vector<double> serial = p.jacobianBuffer();
    ASSERT_EQ(jacModelSequential(*p.state, p.x.data(), serial.data()), 0);

    xcore::WorkerPool pool(2);
    p.state->pool = &pool;
    std::vector<double> nested = p.jacobianBuffer();
    std::vector<double> nestedSens = p.jacobianBuffer();
    // The task occupies one of the two pool threads while it asks for Jacobians on the same pool,
    // so the future completes only if those calls do not wait for work the pool cannot run. The
    // captured locals stay valid because get() is called before they leave scope.
    auto done = pool.submit_task([&] {
        const int fd = jacModel(*p.state, p.x.data(), nested.data());
        const int sens = jacModelSensitivity(*p.state, p.x.data(), nestedSens.data());
        return fd == 0 && sens == 0;
    });
    EXPECT_TRUE(done.get());
    EXPECT_EQ(nested, serial);
    // Inline on the calling pool thread: no clones were needed.
    EXPECT_TRUE(p.state->workers.empty());
}

TEST(JacobianConcurrency, ACancelFromPoolThreadsLeavesUnfinishedColumnsUntouched)
{
    DecayModel m(0.8, experiments());
    FitConfig config;
    config.jacobianThreads = 0;
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    xcore::WorkerPool pool(2);
    p.state->pool = &pool;
    // Atomic because several pool threads poll at once. fetch_add returns the old value, so polls
    // 0, 1 and 2 let the work go on, and the fourth and every later one cancel. The first poll
    // belongs to jacModel, which leaves two for the columns.
    std::atomic<int> polls{0};
    // jacModel polls once itself; then each column polls before it runs, and
    // again while it simulates.
    p.state->setAbortChecker([&polls] { return polls.fetch_add(1) >= 3; });
    std::vector<double> jac = p.jacobianBuffer();
    EXPECT_EQ(jacModel(*p.state, p.x.data(), jac.data()), -3);
    int written = 0;
    int untouched = 0;
    // Entries are stored row by row, so column j is found at r * n + j. A column with no NaN
    // counts as written, one with nothing but NaN as untouched.
    for (int j = 0; j < p.n(); ++j) {
        bool any = false;
        bool all = true;
        for (int r = 0; r < p.count; ++r) {
            const bool nan = std::isnan(jac[static_cast<std::size_t>(r * p.n() + j)]);
            any = any || !nan;
            all = all && !nan;
        }
        EXPECT_EQ(any, all) << "column " << j << " partly written";
        written += all;
        untouched += !any;
    }
    // Only the two columns that passed their check may be written; a run may
    // also stop one of them from inside (its simulation polls the same flag).
    EXPECT_LE(written, 2);
    // Holds only if no column is half written, since such a column would be counted in neither
    // sum.
    EXPECT_EQ(written + untouched, p.n());
}

}  // namespace
