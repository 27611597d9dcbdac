/*
 * Drives solveFit over two kinds of session and checks the SolveReport it returns together with
 * the FitResults it writes into the session. Residual-function sessions wrap a polynomial with a
 * closed-form answer and pass no thread state. Model sessions are built on a FirstOrder fixture
 * and go through prepareForSolve first, whose state is then handed to solveFit. The setup table
 * decides which option combinations are refused before solving, and a stub solver that returns a
 * chosen point isolates what solveFit itself does around a solver. The last tests cover
 * statistics, aborts, deadlines and the link between a session and its state.
 */
#include "fitting/solve/solve_fit.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/results/fit_session.h"
#include "fitting/solve/first_order_fixture.h"
#include "fitting/solvers/solver.h"
#include "support/log_capture.h"

namespace {

using fitting::FitConfig;
using fitting::FitResults;
using fitting::FitSession;
using fitting::SolveReport;
using fitting::SolveStop;
using fitting::solvetest::FirstOrder;
using fitting::solvetest::FirstOrderOptions;

// y = p0 + p1 t (+ p2 t^2), residuals measured minus model.
class PolynomialComputer : public fitting::ResidualComputer {
public:
    // A polynomial of the given degree has degree + 1 coefficients, so degree 1 fits p0 and p1,
    // and degree -1 yields a problem with no parameters at all.
    PolynomialComputer(std::vector<double> t, std::vector<double> y, int degree)
        : t_(std::move(t)), y_(std::move(y)), m_(degree + 1)
    {
    }
    void computeResiduals(const double* p, double* r) override
    {
        for (std::size_t i = 0; i < t_.size(); ++i) r[i] = y_[i] - model(p, t_[i]);
    }
    // The parameters are ignored because the model is linear in them. Entries are derivatives of
    // the model, t^j, so their sign is opposite to that of the derivatives of the
    // measured-minus-model residuals.
    void computeJacobian(const double*, double* J) override
    {
        // Row-major layout, one row per point and m_ entries per row: with m_ = 2, point 3 fills
        // J[6] and J[7]. At t = 0 column 0 is still 1, since pow(0, 0) is 1.
        for (std::size_t i = 0; i < t_.size(); ++i)
            for (int j = 0; j < m_; ++j) J[i * static_cast<std::size_t>(m_) + static_cast<std::size_t>(j)] = std::pow(t_[i], j);
    }
    int residualCount() const override { return static_cast<int>(t_.size()); }
    int paramCount() const override { return m_; }

private:
    double model(const double* p, double t) const
    {
        double v = 0.0;
        for (int j = 0; j < m_; ++j) v += p[j] * std::pow(t, j);
        return v;
    }
    std::vector<double> t_;
    std::vector<double> y_;
    int m_;
};

// The session takes ownership of the computer and gets no kinetic model; its config keeps the
// defaults unless the test changes it.
FitSession residualSession(std::vector<double> t, std::vector<double> y, int degree)
{
    FitSession s;
    s.residualComputer = std::make_unique<PolynomialComputer>(std::move(t), std::move(y), degree);
    return s;
}

TEST(SolveFitResidualFunction, StraightLineMatchesTheNormalEquations)
{
    const std::vector<double> t = {0, 1, 2, 3, 4};
    const std::vector<double> y = {1.1, 2.9, 5.2, 6.8, 9.1};
    // Closed form of the least-squares line.
    const double n = 5, st = 10, sy = 25.1, stt = 30, sty = 0 * 1.1 + 2.9 + 10.4 + 20.4 + 36.4;
    // With these data sty is 70.1, so the slope is (5 * 70.1 - 10 * 25.1) / (5 * 30 - 100) = 99.5
    // / 50 = 1.99 and the intercept is (25.1 - 19.9) / 5 = 1.04.
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    const double intercept = (sy - slope * st) / n;
    double chi2 = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) chi2 += std::pow(y[i] - intercept - slope * t[i], 2);

    // Codes 0 and 1 select Classic and Modern; both must reach the same minimum from the same
    // data.
    for (int solver : {0, 1}) {
        SCOPED_TRACE(solver);
        FitSession s = residualSession(t, y, 1);
        s.config.solver = solver;
        const std::unique_ptr<fitting::Solver> impl = fitting::selectSolver(s.config);
        // The null third argument is the thread state, which only the model fits in these tests
        // supply.
        const SolveReport report = fitting::solveFit(*impl, s, nullptr);
        EXPECT_FALSE(fitting::failed(report.stop)) << report.message;
        const FitResults& r = s.results;
        ASSERT_EQ(r.parameters.size(), 2u);
        // A residual function has no named parameters, so the results are expected to label them
        // by index.
        EXPECT_EQ(r.parameters[0].name, "p0");
        EXPECT_EQ(r.parameters[1].name, "p1");
        // Within the solvers' own stopping tolerances.
        EXPECT_NEAR(r.parameters[0].value, intercept, 1e-6);
        EXPECT_NEAR(r.parameters[1].value, slope, 1e-6);
        EXPECT_TRUE(r.parameters[1].wasFit);
        // No per-parameter error is reported here even though the covariance itself is expected to
        // be available below.
        EXPECT_FALSE(r.parameters[1].errorAvailable);
        EXPECT_NEAR(r.chi2, chi2, 1e-10);
        // Five points less two coefficients leave 3 degrees of freedom, the divisor of the sigma
        // checked next.
        EXPECT_EQ(r.dof, 3);
        EXPECT_NEAR(r.sigma, std::sqrt(r.chi2 / 3), 1e-15);
        EXPECT_EQ(r.funcEvals, report.funcEvals);
        EXPECT_GT(r.funcEvals, 0);
        EXPECT_EQ(r.covarianceStatus, FitResults::CovarianceStatus::Available);
    }
}

TEST(SolveFitResidualFunction, ExactlyDeterminedFitLeavesSigmaAlone)
{
    FitSession s = residualSession({0, 1, 2}, {1, 2, 5}, 2);
    // A marker value: three points and three coefficients give zero degrees of freedom, so chi2 /
    // dof has no meaning and sigma must not be overwritten.
    s.results.sigma = 42.0;
    const auto solver = fitting::selectSolver(s.config);
    const SolveReport report = fitting::solveFit(*solver, s, nullptr);
    EXPECT_FALSE(fitting::failed(report.stop)) << report.message;
    EXPECT_EQ(s.results.dof, 0);
    EXPECT_EQ(s.results.sigma, 42.0);
    // 1 + 0 t + 1 t^2 passes through all three points.
    ASSERT_EQ(s.results.parameters.size(), 3u);
    EXPECT_NEAR(s.results.parameters[0].value, 1.0, 1e-6);
    EXPECT_NEAR(s.results.parameters[1].value, 0.0, 1e-6);
    EXPECT_NEAR(s.results.parameters[2].value, 1.0, 1e-6);
}

TEST(SolveFitResidualFunction, RefusesWhatCannotBeFitted)
{
    const auto solver = fitting::selectSolver(FitConfig{});
    // Degree 2 needs three coefficients but there are only two points. An equal count is accepted,
    // as the exactly determined fit shows.
    FitSession tooFew = residualSession({0, 1}, {1, 2}, 2);
    EXPECT_EQ(fitting::solveFit(*solver, tooFew, nullptr).message, "More parameters than data points");
    // Degree -1 makes paramCount() zero. Two points remain, so the refusal can only come from the
    // missing parameters.
    FitSession none = residualSession({0, 1}, {1, 2}, -1);
    const SolveReport r = fitting::solveFit(*solver, none, nullptr);
    EXPECT_EQ(r.stop, SolveStop::None);
    EXPECT_EQ(r.message, "No parameters to fit");
}

// ---- Model fits ----

struct RefusalCase {
    // Becomes the suffix of the generated test name, so it has to be unique in the table and use
    // only characters valid in an identifier.
    const char* name;
    FirstOrderOptions model;
    int solver;
    // Passed to FitSession to turn box constraints on; it is separate from the config flags below.
    bool box;
    bool lnRates;
    bool fastLn;
    bool cycles;
    bool paths;
    bool varidome;
    // Fixes the rate constants through the config, leaving the model's own parameter flags as they
    // were.
    bool allFixed;
    // Zero is a real override, not a request for the default: with one fitted k it gives 1
    // parameter against 0 points.
    int dataPoints;     // -1: from the model
    const char* refusal;  // empty: the fit must run
};

// Three reversible pairs closing a loop give six rate constants. The cycle condition says the
// product of the forward constants equals that of the reverse ones, which in ln k is a single
// linear equation.
FirstOrderOptions cycleModel()
{
    FirstOrderOptions o;
    o.reactions = "A = B\nB = C\nC = A";
    o.holdReverse = false;
    // Every rate 1: the start lies on the cycle's equality.
    o.startK = 1.0;
    return o;
}

class SolveModelFitSetup : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SolveModelFitSetup, RefusesOrRuns)
{
    const RefusalCase& c = GetParam();
    FirstOrder f(c.model);
    FitConfig config = FirstOrder::config(c.solver);
    config.fitLnRates = c.lnRates;
    config.fastLnRates = c.fastLn;
    config.useThermodynamicConstraints = c.cycles;
    config.usePathConstraints = c.paths;
    config.varidomeTrial = c.varidome;
    // Two iterations are enough, because the running cases assert only that a solve began and
    // residuals were evaluated, not that it converged.
    config.maxIterations = 2;
    // The fixture already excludes the initial concentrations from the fit, so fixing the rate
    // constants as well leaves nothing to vary.
    if (c.allFixed)
        for (const kinetics::ParameterInfo& p : f.model.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant) config.fixedParameters[p.name] = p.value;
    FitSession session(f.model, config, c.box, c.dataPoints);
    // A marker placed before the solve, so that the refusal branch can tell a chi2 left alone from
    // one overwritten with NaN.
    session.results.chi2 = 7.0;
    fitting::FitThreadState state = fitting::prepareForSolve(session, {});
    const auto solver = fitting::selectSolver(config);
    const SolveReport report = fitting::solveFit(*solver, session, &state);
    // Tests the first character, so an empty refusal text selects the branch where the fit must
    // run.
    if (*c.refusal != 0) {
        EXPECT_EQ(report.stop, SolveStop::None);
        EXPECT_EQ(report.message, c.refusal);
        EXPECT_EQ(report.iterations, 0);
        // A bounded solver's refusal blanks chi2; the Classic one leaves it.
        if (c.solver == 0)
            EXPECT_EQ(session.results.chi2, 7.0);
        else
            EXPECT_TRUE(std::isnan(session.results.chi2));
    } else {
        EXPECT_NE(report.stop, SolveStop::None) << report.message;
        EXPECT_GT(report.funcEvals, 0);
    }
}

// The refusal texts are compared whole, so any change of wording in the solve must be repeated
// here.
constexpr const char* kLnRefusal =
    "The bounded solver applies the thermodynamic cycle and path constraints in ln k. Turn on ln rates "
    "(Mox_fitLevmarLn=1), or turn the constraints off.";
constexpr const char* kNoCycles =
    "No linear equality constraints could be constructed from the thermodynamic cycles. Ensure enough parameters "
    "are being fit to warrant these constraints.";
constexpr const char* kNoPaths =
    "No linear equality constraints could be constructed from the user path constraints. Ensure the path "
    "definitions are valid and enough parameters are being fit to warrant these constraints.";

// After the model, the values are positional: solver, box, lnRates, fastLn, cycles, paths,
// varidome, allFixed, dataPoints, refusal. Each of the two fallback cases repeats the case before
// it with only varidome switched on, which turns that refusal into a run.
INSTANTIATE_TEST_SUITE_P(
    Cases, SolveModelFitSetup,
    ::testing::Values(
        RefusalCase{"AllFixedModern", {}, 1, false, false, false, false, false, false, true, -1, "No parameters to fit"},
        RefusalCase{"AllFixedClassic", {}, 0, false, false, false, false, false, false, true, -1, "No parameters to fit"},
        RefusalCase{"NoDataPoints", {}, 1, false, false, false, false, false, false, false, 0,
                    "More parameters than data points"},
        RefusalCase{"CyclesNeedLnRates", cycleModel(), 1, true, false, false, true, false, false, false, -1, kLnRefusal},
        RefusalCase{"PathsNeedLnRates", cycleModel(), 1, true, false, false, false, true, false, false, -1, kLnRefusal},
        RefusalCase{"FastLnRatesSatisfyTheCycles", cycleModel(), 2, true, false, true, true, false, false, false, -1, ""},
        RefusalCase{"CyclesWithLnRatesRun", cycleModel(), 1, true, true, false, true, false, false, false, -1, ""},
        RefusalCase{"NoCycleInTheModel", {}, 1, true, true, false, true, false, false, false, -1, kNoCycles},
        RefusalCase{"NoCycleInVaridomeFallsBackToBox", {}, 1, true, true, false, true, false, true, false, -1, ""},
        RefusalCase{"NoPathText", cycleModel(), 1, true, true, false, false, true, false, false, -1, kNoPaths},
        RefusalCase{"NoPathInVaridomeFallsBackToBox", cycleModel(), 1, true, true, false, false, true, true, false, -1,
                    ""},
        // Without box constraints Classic takes neither bounds nor equalities.
        RefusalCase{"ClassicWithoutBoxIgnoresConstraints", {}, 0, false, false, false, true, true, false, false, -1,
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A solver that moves the first entry by `shift` and reports success, to show
// what the solve makes of the point it gets back.
class ShiftingSolver : public fitting::Solver {
public:
    // The capability bits are whatever the test passes in, so a missing feature can be simulated
    // without a real solver that lacks it.
    ShiftingSolver(unsigned caps, double shift) : caps_(caps), shift_(shift) {}
    std::string_view name() const override { return "Shifting"; }
    unsigned capabilities() const override { return caps_; }
    SolveReport minimize(const fitting::LeastSquaresProblem&, const fitting::ProblemSpec& setup, const FitConfig&,
                         std::span<double> x) const override
    {
        // Keeps a copy of the problem description for the test to inspect afterwards; the member
        // is mutable because minimize is const.
        lastSpec = setup;
        // The shift applies in the solver's own coordinates. With ln rates on, 0.1 is added to ln
        // k, not to k.
        x[0] += shift_;
        SolveReport r;
        r.stop = SolveStop::SmallStep;
        r.iterations = 1;
        r.message = "moved";
        return r;
    }
    mutable fitting::ProblemSpec lastSpec;

private:
    unsigned caps_;
    double shift_;
};

// Box constraints, ln rates and cycle constraints are all on, the combination the setup table
// shows to be accepted for the cycle model.
FitSession cycleSession(const FirstOrder& f, int solver, FitConfig* out = nullptr)
{
    FitConfig config = FirstOrder::config(solver);
    config.fitLnRates = true;
    config.useThermodynamicConstraints = true;
    if (out != nullptr) *out = config;
    return FitSession(f.model, config, true);
}

TEST(SolveModelFit, CapabilitiesTheSolverLacksAreRefused)
{
    FirstOrder plain;
    FitSession bounded(plain.model, FirstOrder::config(1), true);
    fitting::FitThreadState s1 = fitting::prepareForSolve(bounded, {});
    // With no capability bits, the bounds are the feature found lacking; this plain session asks
    // for no equalities.
    EXPECT_EQ(fitting::solveFit(ShiftingSolver(0, 0.0), bounded, &s1).message,
              "The Shifting solver does not support parameter bounds.");

    FirstOrder cyc(cycleModel());
    FitSession constrained = cycleSession(cyc, 1);
    fitting::FitThreadState s2 = fitting::prepareForSolve(constrained, {});
    // Bounds are now offered, so the check gets past them and the refusal must name the equalities
    // instead.
    EXPECT_EQ(fitting::solveFit(ShiftingSolver(fitting::kSolverBoxBounds, 0.0), constrained, &s2).message,
              "The Shifting solver does not support linear equality constraints.");
}

TEST(SolveModelFit, BoundedSpecCarriesLnAndRateFlags)
{
    FirstOrder f(cycleModel());
    FitSession session = cycleSession(f, 1);
    fitting::FitThreadState state = fitting::prepareForSolve(session, {});
    const ShiftingSolver solver(fitting::kSolverBoxBounds | fitting::kSolverLinearEqualities, 0.0);
    fitting::solveFit(solver, session, &state);
    const fitting::ProblemSpec& setup = solver.lastSpec;
    const std::size_t m = session.params().fittingArray.size();
    // Six fitted entries, one for each direction of the three pairs. The flags and bounds below
    // must have one element per entry, and the single cycle gives a 1 by 6 constraint matrix.
    EXPECT_EQ(m, 6u);
    EXPECT_TRUE(setup.forBoundedSolver);
    EXPECT_EQ(setup.lower.size(), m);
    EXPECT_EQ(setup.lnFlags, std::vector<bool>(m, true));
    EXPECT_EQ(setup.rateConstantFlags, std::vector<bool>(m, true));
    EXPECT_EQ(setup.constraints.rows, 1);
    EXPECT_EQ(setup.constraints.cols, 6);
}

// Every solver, Classic included, turns a point off the equalities into a failure
// that names the violation.
TEST(SolveModelFit, EndingOffTheEqualitiesIsAFailure)
{
    // The code only changes the session's config; the stub does the solving both times.
    for (int solverCode : {0, 1}) {
        SCOPED_TRACE(solverCode);
        FirstOrder f(cycleModel());
        FitSession session = cycleSession(f, solverCode);
        fitting::FitThreadState state = fitting::prepareForSolve(session, {});
        // All rates start at 1, so each ln k is 0 and the cycle equation holds exactly. Moving one
        // ln k by 0.1 leaves a violation of 0.1, the figure the message must quote.
        const ShiftingSolver solver(fitting::kSolverBoxBounds | fitting::kSolverLinearEqualities, 0.1);
        // The capture has to exist before solveFit runs, or the warning would be missed.
        testsupport::LogCapture log;
        const SolveReport report = fitting::solveFit(solver, session, &state);
        EXPECT_EQ(report.stop, SolveStop::None);
        // rfind with position 0 tests for a prefix. The relative violation that follows is left
        // unchecked, and the end of the sentence is searched for separately.
        EXPECT_EQ(report.message.rfind("The fit ended off the linear equality constraints (max |Ax - b| = 0.1, ", 0),
                  0u)
            << report.message;
        EXPECT_NE(report.message.find(" relative). The result is not valid."), std::string::npos);
        EXPECT_TRUE(fitting::failed(report.stop));
        bool warned = false;
        for (const std::string& line : log.lines())
            warned = warned || line.rfind("warning FIT_SOLVE: Shifting solver: The fit ended off", 0) == 0;
        EXPECT_TRUE(warned);
    }
}

TEST(SolveModelFit, StayingOnTheEqualitiesKeepsTheStop)
{
    FirstOrder f(cycleModel());
    FitSession session = cycleSession(f, 1);
    fitting::FitThreadState state = fitting::prepareForSolve(session, {});
    // A zero shift returns the start itself, which lies on the equality, so the stub's stop and
    // message must come through unchanged.
    const SolveReport report = fitting::solveFit(
        ShiftingSolver(fitting::kSolverBoxBounds | fitting::kSolverLinearEqualities, 0.0), session, &state);
    EXPECT_EQ(report.stop, SolveStop::SmallStep) << report.message;
    EXPECT_EQ(report.message, "moved");
    // Jacobian at the solution and the KKT verdict follow a successful stop.
    EXPECT_EQ(report.jacobian.size(), static_cast<std::size_t>(session.dataPointCount) * 6u);
    EXPECT_NE(session.results.kkt.status, FitResults::KktStatus::Unknown);
}

TEST(SolveModelFit, ModernFitStoresCovarianceKktAndStatistics)
{
    fitting::solvetest::FirstOrderOptions o;
    // Alternating offsets cannot be matched by a change of k, so chi2 stays above zero and the
    // sigma check has something to measure.
    o.offsets = {0.01, -0.01};
    FirstOrder f(o);
    FitSession session(f.model, FirstOrder::config(1), false);
    fitting::FitThreadState state = fitting::prepareForSolve(session, {});
    const auto solver = fitting::selectSolver(session.config);
    const SolveReport report = fitting::solveFit(*solver, session, &state);
    ASSERT_FALSE(fitting::failed(report.stop)) << report.message;
    const FitResults& r = session.results;
    EXPECT_EQ(r.kkt.status, FitResults::KktStatus::Converged);
    EXPECT_EQ(r.covarianceStatus, FitResults::CovarianceStatus::Available);
    // 21 points less the one fitted constant, k+1; k-1 is held at 0.
    EXPECT_EQ(r.dof, 20);
    // The evaluation count is kept in the thread state, and the results must report that same
    // number.
    EXPECT_EQ(r.funcEvals, state.evaluationCount);
    EXPECT_DOUBLE_EQ(r.chi2, report.finalChi2);
    // Unnormalised data: errors scale by the chi2 estimate sqrt(chi2 / (n - 1)).
    EXPECT_TRUE(r.errorsScaledBySigma);
    EXPECT_NEAR(r.sigma, std::sqrt(r.chi2 / 20.0), 1e-15);
    EXPECT_FALSE(report.jacobian.empty());
}

TEST(SolveModelFit, AbortMidwayKeepsThePointReached)
{
    FirstOrder f;
    FitSession session(f.model, FirstOrder::config(1), false);
    int polls = 0;
    // The first 12 polls return false and the 13th onwards return true, so the abort should arrive
    // after work has started. The counter is captured by reference and must outlive the state.
    fitting::FitThreadState state = fitting::prepareForSolve(session, [&polls] { return ++polls > 12; });
    const auto solver = fitting::selectSolver(session.config);
    const SolveReport report = fitting::solveFit(*solver, session, &state);
    EXPECT_EQ(report.stop, SolveStop::Aborted);
    EXPECT_EQ(session.results.stopReason, FitResults::StopReason::UserAborted);
    // The model's own value is untouched; the session's vector holds the point reached.
    EXPECT_DOUBLE_EQ(f.modelK(), 0.3);
    // Only the sign is checked, because how far k has moved by the 13th poll depends on the
    // solver's path.
    const double k = session.params().paramByFitIndex(0).value;
    EXPECT_GT(k, 0.0);
    // The statistics are filled in for an aborted fit too, again 21 - 1.
    EXPECT_EQ(session.results.dof, 20);
}

// Fast adds its own deadline to whatever checker the state has; the other
// solvers leave time limits to the caller.
TEST(SolveModelFit, FastCarriesItsOwnDeadline)
{
    for (int solverCode : {1, 2}) {
        SCOPED_TRACE(solverCode);
        FirstOrder f;
        FitConfig config = FirstOrder::config(solverCode);
        // One nanosecond has passed by the time a deadline is first looked at, so a solver that
        // honours the limit must abort.
        config.maxFitTime = 1e-9;
        FitSession session(f.model, config, false);
        fitting::FitThreadState state = fitting::prepareForSolve(session, {});
        const auto solver = fitting::selectSolver(config);
        const SolveReport report = fitting::solveFit(*solver, session, &state);
        // Compares two booleans: Fast, code 2, must abort, and Modern, code 1, must end for some
        // other reason despite the same config.
        EXPECT_EQ(report.stop == SolveStop::Aborted, solverCode == 2) << report.message;
    }
}

TEST(PrepareForSolve, SharesTheSessionsVectorAndChecker)
{
    FirstOrder f;
    FitSession session(f.model, FirstOrder::config(1), false);
    bool stop = false;
    fitting::FitThreadState state = fitting::prepareForSolve(session, [&stop] { return stop; });
    // Pointer equality matters: the state works on the session's own vector, which is how an
    // aborted fit leaves its point in the session.
    EXPECT_EQ(state.params, session.paramVector.get());
    EXPECT_EQ(state.dataPointCount, session.dataPointCount);
    EXPECT_EQ(state.config, session.config);
    ASSERT_TRUE(state.abortChecker());
    EXPECT_FALSE(state.abortRequested());
    // The checker reads this variable by reference, so flipping it shows that the state calls the
    // checker anew instead of remembering an earlier answer.
    stop = true;
    EXPECT_TRUE(state.abortRequested());
    // An empty checker stays empty, so the state can tell that there is nothing to poll.
    EXPECT_FALSE(fitting::prepareForSolve(session, {}).abortChecker());
}

}  // namespace
