#include "fitting/solve/finer_steps.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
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

// Two reversible steps with four rate constants, one observable measured in
// each experiment with 1 % noise from a fixed seed; the fits start away from
// the truth.
struct ProblemSetup {
    const char* reactions;
    const char* observable;
    std::vector<std::vector<std::pair<std::string, double>>> initial;  // per experiment
    double duration;
    int points;
    double firstLogTime;  // log-spaced sample times from here to the end; 0: evenly spaced from 0
    std::vector<double> truth;
    std::vector<double> start;
};

// E + S = ES = E + P, P measured in two experiments (S0 = 2 and 8, E0 = 1); the
// fits start a factor of two off.
const ProblemSetup kSmallEnzyme{"E + S = ES\nES = E + P",
                               "P",
                               {{{"E", 1.0}, {"S", 2.0}}, {{"E", 1.0}, {"S", 8.0}}},
                               10.0,
                               30,
                               0.0,
                               {2.0, 1.0, 1.5, 0.3},
                               {4.0, 0.5, 0.75, 0.6}};

// A = B = C with rate constants from 1e3 down to 1e-3, three experiments each
// starting from one species, sampled on a log time axis that sees every phase;
// the fits start a factor of two off. k+2 and k-2 lie where the finest relative
// step (x 0.001) falls below the smallest parameter change (1e-4): stopping a
// level short left the fit 2.4e-4 above the minimum.
const ProblemSetup kWideRates{"A = B = C",
                             "A + 0.5*B + 1.5*C",
                             {{{"A", 1.0}}, {{"B", 1.0}}, {{"C", 1.0}}},
                             1000.0,
                             200,
                             1e-4,
                             {1e3, 30.0, 3e-3, 1e-3},
                             {2e3, 15.0, 6e-3, 5e-4}};

class Problem {
public:
    static constexpr double kFitTolerance = 1e-8;
    inline static const char* const kNames[] = {"k+1", "k-1", "k+2", "k-2"};

    explicit Problem(const ProblemSetup& setup) : setup_(setup)
    {
        const std::size_t experiments = setup.initial.size();
        model = kinetics::simtest::makeModel(setup.reactions, std::vector<std::vector<double>>(experiments, {setup.duration}),
                                             {setup.observable});
        for (std::size_t e = 0; e < experiments; ++e) {
            kinetics::simtest::setInitial(model, static_cast<int>(e), 0, setup.initial[e]);
            kinetics::Experiment& x = model.experiments[e];
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            x.metadata.fitObservables[0] = true;
            x.metadata.integratorErrorTolerance = kFitTolerance;
        }
        model.repository = &repository;
        setRates(model, setup.truth);
        const std::vector<std::vector<double>> clean = simulated(model, 1e-12);
        std::mt19937 rng(20261216);
        for (std::size_t e = 0; e < experiments; ++e) {
            const std::vector<double>& p = clean[e];
            double top = 0.0;
            for (double v : p) top = std::max(top, std::fabs(v));
            kinetics::Trace trace(1);
            for (int j = 0; j < setup.points; ++j) {
                // Uniform with unit variance, from the generator's portable output.
                const double u = (static_cast<double>(rng()) / 4294967296.0 - 0.5) * std::sqrt(12.0);
                trace.addColumn(time(j), {p[static_cast<std::size_t>(j)] + 0.01 * top * u});
            }
            kinetics::Experiment& x = model.experiments[e];
            x.mixsteps[0].dataRefs.resize(1);
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(trace));
        }
        setRates(model, setup.start);
    }
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    double time(int j) const
    {
        const double f = static_cast<double>(j) / (setup_.points - 1);
        if (setup_.firstLogTime > 0.0) return setup_.firstLogTime * std::pow(setup_.duration / setup_.firstLogTime, f);
        return setup_.duration * f;
    }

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

    // The observable at the sample times of each experiment, integrated at `tolerance`.
    std::vector<std::vector<double>> simulated(const kinetics::System& m, double tolerance) const
    {
        kinetics::System copy = m.clone();
        for (kinetics::Experiment& x : copy.experiments) x.metadata.integratorErrorTolerance = tolerance;
        fitting::FitSimulator sim(copy, &repository, fitting::FitDomain::wholeSystem(copy));
        sim.simulateAllFromSystem();
        std::vector<std::vector<double>> out(copy.experiments.size());
        for (std::size_t e = 0; e < out.size(); ++e)
            for (int j = 0; j < setup_.points; ++j)
                out[e].push_back(sim.getSimulatedObservable(static_cast<int>(e), 0, time(j), false));
        return out;
    }

    // Measured minus model at rate constants k, with an accurate integration.
    Eigen::VectorXd residuals(const std::vector<double>& k) const
    {
        kinetics::System m = model.clone();
        setRates(m, k);
        const std::vector<std::vector<double>> p = simulated(m, 1e-12);
        const auto n = static_cast<Eigen::Index>(setup_.points);
        Eigen::VectorXd r(static_cast<Eigen::Index>(p.size()) * n);
        for (std::size_t e = 0; e < p.size(); ++e) {
            const kinetics::Trace& measured = *repository.get(model.experiments[e].mixsteps[0].dataRefs[0].traceId);
            for (int j = 0; j < setup_.points; ++j)
                r(static_cast<Eigen::Index>(e) * n + j) =
                    measured.getData(static_cast<std::size_t>(j), 0) - p[e][static_cast<std::size_t>(j)];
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

private:
    const ProblemSetup& setup_;
};

// The least-squares minimum comes from a Modern fit with a tight integration,
// confirmed by a second method: no Gauss-Newton step on central differences of
// accurate residuals lowers its SSE. Both solvers at the shipped settings must
// end there. Classic used to stop where its coarse difference quotients
// vanished and still report convergence; with rates of 0.001 to 0.1 it then
// stopped one level short, where their steps at the finest level fell below
// the smallest parameter change.
class LeastSquaresMinimum : public ::testing::TestWithParam<const ProblemSetup*> {};

TEST_P(LeastSquaresMinimum, ShippedSettingsReachIt)
{
    const Problem problem(*GetParam());
    const FitResults reference = problem.fit(shipped(1), 1e-11);
    ASSERT_TRUE(convergedStop(reference.stopReason)) << reference.stopReasonDetail;
    const std::vector<double> best = Problem::rates(reference);
    const double minimum = problem.sse(best);
    ASSERT_GT(minimum, 0.0);
    ASSERT_LT(problem.remainingDecrease(best), 1e-9 * minimum);

    for (int solver : {0, 1}) {
        SCOPED_TRACE(solver);
        const FitResults r = problem.fit(shipped(solver));
        // Classic went on to the finest step of the refit rule; Modern has none.
        EXPECT_EQ(r.refit, solver == 0 ? fitting::kFinestRefit : 0);
        EXPECT_TRUE(convergedStop(r.stopReason)) << r.stopReasonDetail;
        const double excess = (problem.sse(Problem::rates(r)) - minimum) / minimum;
        EXPECT_LT(excess, 1e-6);
        EXPECT_GT(excess, -1e-9);
        EXPECT_EQ(r.kkt.status, FitResults::KktStatus::Converged);
        for (const char* name : Problem::kNames) EXPECT_TRUE(r.parameterByName(name)->errorAvailable) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, LeastSquaresMinimum, ::testing::Values(&kSmallEnzyme, &kWideRates),
                         [](const auto& info) { return info.index == 0 ? "SmallEnzyme" : "WideRates"; });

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
        // finest step is taken at 1e-4 rather than drop the column, so the
        // optimality check and the error still see the parameter.
        RoundCase{"AStepBelowTheSmallestChangeIsFloored", 0.05, 0, 0, 500, 1, 2, true},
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
    // Relative steps 0.1, 0.01, 0.001 (absolute below the step itself); past
    // the configured level a step under the smallest parameter change is taken
    // at it, so a level counts only while some step still shrinks.
    struct Case {
        double k;
        double smallestChange;
        int from;
        int finest;
    };
    // 0.05: 5e-3, 5e-4, then 5e-5 floored to 1e-4. 0.005: 5e-4 below the scale
    // (0.01 absolute), then 5e-6 floored to 1e-4. With a smallest change of 1e-3,
    // 0.05 goes from 5e-3 to 1e-3 and no further. 5e-7: the unrefined step
    // (1e-5 after the small-rate scaling) already drops the column, and no
    // round brings it back.
    for (const Case& c : {Case{1.0, 1e-4, 0, 2}, Case{1.0, 1e-4, 1, 2}, Case{0.05, 1e-4, 0, 2},
                          Case{0.005, 1e-4, 0, 2}, Case{0.05, 1e-3, 0, 1}, Case{1.0, 1e-4, 3, 3},
                          Case{5e-7, 1e-4, 0, 0}}) {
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

// A Varidome trial fit goes finer only while its chi2 lies at or just above the
// chi2 it is held against: anywhere else no round changes the verdict.
TEST(FinerSteps, TrialFitsGoFinerOnlyNearTheirThreshold)
{
    FirstOrderOptions o;
    o.trueK = 0.5;
    o.startK = 0.3;
    o.offsets = {0.01, -0.02, 0.015, 0.0, -0.01};
    FirstOrder f(o);
    FitConfig config = shipped(0);
    config.trialChi2Threshold = std::numeric_limits<double>::infinity();
    const FitResults coarse = fitting::runFit(config, f.model, std::nullopt, {});
    ASSERT_TRUE(convergedStop(coarse.stopReason)) << coarse.stopReasonDetail;
    EXPECT_EQ(coarse.refit, 0);
    const double chi2 = coarse.chi2;
    ASSERT_GT(chi2, 0.0);

    struct Case {
        double threshold;
        bool finer;
    };
    for (const Case& c : {Case{chi2 * (1.0 - 1e-4), true}, Case{chi2, true}, Case{chi2 / 1.01, false},
                          Case{chi2 * 1.01, false}, Case{0.0, true}}) {
        SCOPED_TRACE(c.threshold);
        config.trialChi2Threshold = c.threshold;
        const FitResults r = fitting::runFit(config, f.model, std::nullopt, {});
        EXPECT_EQ(r.refit > 0, c.finer);
        EXPECT_LE(r.chi2, chi2);
    }
}
