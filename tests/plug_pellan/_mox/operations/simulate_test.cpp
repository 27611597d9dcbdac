/*
 * Runs simulate on small A = B and titration models and compares the traces with closed-form
 * solutions, then checks when requiresAppSettlement asks for settlement. The models come from two
 * helpers and go through simulate with a list of experiment indices, where an empty list stands
 * for the whole model. What comes back is a state per experiment plus the indices that were
 * simulated and those that failed.
 */
#include "plug_pellan/_mox/operations/simulate.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"

namespace xcore::operations {
namespace {

// Both rates are nonzero, 2 forward and 1 back, so A relaxes from 1 towards 1/3 at rate 3. The
// closed form in the first test depends on these numbers.
kinetics::System equilibriumModel(int experiments)
{
    std::vector<std::vector<double>> durations(static_cast<std::size_t>(experiments), std::vector<double>{2.0});
    kinetics::System model = kinetics::simtest::makeModel("A = B", durations, {"A"});
    kinetics::simtest::setRate(model, 0, 2.0);
    kinetics::simtest::setRate(model, 1, 1.0);
    for (int e = 0; e < experiments; ++e) kinetics::simtest::setInitial(model, e, 0, {{"A", 1.0}});
    return model;
}

TEST(Simulate, FollowsTheClosedFormAndSimulatesOnlyListedExperiments)
{
    const kinetics::System model = equilibriumModel(3);
    // The list is out of order, repeats 2 and names 9 and -1, which do not exist. The result is
    // sorted, free of duplicates and limited to real indices.
    const SimulationResult r = simulate(model, {2, 0, 2, 9, -1}, {});
    EXPECT_EQ(r.simulated, (std::vector<int>{0, 2}));
    EXPECT_TRUE(r.failed.empty());
    ASSERT_EQ(r.states.size(), 3u);
    // states keeps a slot for each experiment of the model, so indices stay valid; the slot of an
    // unlisted one holds an empty trace.
    EXPECT_EQ(r.states[1].observables.columnCount(), 0u);
    const kinetics::Trace& a = r.states[2].observables;
    ASSERT_GT(a.columnCount(), 2u);
    for (std::size_t c = 0; c < a.columnCount(); ++c) {
        const double t = a.getTime(c);
        EXPECT_NEAR(a.getData(c, 0), (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0, 1e-5);
    }
}

// A titration (its master at 0, its member at 1) or a pulse-chase of A = B of the same
// shape, the flag on both as the commands set them.
kinetics::System seriesWithMember(bool titration)
{
    using namespace kinetics::simtest;
    if (titration) return bindingTitration();
    kinetics::System model = makeModel("A = B", {{2.0, 5.0}, {2.0, 5.0}}, {"A", ">A", ">B"});
    // The member points to its master by id, not by index.
    model.experiments[1].masterId = model.experiments[0].id;
    model.experiments[0].metadata.isPulseChase = model.experiments[1].metadata.isPulseChase = true;
    setRate(model, 0, 0.7);
    setRate(model, 1, 0.0);
    setInitial(model, 0, 0, {{"A", 1.0}});
    setInitial(model, 0, 1, {{"B", 0.3}});
    return model;
}

TEST(Simulate, AMasterAskedForAloneBringsTheMembersThatWriteItsPoints)
{
    for (const bool titration : {true, false}) {
        SCOPED_TRACE(titration ? "titration" : "pulse-chase");
        const kinetics::System model = seriesWithMember(titration);
        const SimulationResult whole = simulate(model, {}, {});
        const SimulationResult alone = simulate(model, {0}, {});
        EXPECT_EQ(alone.simulated, (std::vector<int>{0, 1}));
        const kinetics::Trace& expected = whole.states[0].observables;
        const kinetics::Trace& got = alone.states[0].observables;
        ASSERT_GT(expected.columnCount(), 0u);
        ASSERT_EQ(got.columnCount(), expected.columnCount());
        ASSERT_EQ(got.rowCount(), expected.rowCount());
        for (std::size_t c = 0; c < got.columnCount(); ++c) {
            // Equality is exact on purpose: asking for the master alone must lead to the same
            // computation as the whole run, not merely a close one.
            EXPECT_EQ(got.getTime(c), expected.getTime(c));
            for (std::size_t r = 0; r < got.rowCount(); ++r) EXPECT_EQ(got.getData(c, r), expected.getData(c, r));
        }
    }
    // The titration's points are the bound complex at each B: Kd = 0.1.
    const SimulationResult alone = simulate(seriesWithMember(true), {0}, {});
    const kinetics::Trace& c = alone.states[0].observables;
    ASSERT_EQ(c.columnCount(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const double b = c.getTime(i);
        EXPECT_DOUBLE_EQ(b, static_cast<double>(i));
        // Root of the binding quadratic with 1 of the partner in total. For b = 1, s = 2.1 and the
        // complex is (2.1 - sqrt(0.41)) / 2, about 0.730.
        const double s = 1.0 + b + 0.1;
        EXPECT_NEAR(c.getData(i, 0), (s - std::sqrt(s * s - 4.0 * b)) / 2.0, 1e-5) << b;
    }
}

TEST(Simulate, ObservableThatDoesNotCompileIsReportedAndSkipped)
{
    kinetics::System model = equilibriumModel(2);
    model.experiments[1].observables = {"A +* ("};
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
    // Back to unset, so the next check rests on the svd_011 observable alone.
    model.experiments[0].metadata.amplitudesSVD.reset();
    model.experiments[0].observables.push_back("A*svd_011");
    EXPECT_TRUE(requiresAppSettlement(model));
}

}  // namespace
}  // namespace xcore::operations
