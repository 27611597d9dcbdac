// The native mixing-step hook's traces read between their columns (piecewise-quintic
// interpolation) against the same closed forms as the general engine's.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/simulation/read_accuracy_cases.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/fast/fast_simulation.h"

namespace {

using namespace kinetics;
using namespace kinetics::readcases;

// Calls check once for each pairing of the sensitivity flag and a tolerance, each time with a
// freshly built hook and Simulator so that the counters start anew. A failed ASSERT_TRUE leaves
// this function, skipping the remaining pairings.
template <typename Check>
void runNative(const System& model, Check check)
{
    for (const bool withSensitivities : {false, true})
        for (const double tol : kTolerances) {
            SCOPED_TRACE(std::string(withSensitivities ? "sensitivities" : "plain") +
                         ", tolerance " + std::to_string(tol));
            std::string reason;
            std::optional<xcore::fast::FastSimulation> fast = xcore::fast::FastSimulation::build(model, {}, reason);
            ASSERT_TRUE(fast) << reason;
            // The native tolerance is a tenth of the accuracy.
            const std::vector<double> accuracy{10.0 * tol};
            // Undoes the division by ten in the hook: tol 1e-6 becomes accuracy 1e-5 and is
            // integrated at 1e-6 again. This holds while tol lies within the clamp of 1e-9 to
            // 1e-3.
            fast->setAccuracy(accuracy);
            Simulator sim(model, tol, tol, -1);
            fast->attach(sim);
            check(sim, tol, withSensitivities);
            // Without these counts, check could pass on traces that the native hook did not
            // produce.
            EXPECT_GT(fast->nativeMixsteps, 0);
            EXPECT_EQ(fast->fallbacks, 0);
        }
}

TEST(FastSimulationRead, ChainReadsAsAccuratelyAsItWasIntegrated)
{
    runNative(Chain().model(), checkChain);
}

TEST(FastSimulationRead, ExchangeOverTwoDilutedMixingStepsReadsToTheTolerance)
{
    for (const TwoStepExchange& x : twoStepExchanges()) {
        SCOPED_TRACE("gap " + std::to_string(x.gap));
        runNative(x.model(), [&x](Simulator& sim, double tol, bool withSensitivities) {
            checkTwoStepExchange(x, sim, tol, withSensitivities);
        });
    }
}

}  // namespace
