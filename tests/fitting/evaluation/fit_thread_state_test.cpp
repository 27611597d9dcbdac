/*
 * Checks what a fit's thread state keeps between evaluations and when it lets go of it: its
 * Jacobian workers, the integrator options derived from the settings, the cached evaluation and
 * the walk over the residuals. Setting a configuration is the central event, since it passes the
 * options on to existing workers, unbinds the cached evaluation from its point and has the data
 * walked again. The parameter vector is only pointed to, so it has to be attached before the model
 * function runs and must outlive the state.
 */
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/svd_amplitude_fixture.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;

TEST(FitThreadState, WorkersGrowOnlyAndCarryTheCallbackOfTheirTime)
{
    DecayModel m(1.0, {DecayExperiment{}});
    FitThreadState state(m.model, FitConfig{}, 8, FitDomain::wholeSystem(m.model));
    state.prepareJacobianWorkers(0);
    EXPECT_TRUE(state.workers.empty());
    state.prepareJacobianWorkers(2);
    ASSERT_EQ(state.workers.size(), 2u);
    EXPECT_FALSE(state.workers[0].abortChecker());
    // Asking for a count already reached adds nothing.
    state.prepareJacobianWorkers(2);
    EXPECT_EQ(state.workers.size(), 2u);
    // The callback is set after the first two workers exist and before the next two are made.
    // Workers 0 and 1 therefore stay without it, and only the new ones carry it; a caller who
    // wants it in all workers has to set it first.
    state.setAbortChecker([] { return true; });
    state.prepareJacobianWorkers(4);
    ASSERT_EQ(state.workers.size(), 4u);
    EXPECT_FALSE(state.workers[1].abortChecker());
    ASSERT_TRUE(state.workers[3].abortChecker());
    EXPECT_TRUE(state.workers[3].abortChecker()());
    EXPECT_EQ(state.workers[3].dataPointCount, 8);
    // A worker starts without a thread pool or parameter vector of its own, so whoever uses it
    // must attach its parameters.
    EXPECT_EQ(state.workers[3].pool, nullptr);
    EXPECT_EQ(state.workers[3].params, nullptr);
}

TEST(FitThreadState, SimulatorOptionsFollowTheSolver)
{
    DecayModel m(1.0, {DecayExperiment{}});
    FitThreadState state(m.model, FitConfig{}, 0, FitDomain::wholeSystem(m.model));
    state.prepareJacobianWorkers(2);
    struct Case {
        int solver;
        bool tolerance;
        bool stepFraction;
    };
    // The same state runs through all three cases, starting with the one that sets both options.
    // Solvers 2 and 0 thus also prove that options left from the previous settings are cleared, in
    // the workers as well as in the state itself.
    for (const Case c : {Case{1, true, true}, Case{2, true, false}, Case{0, false, false}}) {
        FitConfig config;
        config.solver = c.solver;
        config.integratorTolerance = 3e-9;
        config.integratorMaxStepFraction = 0.05;
        state.setConfig(config);
        for (const FitThreadState* s : {&state, &state.workers[0], &state.workers[1]}) {
            const kinetics::Simulator& sim = s->simulator.simulator();
            // An option the solver does not use is left unset rather than given a default value.
            EXPECT_EQ(sim.endpointTolerance.has_value(), c.tolerance) << "solver " << c.solver;
            EXPECT_EQ(sim.maxStepFraction.has_value(), c.stepFraction) << "solver " << c.solver;
            if (c.tolerance) { EXPECT_EQ(*sim.endpointTolerance, 3e-9); }
            if (c.stepFraction) { EXPECT_EQ(*sim.maxStepFraction, 0.05); }
            EXPECT_EQ(s->config, config);
        }
    }
}

TEST(FitThreadState, FastStatusNamesAModelTheNativeSimulatorCannotTake)
{
    DecayModel m(1.0, {DecayExperiment{}});
    FitConfig fast;
    fast.solver = 2;
    FitThreadState ok(m.model, fast, 0, FitDomain::wholeSystem(m.model));
    EXPECT_EQ(ok.fastStatus, "");
    EXPECT_NE(ok.simulator.fastSimulation(), nullptr);

    // A system with one bare mixing step and no reactions or species: the native simulation is
    // refused, yet the state is still constructed and the fallback counter can be read.
    kinetics::System empty;
    kinetics::Experiment e;
    e.mixsteps.emplace_back();
    empty.experiments.push_back(e);
    FitThreadState refused(empty, fast, 0, FitDomain({0}));
    EXPECT_NE(refused.fastStatus, "");
    EXPECT_EQ(refused.simulator.fastSimulation(), nullptr);
    EXPECT_EQ(refused.fastIntegratorFallbacks(), 0u);
}

// The cached evaluation is bound to its point and to the settings it ran
// under; results cached without a point are bound to none.
TEST(FitThreadState, CachedEvaluationIsServedOnlyAtItsPointAndSettings)
{
    DecayModel m(1.0, {DecayExperiment{}});
    Prepared p = prepare(m, FitConfig{});
    ASSERT_EQ(p.status, 0);
    FitThreadState& state = *p.state;
    const std::vector<double> x = p.x;
    std::vector<double> other = x;
    // The next representable number above the start value (the target 2x + 1 lies above x for any
    // x > -1). Missing the cache for so small a step shows that points are compared exactly,
    // without a tolerance.
    other[0] = std::nextafter(other[0], 2.0 * other[0] + 1.0);
    EXPECT_TRUE(state.cachedAt(x));
    EXPECT_FALSE(state.cachedAt(other));
    EXPECT_FALSE(state.cachedAt({}));

    // Even identical settings undo the binding to the point, while the results themselves stay
    // stored.
    state.setConfig(state.config);
    EXPECT_FALSE(state.cachedAt(x));
    EXPECT_TRUE(state.cachedResults.has_value());

    state.cacheEvaluation(*state.cachedResults, x);
    EXPECT_TRUE(state.cachedAt(x));
    // Storing results without a point also removes the binding made just before, so old
    // coordinates cannot vouch for new results.
    state.cacheResults(*state.cachedResults);
    EXPECT_FALSE(state.cachedAt(x));
    // Bound once more, so that clearing the caches has a binding to remove.
    state.cacheEvaluation(*state.cachedResults, x);
    state.clearCaches();
    EXPECT_FALSE(state.cachedAt(x));
}

// An evaluation that solved amplitudes began from the values solved before
// it: the results step simulates its point again rather than reuse it.
TEST(FitThreadState, EvaluationThatSolvedAmplitudesIsBoundToNoPoint)
{
    svdtest::AmplitudeModel m(true, 0.7, 1.0);
    const FitConfig config;
    const FitDomain domain = FitDomain::of(m.model, config);
    FitParameterVector params(m.model, domain, config);
    // The P vectors are built and the parameters attached before the model function is called, the
    // same order the shared fixture follows.
    params.initializePVectors(m.model);
    const int count = computeDataPointCountFromSystem(m.model, domain, config);
    FitThreadState state(m.model, config, count, domain);
    state.params = &params;
    std::vector<double> x = params.fittingArray;
    std::vector<double> residuals(static_cast<std::size_t>(count));
    ASSERT_EQ(funcModel(state, x.data(), residuals.data()), 0);
    // The results are kept for other uses; only their link to the point is withheld.
    EXPECT_TRUE(state.cachedResults.has_value());
    EXPECT_FALSE(state.cachedAt(x));
}

// The walk is kept per settings: new settings walk the data again, and so
// does a state made for a fit after the fit window was edited.
TEST(FitThreadState, ResidualWalkFollowsTheSettingsAndTheFitWindow)
{
    DecayExperiment e;
    DecayModel m(1.0, {e});
    FitThreadState state(m.model, FitConfig{}, 8, FitDomain::wholeSystem(m.model));
    // The default experiment has eight measured points for observable 0, and observable 1 has no
    // data, so there are eight rows in all.
    EXPECT_EQ(state.layout().rowCount, 8);
    EXPECT_EQ(state.fitDataRange(0, 0), std::make_pair(0, 8));
    EXPECT_EQ(state.fitDataRange(0, 1), std::make_pair(0, 0));  // no data, no block
    m.model.experiments[0].metadata.fitTimeEnd = 1.5;
    EXPECT_EQ(state.layout().rowCount, 8);  // kept within one fit
    // The settings are unchanged, but setting them drops the kept walk. The next one sees the
    // window end at 1.5 and keeps the points at 0, 0.25, 0.5, 1 and 1.5, five rows.
    state.setConfig(state.config);
    EXPECT_EQ(state.layout().rowCount, 5);
    EXPECT_EQ(state.fitDataRange(0, 0), std::make_pair(0, 5));
    // A new state has no earlier walk to keep, so it starts from the edited window. The observable
    // without data gets no block, which leaves one.
    FitThreadState next(m.model, FitConfig{}, 5, FitDomain::wholeSystem(m.model));
    ASSERT_EQ(next.layout().blocks.size(), 1u);
    EXPECT_EQ(next.layout().blocks[0].first, 0);
    EXPECT_EQ(next.layout().blocks[0].count, 5);
}

TEST(FitThreadState, DefaultPoolSize)
{
    // Two hardware threads are left free, but the pool never drops below two: 8 gives 6, while 4,
    // 1 and 0 give 2. Zero matters because the standard library may report it when the count is
    // unknown.
    for (const auto& [hardware, size] : std::vector<std::pair<unsigned, int>>{{0, 2}, {1, 2}, {4, 2}, {5, 3}, {8, 6}, {16, 14}})
        EXPECT_EQ(defaultPoolSize(hardware), size) << hardware;
}

}  // namespace
