// Both solvers against certified NIST StRD minima (published reference values).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/minimize_scaled.h"
#include "fitting/solvers/solver.h"
#include "fitting/solvers/strd_problems.h"

namespace {

// ADD_FAILURE records the failure without leaving the test, so callers must stop on an empty
// dataset themselves before using it.
strd::Dataset loadOrFail(const std::string& name) {
    auto d = strd::load(std::string(PELLAN_TEST_DATA) + "/strd/" + name + ".dat", name);
    if (!d) ADD_FAILURE() << "cannot read " << name;
    return d ? *d : strd::Dataset{};
}

// A start of 1 selects the file's first starting point; another value selects the second.
struct Case {
    const char* name;
    int start;
    int solver;  // FitConfig::solver
};

class StrdSolve : public ::testing::TestWithParam<Case> {};

TEST_P(StrdSolve, ReachesCertifiedSumOfSquares) {
    const Case c = GetParam();
    const strd::Dataset d = loadOrFail(c.name);
    ASSERT_FALSE(d.x.empty());
    // Dereferenced without a check, so each name listed in cases() needs a formula in strd::model.
    const strd::ModelFn f = *strd::model(c.name);
    fitting::FitConfig config;
    config.solver = c.solver;
    // Misra1a needs column scaling under the Classic solver (see below).
    config.columnScaling = true;
    // A copy, because the solve overwrites b with its result.
    std::vector<double> b = c.start == 1 ? d.start1 : d.start2;
    const fitting::LeastSquaresProblem p = strd::problem(d, f);
    const auto solver = fitting::selectSolver(config);
    const fitting::SolveReport report = fitting::minimizeScaled(*solver, p, {}, config, b);
    EXPECT_FALSE(fitting::failed(report.stop)) << static_cast<int>(report.stop) << " " << report.message;
    // Six digits means a relative error of at most 1e-6.
    EXPECT_GE(strd::lre(report.finalChi2, d.certifiedSse), 6.0)
        << "sse " << report.finalChi2 << " certified " << d.certifiedSse;
    // The reported sum of squares belongs to the returned point.
    EXPECT_DOUBLE_EQ(report.finalChi2, strd::sse(d, f, b.data()));
    // The parameters get a looser limit of four digits: near a minimum the sum of squares changes
    // only with the square of a parameter error, so it settles to more digits than they do.
    for (std::size_t j = 0; j < b.size(); ++j) EXPECT_GE(strd::lre(b[j], d.certified[j]), 4.0) << "b" << j + 1;
}

// From BoxBOD start 1 (b2 = 1) the first step overflows the exponential: the
// Classic solver stops on the invalid values, the bounded solver stalls on the
// b2 -> infinity plateau and says so.
TEST(StrdSolve, BoxBodStartOneFailsAsDocumented) {
    const strd::Dataset d = loadOrFail("BoxBOD");
    ASSERT_FALSE(d.x.empty());
    const strd::ModelFn f = *strd::model("BoxBOD");
    const fitting::LeastSquaresProblem p = strd::problem(d, f);
    for (int solver : {0, 1}) {
        fitting::FitConfig config;
        config.solver = solver;
        std::vector<double> b = d.start1;
        // Calls the solver directly rather than through minimizeScaled as the test above does.
        const auto report = fitting::selectSolver(config)->minimize(p, {}, config, b);
        if (solver == 0) {
            EXPECT_EQ(report.stop, fitting::SolveStop::InvalidValues);
        } else {
            EXPECT_EQ(report.stop, fitting::SolveStop::SmallStep);
            // rfind with position 0 can match only at the beginning, which makes this a prefix
            // test.
            EXPECT_EQ(report.message.rfind("Stalled: ", 0), 0u) << report.message;
        }
        // Confirms that the solve really ended far from the minimum, at more than twice the
        // certified sum.
        EXPECT_GT(report.finalChi2, 2.0 * d.certifiedSse);
        // Even after a failed solve, the reported sum must match the point left in b.
        EXPECT_DOUBLE_EQ(report.finalChi2, strd::sse(d, f, b.data()));
    }
}

// Five problems, two starts and two solvers give 20 cases, and BoxBOD adds 2. BoxBOD runs here
// from start 2 only, since start 1 has its own test above.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const char* name : {"Misra1a", "Thurber", "MGH09", "Rat43", "Eckerle4"})
        for (int start : {1, 2})
            for (int solver : {0, 1}) out.push_back({name, start, solver});
    out.push_back({"BoxBOD", 2, 0});
    out.push_back({"BoxBOD", 2, 1});
    return out;
}

// GoogleTest needs unique names made of letters, digits and underscores; this gives names such as
// MGH09_start2_bounded.
INSTANTIATE_TEST_SUITE_P(Nist, StrdSolve, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(info.param.name) + "_start" + std::to_string(info.param.start) +
           (info.param.solver == 0 ? "_classic" : "_bounded");
});

}  // namespace
