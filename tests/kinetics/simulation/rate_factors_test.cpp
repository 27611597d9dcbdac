/*
 * Checks how experimental conditions scale rate constants and how reagents come to be held
 * constant or purged. Each factor test builds a small model, writes coefficients and step
 * conditions into it, constructs a Simulator and compares rateDependenceFactors with the
 * closed-form exponentials; entries 0 and 1 of the result belong to the forward and reverse rate
 * constants. The reagent tests start from metadata keys, go on to species flags that span the
 * whole system, and end at the compiled rate program. Models are edited after the Simulator is
 * built and the edits show up in later calls, so the model has to outlive it.
 */
#include "kinetics/simulation/rate_factors.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/simulation/simulator.h"
#include "kinetics/vm/vm_rate_law.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;

// Gas constant in kJ/(mol K); the next one is the same quantity in kcal/(mol K).
constexpr double kR = 0.0083144621;
constexpr double kRkcal = 0.00198720413;
// Faraday constant in kJ/(mol mV), so voltages enter the exponent in millivolts.
constexpr double kF = 0.0964853365;

// One reversible step A = B with the dependence of `type`, one experiment of one step.
System dependentModel(int type)
{
    return makeModel("A = B", {{1.0}}, {"A"}, type);
}

// The expected values are worked out twice, from the formula and as a short literal. The literal
// would expose a wrong constant or sign in the formula written here. For the voltage case the
// exponent is 0.5 * 0.0964853365 * (100 / 298) / 0.0083144621 = 1.947, which gives 7.008.
TEST(RateFactors, TemperatureVoltageAndSolventFollowTheirFormulas)
{
    struct Case {
        const char* what;
        int type;
        bool kcal;
        ParameterKind coefficient;
        double b;
        double temperature;  // < 0: leave the step's default
        // NaN marks the absence because 0 mV is a real setting, used by the voltage case, so
        // neither zero nor a sign test could stand for "not given".
        double voltage;      // NaN: no voltage parameter
        double solvent;
        double expectedForward;
        double expectedReverse;
        double approxForward;  // check value, to the digits it is given with
        double approxTolerance;
    };
    const double T = 308.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"temperature kJ", 1, false, ParameterKind::ActivationEnergy, 50.0, T, nan, 0.0,
         std::exp(-50.0 / kR * (1.0 / T - 1.0 / 298.0)),
         std::exp(-50.0 / kR * (1.0 / T - 1.0 / 298.0)), 1.9255, 1e-4},
        {"temperature kcal", 1, true, ParameterKind::ActivationEnergy, 50.0, T, nan, 0.0,
         std::exp(-50.0 / kRkcal * (1.0 / T - 1.0 / 298.0)),
         std::exp(-50.0 / kRkcal * (1.0 / T - 1.0 / 298.0)), 15.51, 1e-2},
        // V = 0 mV at the default 298 K against the default reference -100 mV.
        {"voltage", 0, false, ParameterKind::VoltageCoefficient, 0.5, -1.0, 0.0, 0.0,
         std::exp(0.5 * kF * (0.0 / 298.0 + 100.0 / 298.0) / kR),
         std::exp(-0.5 * kF * (0.0 / 298.0 + 100.0 / 298.0) / kR), 7.0081, 1e-4},
        // The solvent factor uses the kJ constant even with ea_kcal set.
        {"solvent", 3, true, ParameterKind::SolventCoefficient, 2.0, 298.0, nan, 1.0,
         std::exp(2.0 * (1.0 / 298.0 - 0.0 / 298.0) / kR),
         std::exp(2.0 * (1.0 / 298.0 - 0.0 / 298.0) / kR), 2.2416, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System model = dependentModel(c.type);
        if (c.kcal)
            model.metadata.ea_kcal = true;
        // Reactions 0 and 1 are the two directions of the step and get the same b. Temperature and
        // solvent then scale both alike, while voltage enters the reverse direction with the
        // opposite sign.
        setCoefficient(model, 0, c.coefficient, c.b);
        setCoefficient(model, 1, c.coefficient, c.b);
        if (c.temperature > 0)
            setEnvironment(model, 0, 0, ParameterKind::Temperature, c.temperature);
        if (!std::isnan(c.voltage))
            setEnvironment(model, 0, 0, ParameterKind::Voltage, c.voltage);
        if (c.type == 3)
            setEnvironment(model, 0, 0, ParameterKind::SolventConcentration, c.solvent);

        Simulator sim(model, 1e-8, 1e-8, -1);
        const std::vector<double> f = sim.rateDependenceFactors(model.experiments[0], 0, nullptr);
        ASSERT_EQ(f.size(), static_cast<std::size_t>(sim.parameterCount));
        // The tolerance is scaled by the expected value, so factors of about 2 and 15 are held to
        // the same relative accuracy.
        EXPECT_NEAR(f[0], c.expectedForward, 1e-13 * c.expectedForward);
        EXPECT_NEAR(f[1], c.expectedReverse, 1e-13 * c.expectedReverse);
        EXPECT_NEAR(f[0], c.approxForward, c.approxTolerance);
        // The vector covers all parameters, and those that are not rate constants must keep a
        // neutral factor of 1.
        for (std::size_t i = 2; i < f.size(); ++i)
            EXPECT_EQ(f[i], 1.0) << "entry " << i;
    }
}

// With the same coefficient in both directions the exponents differ only in sign, so the reverse
// factor is 1 / 7.0081 = 0.1427.
TEST(RateFactors, ReverseVoltageFactorIsTheInverse)
{
    System model = dependentModel(0);
    setCoefficient(model, 0, ParameterKind::VoltageCoefficient, 0.5);
    setCoefficient(model, 1, ParameterKind::VoltageCoefficient, 0.5);
    setEnvironment(model, 0, 0, ParameterKind::Voltage, 0.0);
    Simulator sim(model, 1e-8, 1e-8, -1);
    const std::vector<double> f = sim.rateDependenceFactors(model.experiments[0], 0, nullptr);
    ASSERT_EQ(f.size(), static_cast<std::size_t>(sim.parameterCount));
    EXPECT_NEAR(f[1], 0.1427, 1e-4);
}

// These types give an empty vector, not a vector of ones, so a caller has to test for empty before
// indexing.
TEST(RateFactors, NoFactorsWithoutASupportedDependence)
{
    for (int type : {-1, 2, 4}) {
        System model = dependentModel(type);
        Simulator sim(model, 1e-8, 1e-8, -1);
        EXPECT_TRUE(sim.rateDependenceFactors(model.experiments[0], 0, nullptr).empty())
            << "type " << type;
    }
}

TEST(RateFactors, ZeroCoefficientLeavesOneAndGivenValuesReplaceTheParameters)
{
    System model = dependentModel(1);
    setEnvironment(model, 0, 0, ParameterKind::Temperature, 308.0);
    // Coefficients built at 0: every factor stays 1.
    Simulator sim(model, 1e-8, 1e-8, -1);
    for (double f : sim.rateDependenceFactors(model.experiments[0], 0, nullptr))
        EXPECT_EQ(f, 1.0);

    // Values given per model parameter replace the coefficients' own.
    std::vector<double> values;
    int seen = 0;
    for (const ParameterInfo& p : model.parameters) {
        // The order of the conditions matters: seen advances only for activation-energy parameters
        // of reaction 0, and the second of those is the one picked. The first match and all of
        // reaction 1 keep their stored values.
        const bool exponent0 = p.kind == ParameterKind::ActivationEnergy && p.reaction == 0 &&
                               ++seen == 2;
        // One value is pushed per model parameter in model order, because the array is passed as a
        // bare pointer and is matched by position.
        values.push_back(exponent0 ? 50.0 : p.value);
    }
    const std::vector<double> f =
        sim.rateDependenceFactors(model.experiments[0], 0, values.data());
    EXPECT_NEAR(f[0], std::exp(-50.0 / kR * (1.0 / 308.0 - 1.0 / 298.0)), 1e-13);
    // The reverse coefficient was passed on as its stored 0, so its factor stays 1 although the
    // temperature is off the reference.
    EXPECT_EQ(f[1], 1.0);
}

// One experiment has two steps on either side of a 310 K reference. Step 0 at 298 K slows the
// reaction to about 0.54 and step 1 at 320 K speeds it up to about 1.62, so mixing up the steps or
// falling back to the 298 K reference would fail.
TEST(RateFactors, ConditionsAndReferencesComeFromTheirStepAndTheModel)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"A"}, 1);
    model.metadata.referenceTemperature = 310.0;
    setCoefficient(model, 0, ParameterKind::ActivationEnergy, 40.0);
    setEnvironment(model, 0, 0, ParameterKind::Temperature, 298.0);
    setEnvironment(model, 0, 1, ParameterKind::Temperature, 320.0);
    Simulator sim(model, 1e-8, 1e-8, -1);
    const Experiment& e = model.experiments[0];
    EXPECT_NEAR(sim.rateDependenceFactors(e, 0, nullptr)[0],
                std::exp(-40.0 / kR * (1.0 / 298.0 - 1.0 / 310.0)), 1e-13);
    EXPECT_NEAR(sim.rateDependenceFactors(e, 1, nullptr)[0],
                std::exp(-40.0 / kR * (1.0 / 320.0 - 1.0 / 310.0)), 1e-13);
}

// The key forms follow different rules. A fixedReagentMix or plain purge key counts by being
// present, even with value 0, whereas a purge key ending in Hold fixes the reagent only with a
// nonzero value and does not count as purged. The step number and species name in the key must
// both match.
TEST(RateFactors, FixedAndPurgedKeys)
{
    struct Case {
        const char* what;
        bool boolKey;  // fixedReagents "0:A" = true
        const char* intKey;
        long long intValue;
        bool fixed;
        bool purged;
    };
    const Case cases[] = {
        {"fixed flag", true, nullptr, 0, true, false},
        {"fixedReagentMix with 0", false, "fixedReagentMix0A", 0, true, false},
        {"held purge with 0", false, "purgeReagentMix0AHold", 0, false, false},
        {"held purge with 1", false, "purgeReagentMix0AHold", 1, true, false},
        {"plain purge with 0", false, "purgeReagentMix0A", 0, false, true},
        {"other mixing step", false, "fixedReagentMix1A", 1, false, false},
        {"other species", false, "purgeReagentMix0B", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Experiment e;
        if (c.boolKey)
            e.metadata.fixedReagents["0:A"] = true;
        if (c.intKey)
            e.metadata.intValues[c.intKey] = c.intValue;
        EXPECT_EQ(isReagentFixed(e.metadata, 0, "A"), c.fixed);
        EXPECT_EQ(isPurged(e, {"A", "B"}, 0, 0), c.purged);
    }
    Experiment off;
    // For the boolean map the stored value decides, so an entry set to false does not fix the
    // reagent.
    off.metadata.fixedReagents["0:A"] = false;
    EXPECT_FALSE(isReagentFixed(off.metadata, 0, "A"));
}

// Experiment 0 fixes B in both its steps; experiment 1 (a series member) fixes nothing.
TEST(RateFactors, SystemWideFixedSpeciesAndTheMatrix)
{
    System model = makeModel("A + B = C", {{1.0, 1.0}, {1.0}}, {"A"});
    // Being a member of experiment 0's series keeps this experiment from vetoing B, although it
    // fixes nothing itself.
    model.experiments[1].masterId = model.experiments[0].id;
    model.experiments[0].metadata.fixedReagents["0:B"] = true;
    model.experiments[0].metadata.intValues["fixedReagentMix1B"] = 1;
    model.experiments[0].metadata.fixedReagents["0:A"] = true;  // only in step 0

    Simulator sim(model, 1e-8, 1e-8, -1);
    // Flags follow species order A, B, C. A is held in only one of the two steps and therefore
    // does not qualify.
    EXPECT_EQ(sim.computeSystemFixedReagents(), (std::vector<int>{0, 1, 0}));
    sim.compile();
    EXPECT_EQ(sim.systemFixedReagents, (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(sim.rateCode->isFixed(1));

    std::vector<std::vector<int>> matrix;
    EXPECT_TRUE(sim.getFixedReagentMatrix(model.experiments[0], matrix, true));
    // Rows are species and columns are mixing steps: A is held in step 0 only, B in both, C in
    // neither.
    EXPECT_EQ(matrix, (std::vector<std::vector<int>>{{1, 0}, {1, 1}, {0, 0}}));
    // The rate program already holds B: the experiment's own row of it stays empty.
    EXPECT_TRUE(sim.getFixedReagentMatrix(model.experiments[0], matrix, false));
    EXPECT_EQ(matrix, (std::vector<std::vector<int>>{{1, 0}, {0, 0}, {0, 0}}));
    // The result is false when nothing is fixed, yet the matrix is still resized to this
    // experiment's single step and zeroed, leaving nothing from the previous call.
    EXPECT_FALSE(sim.getFixedReagentMatrix(model.experiments[1], matrix, true));
    EXPECT_EQ(matrix, (std::vector<std::vector<int>>{{0}, {0}, {0}}));

    // Starting from -1 shows that every flag gets written, including the zeros.
    std::vector<int> flags(3, -1);
    EXPECT_TRUE(sim.getFixedReagentsForMixstep(model.experiments[0], 1, flags.data()));
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 0}));

    // When B stops being fixed, the rate program is compiled again without it.
    model.experiments[0].metadata.intValues.erase("fixedReagentMix1B");
    // B is now held in step 0 alone, so it loses its system-wide status. The flags become zeros
    // here and are not emptied.
    sim.refreshSystemFixedReagents();
    EXPECT_EQ(sim.systemFixedReagents, (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(sim.rateCode->isFixed(1));

    // A stand-alone experiment that fixes nothing leaves no species fixed system-wide.
    model.experiments[0].metadata.intValues["fixedReagentMix1B"] = 1;
    // With no master the second experiment counts in its own right, so B would have to be fixed
    // there too.
    model.experiments[1].masterId = -1;
    EXPECT_EQ(sim.computeSystemFixedReagents(), (std::vector<int>{0, 0, 0}));
}

// A model that never fixes anything never touches its rate program.
TEST(RateFactors, NothingFixedKeepsTheFlagsEmpty)
{
    System model = makeModel("A = B", {{1.0}}, {"A"});
    Simulator sim(model, 1e-8, 1e-8, -1);
    sim.compile();
    EXPECT_TRUE(sim.systemFixedReagents.empty());
    // Refreshing must leave the flags empty and not turn them into a vector of zeros, which is the
    // state reached after something had been fixed.
    sim.refreshSystemFixedReagents();
    EXPECT_TRUE(sim.systemFixedReagents.empty());
}

}  // namespace
