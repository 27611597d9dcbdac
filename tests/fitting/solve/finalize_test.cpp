/*
 * Checks what is left in the session after a solver stops: degrees of freedom, sigma, whether
 * errors are scaled by it, covariance, and the simulation kept for the results. Each test prepares
 * a session and thread state, puts the solution into the fitting array, and passes finalize a
 * hand-written solve report, so no solver runs. The report's stop reason, chi2 and Jacobian,
 * together with the configuration, select the path taken.
 */
#include "fitting/solve/finalize.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/objective.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/first_order_fixture.h"
#include "fitting/solve/solve_fit.h"

namespace {

using fitting::FitConfig;
using fitting::FitSession;
using fitting::SolveReport;
using fitting::SolveStop;
using fitting::solvetest::FirstOrder;
using fitting::solvetest::FirstOrderOptions;

TEST(Chi2SigmaEstimate, SquareRootOfChi2OverPointsLessOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double chi2;
        int n;
        double expected;
    };
    // For chi2 = 8 and 5 points the result is sqrt(8 / 4). A single point would divide by zero and
    // gives 0, as do a negative, NaN or infinite chi2.
    for (const Case c : {Case{8, 5, std::sqrt(2.0)}, Case{8, 2, std::sqrt(8.0)}, Case{8, 1, 0}, Case{-1, 5, 0},
                         Case{std::nan(""), 5, 0}, Case{inf, 5, 0}, Case{0, 5, 0}})
        EXPECT_DOUBLE_EQ(fitting::chi2SigmaEstimate(c.chi2, c.n), c.expected) << c.chi2 << " " << c.n;
}

struct Finalized {
    explicit Finalized(FirstOrderOptions o, FitConfig config = FirstOrder::config(1))
        : f(o), session(f.model, config, false), state(fitting::prepareForSolve(session, {}))
    {
    }
    // The order of these members matters, since they are constructed as declared: the session is
    // built from f.model, and the state from the session.
    FirstOrder f;
    FitSession session;
    fitting::FitThreadState state;
};

FirstOrderOptions points(int n)
{
    FirstOrderOptions o;
    o.points = n;
    return o;
}

// +-0.01 about the truth k = 0.5, each with sigma 0.05: the raw RMS with
// n - 1 is sqrt(5e-4 / 4) at the truth.
FirstOrderOptions sigmaWeightedPoints()
{
    FirstOrderOptions o = points(5);
    o.offsets = {0.01, -0.01};
    o.sigma = 0.05;
    return o;
}

FitConfig sigmaWeighted()
{
    FitConfig config = FirstOrder::config(1);
    config.normalization = kinetics::normalizeType::Sigma;
    return config;
}

TEST(Finalize, AbortedFitScalesNothingAndUsesDof)
{
    Finalized t(points(4));
    t.session.params().fittingArray[0] = 0.4;
    SolveReport report;
    report.stop = SolveStop::Aborted;
    report.finalChi2 = 12.0;
    report.funcEvals = 9;
    report.jacEvals = 2;
    fitting::finalize(t.session, t.state, report);
    const fitting::FitResults& r = t.session.results;
    EXPECT_EQ(r.dof, 3);
    // Four points less one parameter leave 3 degrees of freedom, so sigma is sqrt(12 / 3) = 2.
    EXPECT_DOUBLE_EQ(r.sigma, 2.0);
    EXPECT_FALSE(r.errorsScaledBySigma);
    EXPECT_EQ(r.funcEvals, 9);
    EXPECT_EQ(r.jacEvals, 2);
    // The point reached is written back, but nothing is re-simulated.
    EXPECT_DOUBLE_EQ(t.session.params().paramByFitIndex(0).value, 0.4);
    EXPECT_FALSE(t.state.cachedResults.has_value());
}

TEST(Finalize, RawDataScaleErrorsByTheChi2Estimate)
{
    Finalized t(points(5));
    SolveReport report;
    report.stop = SolveStop::SmallStep;
    report.finalChi2 = 8.0;
    // d model / dk = 2 at every point: (J^T J)^-1 = 1 / 20.
    report.jacobian.assign(5, 2.0);
    fitting::finalize(t.session, t.state, report);
    const fitting::FitResults& r = t.session.results;
    EXPECT_TRUE(r.errorsScaledBySigma);
    // sqrt(8 / 4), from the reported chi2 and 5 points less one.
    EXPECT_DOUBLE_EQ(r.sigma, std::sqrt(2.0));
    EXPECT_TRUE(t.state.cachedResults.has_value());
    ASSERT_EQ(r.covarianceStatus, fitting::FitResults::CovarianceStatus::Available);
    ASSERT_TRUE(r.covariance.has_value());
    // The covariance is stored unscaled: multiplied by sigma squared, which is 2 here, it would be
    // 0.1 instead of 0.05.
    EXPECT_NEAR((*r.covariance)[0], 1.0 / 20.0, 1e-12);
}

TEST(Finalize, SigmaWeightedDataReportRawRms)
{
    Finalized t(sigmaWeightedPoints(), sigmaWeighted());
    // At the true k the residuals are exactly the offsets, so their squares sum to 5 x 1e-4 =
    // 5e-4.
    t.session.params().fittingArray[0] = 0.5;
    SolveReport report;
    report.stop = SolveStop::SmallStep;
    // Five residuals of 0.01 over sigma 0.05 give 5 x 0.04 = 0.2. Sigma must come from the raw
    // residuals, about 0.0112, and not from this weighted chi2.
    report.finalChi2 = 0.2;
    fitting::finalize(t.session, t.state, report);
    EXPECT_FALSE(t.session.results.errorsScaledBySigma);
    EXPECT_NEAR(t.session.results.sigma, std::sqrt(5e-4 / 4.0), 1e-9);
}

TEST(Finalize, SkippedCovarianceLeavesSigmaAtZero)
{
    FitConfig config = FirstOrder::config(1);
    config.skipCovariance = true;
    Finalized t(points(5), config);
    SolveReport report;
    report.stop = SolveStop::SmallStep;
    report.finalChi2 = 8.0;
    // A usable Jacobian is supplied on purpose, so that a missing covariance can only be due to
    // skipCovariance.
    report.jacobian.assign(5, 2.0);
    fitting::finalize(t.session, t.state, report);
    EXPECT_EQ(t.session.results.sigma, 0.0);
    EXPECT_FALSE(t.session.results.errorsScaledBySigma);
    EXPECT_FALSE(t.session.results.covariance.has_value());
}

// The results step reads the simulation of the solution: the solver's last
// evaluation when it was taken there under the present settings, a fresh one
// otherwise (a rejected trial elsewhere, or settings changed since).
TEST(Finalize, ReusesTheLastEvaluationOnlyAtTheSolution)
{
    struct Case {
        const char* name;
        double evaluatedK;
        bool changeSettings;
        bool reused;
    };
    for (const Case c : {Case{"at the solution", 0.5, false, true}, Case{"at a rejected trial", 0.9, false, false},
                         Case{"settings changed since", 0.5, true, false}}) {
        Finalized t(sigmaWeightedPoints(), sigmaWeighted());
        std::vector<double> at = t.session.params().fittingArray;
        at[0] = c.evaluatedK;
        std::vector<double> residuals(5);
        ASSERT_EQ(fitting::funcModel(t.state, at.data(), residuals.data()), 0) << c.name;
        if (c.changeSettings) {
            // Changes a copy and installs it through setConfig, after the evaluation, so the
            // cached simulation belongs to the earlier tolerance.
            FitConfig tighter = t.state.config;
            tighter.integratorTolerance = 1e-10;
            t.state.setConfig(tighter);
        }
        // The address of the time buffer identifies this simulation: it is the same after finalize
        // if the results were kept, and differs if a fresh simulation took their place while the
        // old one was still held.
        const double* evaluated = t.state.cachedResults->states[0].observables.time().data();
        // The solution is k = 0.5 in every case, so only the rejected trial at 0.9 was evaluated
        // elsewhere.
        t.session.params().fittingArray[0] = 0.5;
        SolveReport report;
        report.stop = SolveStop::SmallStep;
        report.finalChi2 = 0.2;
        fitting::finalize(t.session, t.state, report);
        ASSERT_TRUE(t.state.cachedResults.has_value()) << c.name;
        EXPECT_EQ(t.state.cachedResults->states[0].observables.time().data() == evaluated, c.reused) << c.name;
        // Sigma must agree in all three cases; taking it from the simulation at 0.9 would give a
        // different value.
        EXPECT_NEAR(t.session.results.sigma, std::sqrt(5e-4 / 4.0), 1e-9) << c.name;
    }
}

}  // namespace
