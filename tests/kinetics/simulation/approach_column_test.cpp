// The approach column of the general engine's mixing steps: traces read between their
// columns as accurately as they were integrated, and the column's placement and held species.

#include "kinetics/simulation/approach_column.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/integrator.h"
#include "kinetics/simulation/read_accuracy_cases.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;
using namespace kinetics::readcases;

TEST(ApproachColumn, ChainReadsAsAccuratelyAsItWasIntegrated)
{
    const System model = Chain().model();
    for (const bool withSensitivities : {false, true})
        for (const double tol : kTolerances) {
            SCOPED_TRACE(std::string(withSensitivities ? "sensitivities" : "plain") +
                         ", tolerance " + std::to_string(tol));
            Simulator sim(model, tol, tol, -1);
            checkChain(sim, tol, withSensitivities);
        }
}

// Both steps read up to their own ends, with and without a gap between them, and the
// sensitivity to kf carried through the dilution.
TEST(ApproachColumn, ExchangeOverTwoDilutedMixingStepsReadsToTheTolerance)
{
    for (const TwoStepExchange& x : twoStepExchanges()) {
        const System model = x.model();
        for (const bool withSensitivities : {false, true})
            for (const double tol : kTolerances) {
                SCOPED_TRACE("gap " + std::to_string(x.gap) +
                             (withSensitivities ? ", sensitivities" : ", plain") + ", tolerance " +
                             std::to_string(tol));
                Simulator sim(model, tol, tol, -1);
                checkTwoStepExchange(x, sim, tol, withSensitivities);
            }
    }
}

// The column goes 5 % of the last interval before the end of the step, between the two last
// columns; a held species keeps its value, rate 0 and initial sensitivities there.
TEST(ApproachColumn, PlacementAndHeldSpecies)
{
    System model = makeModel("A + B = C", {{1.5}}, {"A"});
    setRate(model, 0, 2.0);
    setRate(model, 1, 0.7);
    Simulator sim(model, 1e-6, 1e-6, -1);
    sim.compile();
    const int N = 3;
    const std::vector<double> c0{1.0, 0.4, 0.0};
    const std::vector<int> held{0, 1, 0};
    const std::vector<double> p = buildPVector(model, 0);

    SensitivityRun run;
    run.parameters = {0, -1};
    run.initial = {0.0, 0.0, 0.0, 0.1, 0.25, 0.2};  // column 1 seeds B with 0.25
    run.scales = {2.0, 1.0};

    Integrator integrator(sim.rateCode.get(), 1e-6, 1e-6, sim.gradientCode.get());
    Trace trace;
    ASSERT_EQ(integrator.integrateD(c0.data(), p.data(), 1.5, trace, 0.0, 0.0, held.data(), &run),
              IntegrateResult::Done);
    const std::size_t before = trace.columnCount();
    ASSERT_GE(before, 3u);
    const double ta = trace.getTime(before - 2);
    const double lastA = trace.getData(before - 1, 0);
    ASSERT_TRUE(integrator.addApproachColumn(trace, 0, c0.data(), held.data(), &run, 0));

    ASSERT_EQ(trace.columnCount(), before + 1);
    ASSERT_EQ(run.sensitivityTrace.columnCount(), before + 1);
    const std::size_t e = before - 1;
    EXPECT_DOUBLE_EQ(trace.getTime(e), 1.5 - 0.05 * (1.5 - ta));
    EXPECT_EQ(run.sensitivityTrace.getTime(e), trace.getTime(e));
    EXPECT_EQ(trace.getTime(e + 1), 1.5);
    EXPECT_EQ(trace.getData(e + 1, 0), lastA);
    EXPECT_EQ(trace.getData(e, 1), 0.4);
    EXPECT_EQ(trace.getDerivative(e, 1), 0.0);
    for (std::size_t q = 0; q < 2; ++q)
        EXPECT_EQ(run.sensitivityTrace.getData(e, q * N + 1), run.initial[q * N + 1]);
    // A decays between its neighbours, at the rate of the pseudo-first-order exchange.
    EXPECT_LT(trace.getData(e, 0), trace.getData(e - 1, 0));
    EXPECT_GT(trace.getData(e, 0), trace.getData(e + 1, 0));
    const double rate = -0.8 * trace.getData(e, 0) + 0.7 * trace.getData(e, 2);
    EXPECT_NEAR(trace.getDerivative(e, 0), rate, 1e-4 * std::fabs(rate));
}

// A step that stored only its start column has no last interval; a step appended after
// others counts from its own first column.
TEST(ApproachColumn, OnlyStepsWithTwoColumnsGetOne)
{
    System model = makeModel("A = B", {{1.0}}, {"A"});
    setRate(model, 0, 1.0);
    setRate(model, 1, 0.5);
    Simulator sim(model, 1e-6, 1e-6, -1);
    sim.compile();
    const std::vector<double> p = buildPVector(model, 0);
    const std::vector<double> c0{1.0, 0.0};
    Integrator integrator(sim.rateCode.get(), 1e-6, 1e-6, sim.gradientCode.get());

    Trace trace;
    integrator.integrateD(c0.data(), p.data(), 1.0, trace, 0.0, 0.0, nullptr, nullptr);
    const std::size_t first = trace.columnCount();
    // A later step whose solver has not moved yet: only its start column.
    integrator.prepareD(c0.data(), p.data(), 2.0, trace, 1.0, nullptr);
    const Trace unchanged = trace;
    EXPECT_FALSE(integrator.addApproachColumn(trace, first, c0.data(), nullptr, nullptr, 0));
    EXPECT_EQ(trace.time(), unchanged.time());
    EXPECT_EQ(trace.data(), unchanged.data());
    // Once it has a step, it gets its column.
    ASSERT_EQ(integrator.evolveD(c0.data(), nullptr, nullptr, trace, 0.0), IntegrateResult::Done);
    const std::size_t columns = trace.columnCount();
    EXPECT_TRUE(integrator.addApproachColumn(trace, first, c0.data(), nullptr, nullptr, 0));
    EXPECT_EQ(trace.columnCount(), columns + 1);
    EXPECT_LT(trace.getTime(columns - 2), trace.getTime(columns - 1));
    EXPECT_LT(trace.getTime(columns - 1), trace.getTime(columns));
}

// One approach column per mixing step of a simulated experiment, each inside the step.
TEST(ApproachColumn, EveryMixingStepOfARunGetsOne)
{
    System model = makeModel("A = B", {{1.0, 1.0, 2.0}}, {"A"});
    setRate(model, 0, 2.0);
    setRate(model, 1, 0.5);
    setInitial(model, 0, 0, {{"A", 1.0}});
    const std::vector<double> p = buildPVector(model, 0);
    Simulator sim(model, 1e-6, 1e-6, -1);
    SimulationState state = SimulationState::create(model);
    sim.runExperiment(0, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
    const Trace& c = state.experiments[0].concentrations;
    // Per step end (1, 2, 4): the approach column lies 5 % of the last interval before it.
    std::size_t found = 0;
    for (std::size_t i = 2; i < c.columnCount(); ++i) {
        const double end = c.getTime(i);
        if (end != 1.0 && end != 2.0 && end != 4.0)
            continue;
        if (i + 1 < c.columnCount() && c.getTime(i + 1) != end)
            continue;  // the start column of a step, not its end
        const double te = c.getTime(i - 1), ta = c.getTime(i - 2);
        EXPECT_NEAR(end - te, 0.05 * (end - ta), 1e-12 * end) << "step ending at " << end;
        ++found;
    }
    EXPECT_EQ(found, 3u);
}

// The shared placement: 5 % before the end, the cubic Hermite value and slope there.
TEST(ApproachColumn, HermiteWeightsReproduceACubic)
{
    const auto y = [](double t) { return 2.0 - t + 0.5 * t * t - 0.25 * t * t * t; };
    const auto f = [](double t) { return -1.0 + t - 0.75 * t * t; };
    const ApproachPoint point = approachPoint(1.0, 3.0);
    EXPECT_DOUBLE_EQ(point.time, 2.9);
    const double ya = y(1.0), fa = f(1.0), yb = y(3.0), fb = f(3.0);
    double value = 0.0, rate = 0.0;
    approachValues(point, 1, &ya, &fa, &yb, &fb, &value, &rate);
    EXPECT_NEAR(value, y(2.9), 1e-13);
    EXPECT_NEAR(rate, f(2.9), 1e-13);
}

}  // namespace
