/*
 * Runs a small reversible A = B model and checks which experiments are simulated, which are
 * reported as failed, and whether the trace matches the exact solution. Each test builds its own
 * model from one helper and alters it as needed, so no state is shared. The last test runs no
 * simulation and checks only the settlement predicate.
 */
#include "xcore/operations/simulate.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"

namespace xcore::operations {
namespace {

kinetics::System equilibriumModel(int experiments)
{
    std::vector<std::vector<double>> durations(static_cast<std::size_t>(experiments), std::vector<double>{2.0});
    kinetics::System model = kinetics::simtest::makeModel("A = B", durations, {"A"});
    // Rate 0 drives A to B and rate 1 drives it back, so A relaxes at 2 + 1 = 3 towards 1 / 3.
    kinetics::simtest::setRate(model, 0, 2.0);
    kinetics::simtest::setRate(model, 1, 1.0);
    for (int e = 0; e < experiments; ++e) kinetics::simtest::setInitial(model, e, 0, {{"A", 1.0}});
    return model;
}

TEST(Simulate, FollowsTheClosedFormAndSimulatesOnlyListedExperiments)
{
    const kinetics::System model = equilibriumModel(3);
    // The repeated 2 counts once, 9 and -1 match no experiment and are ignored without a failure,
    // and the result comes back in ascending order.
    const SimulationResult r = simulate(model, {2, 0, 2, 9, -1}, {});
    EXPECT_EQ(r.simulated, (std::vector<int>{0, 2}));
    EXPECT_TRUE(r.failed.empty());
    ASSERT_EQ(r.states.size(), 3u);
    EXPECT_EQ(r.states[1].observables.columnCount(), 0u);
    const kinetics::Trace& a = r.states[2].observables;
    ASSERT_GT(a.columnCount(), 2u);
    for (std::size_t c = 0; c < a.columnCount(); ++c) {
        const double t = a.getTime(c);
        EXPECT_NEAR(a.getData(c, 0), (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0, 1e-5);
    }
}

TEST(Simulate, ObservableThatDoesNotCompileIsReportedAndSkipped)
{
    kinetics::System model = equilibriumModel(2);
    model.experiments[1].observables = {"A +* ("};
    // An empty list selects every experiment.
    const SimulationResult r = simulate(model, {}, {});
    EXPECT_EQ(r.simulated, (std::vector<int>{0}));
    EXPECT_EQ(r.failed, (std::vector<int>{1}));
}

TEST(Simulate, SettlementIsRequiredOnlyWithTransformedObservablesOrSvdAmplitudes)
{
    kinetics::System model = equilibriumModel(1);
    EXPECT_FALSE(requiresAppSettlement(model));
    model.experiments[0].metadata.amplitudesSVD = false;
    EXPECT_FALSE(requiresAppSettlement(model));
    model.experiments[0].metadata.amplitudesSVD = true;
    EXPECT_TRUE(requiresAppSettlement(model));
    // Clearing the flag leaves the svd_011 observable as the sole reason for the next result.
    model.experiments[0].metadata.amplitudesSVD.reset();
    model.experiments[0].observables.push_back("A*svd_011");
    EXPECT_TRUE(requiresAppSettlement(model));
}

}  // namespace
}  // namespace xcore::operations
