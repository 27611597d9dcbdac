// Solvers keep no state between or across calls: parallel solves (as Varidome
// runs them, one per pool task) give the same results as serial ones.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/minimize_scaled.h"
#include "fitting/solvers/solver.h"

namespace {

// y = a exp(-k t) + c with a start that depends on the task.
fitting::SolveReport solveDecay(int solverKind, int task, std::vector<double>& x) {
    // Function-local statics are initialised once even when several threads arrive together, and
    // both tables are only read afterwards. Their static storage also lets the lambdas below use
    // them without a capture.
    static const std::vector<double> t{0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0};
    static const std::vector<double> y{3.05, 2.21, 1.62, 1.24, 0.98, 0.66, 0.53, 0.43};
    fitting::LeastSquaresProblem p;
    p.nParams = 3;
    p.nData = static_cast<int>(t.size());
    p.residuals = [](const double* b, double* out) {
        for (std::size_t i = 0; i < t.size(); ++i) out[i] = y[i] - (b[0] * std::exp(-b[1] * t[i]) + b[2]);
        return 0;
    };
    p.jacobianFn = [](const double* b, double* out) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double e = std::exp(-b[1] * t[i]);
            out[3 * i] = e;
            out[3 * i + 1] = -b[0] * t[i] * e;
            out[3 * i + 2] = 1.0;
        }
        return 0;
    };
    fitting::FitConfig config;
    config.solver = solverKind;
    config.columnScaling = true;
    fitting::ProblemSpec setup;
    setup.lower = {0.0, 0.0, -1.0};
    setup.upper = {10.0, 5.0, 1.0};
    // Task 0 starts at (1.0, 0.2, 0) and task 7 at (1.7, 0.55, 0), all inside the box. Different
    // starts make state leaking from one task to another visible in the results.
    x = {1.0 + 0.1 * task, 0.2 + 0.05 * task, 0.0};
    return fitting::minimizeScaled(*fitting::selectSolver(config), p, setup, config, x);
}

TEST(SolverConcurrency, ParallelSolvesMatchSerialOnes) {
    constexpr int kTasks = 8;
    for (int solverKind : {0, 1}) {
        std::vector<std::vector<double>> serial(kTasks), parallel(kTasks);
        std::vector<double> serialChi2(kTasks), parallelChi2(kTasks);
        for (int i = 0; i < kTasks; ++i) serialChi2[i] = solveDecay(solverKind, i, serial[i]).finalChi2;
        std::vector<std::thread> threads;
        // Each thread writes only the elements at its own index of vectors sized beforehand, so no
        // lock is needed. The index is captured by value because the loop changes it while threads
        // run.
        for (int i = 0; i < kTasks; ++i)
            threads.emplace_back([&, i] { parallelChi2[i] = solveDecay(solverKind, i, parallel[i]).finalChi2; });
        // Joining must come before the comparison, which would otherwise race with the writes.
        for (auto& th : threads) th.join();
        for (int i = 0; i < kTasks; ++i) {
            // Compared without a tolerance: the same arithmetic on the same inputs should repeat
            // bit for bit.
            EXPECT_EQ(parallel[i], serial[i]) << solverKind << " task " << i;
            EXPECT_EQ(parallelChi2[i], serialChi2[i]);
        }
    }
}

}  // namespace
