#include "fitting/solve/finer_steps.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "fitting/config/fit_domain.h"
#include "fitting/config/solver_settings.h"
#include "fitting/driver/run_fit.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/first_order_fixture.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using fitting::FitConfig;
using fitting::FitResults;
using fitting::solvetest::FirstOrder;
using fitting::solvetest::FirstOrderOptions;

// The shipped solver settings, as a new project fits with them.
FitConfig shipped(int solver)
{
    fitting::SolverSettings settings;
    settings.fitSolver = solver;
    FitConfig c = fitting::withSolverSettings(FitConfig{}, settings);
    c.function = 18;
    c.maxFitTime = 0.0;
    return c;
}

bool convergedStop(FitResults::StopReason r)
{
    const auto code = static_cast<std::int32_t>(r);
    return code >= 1 && code <= 5 && r != FitResults::StopReason::MaxIterations;
}

// E + S = ES = E + P, P measured in two experiments (S0 = 2 and 8, E0 = 1) with
// 1 % noise from a fixed seed; the fits start a factor of two off.
class SmallEnzyme {
public:
    static constexpr int kPoints = 30;
    static constexpr double kDuration = 10.0;
    static constexpr double kFitTolerance = 1e-8;
    inline static const std::vector<double> kTruth = {2.0, 1.0, 1.5, 0.3};
    inline static const std::vector<double> kStart = {4.0, 0.5, 0.75, 0.6};
    inline static const char* const kNames[] = {"k+1", "k-1", "k+2", "k-2"};

    SmallEnzyme()
    {
        model = kinetics::simtest::makeModel("E + S = ES\nES = E + P", {{kDuration}, {kDuration}}, {"P"});
        const double s0[] = {2.0, 8.0};
        for (int e = 0; e < 2; ++e) {
            kinetics::simtest::setInitial(model, e, 0, {{"E", 1.0}, {"S", s0[e]}});
            kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            x.metadata.fitObservables[0] = true;
            x.metadata.integratorErrorTolerance = kFitTolerance;
        }
        model.repository = &repository;
        setRates(model, kTruth);
        const std::vector<std::vector<double>> clean = simulated(model, 1e-12);
        std::mt19937 rng(20261216);
        for (int e = 0; e < 2; ++e) {
            const std::vector<double>& p = clean[static_cast<std::size_t>(e)];
            double top = 0.0;
            for (double v : p) top = std::max(top, v);
            kinetics::Trace trace(1);
            for (int j = 0; j < kPoints; ++j) {
                // Uniform with unit variance, from the generator's portable output.
                const double u = (static_cast<double>(rng()) / 4294967296.0 - 0.5) * std::sqrt(12.0);
                trace.addColumn(time(j), {p[static_cast<std::size_t>(j)] + 0.01 * top * u});
            }
            kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
            x.mixsteps[0].dataRefs.resize(1);
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(trace));
        }
        setRates(model, kStart);
    }
    SmallEnzyme(const SmallEnzyme&) = delete;
    SmallEnzyme& operator=(const SmallEnzyme&) = delete;

    static double time(int j) { return kDuration * j / (kPoints - 1); }

    static void setRates(kinetics::System& m, const std::vector<double>& k)
    {
        for (int r = 0; r < 4; ++r) kinetics::simtest::setRate(m, r, k[static_cast<std::size_t>(r)]);
    }

    static std::vector<double> rates(const FitResults& r)
    {
        std::vector<double> k;
        for (const char* name : kNames) {
            const FitResults::ParameterResult* p = r.parameterByName(name);
            k.push_back(p != nullptr ? p->value : std::nan(""));
        }
        return k;
    }

    // P at the sample times of each experiment, integrated at `tolerance`.
    std::vector<std::vector<double>> simulated(const kinetics::System& m, double tolerance) const
    {
        kinetics::System copy = m.clone();
        for (kinetics::Experiment& x : copy.experiments) x.metadata.integratorErrorTolerance = tolerance;
        fitting::FitSimulator sim(copy, &repository, fitting::FitDomain::wholeSystem(copy));
        sim.simulateAllFromSystem();
        std::vector<std::vector<double>> out(2);
        for (int e = 0; e < 2; ++e)
            for (int j = 0; j < kPoints; ++j)
                out[static_cast<std::size_t>(e)].push_back(sim.getSimulatedObservable(e, 0, time(j), false));
        return out;
    }

    // Measured minus model at rate constants k, with an accurate integration.
    Eigen::VectorXd residuals(const std::vector<double>& k) const
    {
        kinetics::System m = model.clone();
        setRates(m, k);
        const std::vector<std::vector<double>> p = simulated(m, 1e-12);
        Eigen::VectorXd r(2 * kPoints);
        for (int e = 0; e < 2; ++e) {
            const kinetics::Trace& measured =
                *repository.get(model.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs[0].traceId);
            for (int j = 0; j < kPoints; ++j)
                r(e * kPoints + j) =
                    measured.getData(static_cast<std::size_t>(j), 0) - p[static_cast<std::size_t>(e)][static_cast<std::size_t>(j)];
        }
        return r;
    }

    double sse(const std::vector<double>& k) const { return residuals(k).squaredNorm(); }

    // What a Gauss-Newton step from k would still gain, from a central-difference
    // Jacobian of the accurate residuals: 0 at the least-squares minimum.
    double remainingDecrease(const std::vector<double>& k) const
    {
        const Eigen::VectorXd r = residuals(k);
        Eigen::MatrixXd J(r.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const double h = 1e-4 * k[static_cast<std::size_t>(i)];
            std::vector<double> up = k;
            std::vector<double> down = k;
            up[static_cast<std::size_t>(i)] += h;
            down[static_cast<std::size_t>(i)] -= h;
            J.col(i) = (residuals(up) - residuals(down)) / (2.0 * h);
        }
        const Eigen::VectorXd step = J.colPivHouseholderQr().solve(r);
        return (J * step).squaredNorm();
    }

    FitResults fit(const FitConfig& config, std::optional<double> tolerance = std::nullopt) const
    {
        kinetics::System m = model.clone();
        if (tolerance)
            for (kinetics::Experiment& x : m.experiments) x.metadata.integratorErrorTolerance = *tolerance;
        return fitting::runFit(config, m, std::nullopt, {});
    }

    kinetics::TraceRepository repository;
    kinetics::System model;
};

// The least-squares minimum comes from a Modern fit with a tight integration,
// confirmed by a second method: no Gauss-Newton step on central differences of
// accurate residuals lowers its SSE. Both solvers at the shipped settings must
// end there; Classic used to stop where its coarse difference quotients
// vanished and still report convergence.
TEST(FinerSteps, ShippedSettingsReachTheLeastSquaresMinimum)
{
    const SmallEnzyme problem;
    const FitResults reference = problem.fit(shipped(1), 1e-11);
    ASSERT_TRUE(convergedStop(reference.stopReason)) << reference.stopReasonDetail;
    const std::vector<double> best = SmallEnzyme::rates(reference);
    const double minimum = problem.sse(best);
    ASSERT_GT(minimum, 0.0);
    ASSERT_LT(problem.remainingDecrease(best), 1e-9 * minimum);

    for (int solver : {0, 1}) {
        SCOPED_TRACE(solver);
        const FitResults r = problem.fit(shipped(solver));
        // Classic went on to the finest step of the refit rule; Modern has none.
        EXPECT_EQ(r.refit, solver == 0 ? fitting::kFinestRefit : 0);
        EXPECT_TRUE(convergedStop(r.stopReason)) << r.stopReasonDetail;
        const double excess = (problem.sse(SmallEnzyme::rates(r)) - minimum) / minimum;
        EXPECT_LT(excess, 1e-6);
        EXPECT_GT(excess, -1e-9);
        EXPECT_EQ(r.kkt.status, FitResults::KktStatus::Converged);
        for (const char* name : SmallEnzyme::kNames) EXPECT_TRUE(r.parameterByName(name)->errorAvailable) << name;
    }
}

struct RoundCase {
    const char* name;
    double trueK;
    int solver;
    int refitIn;
    int maxIterations;
    int refitLeast;  // the results' refit lies in [refitLeast, refitMost]
    int refitMost;
    bool converged;
};

class FinerRounds : public ::testing::TestWithParam<RoundCase> {};

TEST_P(FinerRounds, RecordTheLevelTheFitEndedAt)
{
    const RoundCase& c = GetParam();
    FirstOrderOptions o;
    o.trueK = c.trueK;
    o.startK = 0.6 * c.trueK;
    o.offsets = {0.01, -0.02, 0.015, 0.0, -0.01};
    FirstOrder f(o);
    FitConfig config = shipped(c.solver);
    config.refit = c.refitIn;
    config.maxIterations = c.maxIterations;
    const FitResults r = fitting::runFit(config, f.model, std::nullopt, {});
    EXPECT_GE(r.refit, c.refitLeast);
    EXPECT_LE(r.refit, c.refitMost);
    EXPECT_LE(r.iterations, c.maxIterations);
    EXPECT_EQ(convergedStop(r.stopReason), c.converged) << r.stopReasonDetail;
    if (!c.converged) return;
    const FitResults::ParameterResult* k = r.parameterByName("k+1");
    ASSERT_NE(k, nullptr);
    // No round drops the parameter's column, so its error stays available.
    EXPECT_TRUE(k->errorAvailable);
    EXPECT_EQ(r.kkt.status, FitResults::KktStatus::Converged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinerRounds,
    ::testing::Values(
        // A fresh fit goes on at x 0.1 and, while that gains, at x 0.01.
        RoundCase{"FreshClassicGoesFiner", 0.5, 0, 0, 500, 1, 2, true},
        // Refine keeps its meaning: the next smaller step, and none past the finest.
        RoundCase{"RefineStartsOneFiner", 0.5, 0, 1, 500, 1, 2, true},
        RoundCase{"FinestStepHasNoFinerRound", 0.5, 0, 2, 500, 2, 2, true},
        RoundCase{"LaterRefinesKeepTheirCount", 0.5, 0, 5, 500, 5, 5, true},
        // 0.05 x 0.001 falls below the smallest parameter change (1e-4): the
        // column would be dropped, so the rounds stop one level short.
        RoundCase{"ADroppedColumnEndsTheRounds", 0.05, 0, 0, 500, 1, 1, true},
        // The rounds share the iteration limit; a fit stopped by it goes no further.
        RoundCase{"IterationLimitEndsTheFit", 0.5, 0, 0, 1, 0, 0, false},
        RoundCase{"ModernHasNoRounds", 0.5, 1, 1, 500, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinerSteps, FinestUsableLevelFollowsTheStepRule)
{
    FirstOrder f;
    const FitConfig base = shipped(0);
    fitting::FitSession session(f.model, base, false);
    const fitting::FitParameterVector& params = session.params();
    ASSERT_EQ(params.fittingArray.size(), 1u);
    const fitting::FitParameter& p = params.paramByFitIndex(0);
    // Relative steps 0.1, 0.01, 0.001 (absolute below the step itself); a step
    // under the smallest parameter change is 0 and drops the column.
    struct Case {
        double k;
        double smallestChange;
        int from;
        int finest;
    };
    for (const Case& c : {Case{1.0, 1e-4, 0, 2}, Case{1.0, 1e-4, 1, 2}, Case{0.05, 1e-4, 0, 1},
                          Case{0.005, 1e-4, 0, 1}, Case{0.05, 1e-3, 0, 0}, Case{1.0, 1e-4, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << c.k << " " << c.smallestChange << " " << c.from);
        FitConfig config = base;
        config.minParamDelta = c.smallestChange;
        const std::vector<double> x = {params.toFittingSpace(c.k, p.constraint, p.kind)};
        EXPECT_EQ(fitting::finestUsableRefit(config, c.from, params, x), c.finest);
    }
    // A relative step the rule no longer shrinks (1e-6) gives no finer level.
    FitConfig tiny = base;
    tiny.finiteDiffScale = 1e-6;
    tiny.minParamDelta = 1e-12;
    const std::vector<double> one = {params.toFittingSpace(1.0, p.constraint, p.kind)};
    EXPECT_EQ(fitting::finestUsableRefit(tiny, 0, params, one), 0);
}

}  // namespace
