#include "kinetics/parameters/reference_rescaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/fixtures/parameter_fixture.h"

namespace kinetics {
namespace {

using testing::makeModel;

constexpr double kR = 0.008314462;
constexpr double kF = 0.0964853365;

// A = B with the given rate dependence: k+1 = 10, k-1 = 1, both exponents x.
System dependentModel(int type, double x) {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    model.metadata.rateDependType = type;
    rebuildParameters(model, ParameterSnapshot{});
    for (ParameterInfo& p : model.parameters) {
        if (p.kind != ParameterKind::RateConstant && !isAmplitudeCoefficient(model, p)) p.value = x;
    }
    return model;
}

double rate(const System& model, int reaction) {
    return findRateParameter(model, reaction)->value;
}

TEST(ReferenceRescaling, ValuesOfTheFormulas) {
    // Reference temperature 298 -> 310 with Ea = 50 kJ/mol.
    System model = dependentModel(1, 50.0);
    updateRatesAtRefTemp(model, 298.0, 310.0);
    EXPECT_NEAR(rate(model, 0), 10.0 * 2.1840008748189152, 1e-12);
    EXPECT_NEAR(rate(model, 1), 1.0 * 2.1840008748189152, 1e-13);

    // The same Ea in kcal/mol.
    model = dependentModel(1, 50.0);
    model.metadata.ea_kcal = true;
    updateRatesAtRefTemp(model, 298.0, 310.0);
    EXPECT_NEAR(rate(model, 0), 10.0 * 26.26840690421775, 1e-11);

    // Reference voltage -100 -> 0 mV with z = 1 and no reference temperature: the
    // forward rate gains the factor, the reverse loses it.
    model = dependentModel(0, 1.0);
    updateRatesAtRefVolt(model, -100.0, 0.0);
    EXPECT_NEAR(rate(model, 0), 10.0 * 49.11350579057742, 1e-10);
    EXPECT_NEAR(rate(model, 1), 1.0 / 49.11350579057742, 1e-15);
}

// The simulator's dependence factor of a rate with exponent x, at a fixed
// condition, with the references taken from the model's metadata.
double tempRef(const System& m) {
    return m.metadata.referenceTemperature.value_or(298.0);
}
double voltRef(const System& m) {
    return m.metadata.referenceVoltage.value_or(-100.0);
}
double concRef(const System& m) {
    return m.metadata.referenceConcentration.value_or(0.0);
}

struct InvarianceCase {
    std::string name;
    int type;
    // Old references, then the move under test.
    std::function<void(System&)> setUp;
    std::function<void(System&)> moveReference;
    // Factor of reaction r (sign s) with exponent x.
    std::function<double(const System&, double s, double x)> factor;
};

// Moving a reference must leave the rate the simulator computes at any
// condition unchanged: k_new * factor_new == k_old * factor_old.
TEST(ReferenceRescaling, SimulatedRatesStayTheSame) {
    const double t = 300.0;
    const std::vector<InvarianceCase> cases{
        {"temperature", 1, [](System&) {},
         [](System& m) {
             updateRatesAtRefTemp(m, 298.0, 320.0);
             m.metadata.referenceTemperature = 320.0;
         },
         [&](const System& m, double, double ea) { return std::exp(-ea / kR * (1.0 / t - 1.0 / tempRef(m))); }},
        {"voltage at reference temperature", 0, [](System& m) { m.metadata.referenceVoltage = -60.0; },
         [](System& m) {
             updateVoltageRatesAtRefTemp(m, 298.0, 320.0);
             m.metadata.referenceTemperature = 320.0;
         },
         [&](const System& m, double s, double z) {
             return std::exp(s * z * kF * (50.0 / t - voltRef(m) / tempRef(m)) / kR);
         }},
        {"voltage", 0, [](System& m) { m.metadata.referenceTemperature = 310.0; },
         [](System& m) {
             updateRatesAtRefVolt(m, -100.0, 30.0);
             m.metadata.referenceVoltage = 30.0;
         },
         [&](const System& m, double s, double z) {
             return std::exp(s * z * kF * (75.0 / t - voltRef(m) / tempRef(m)) / kR);
         }},
        {"solvent at reference temperature", 3, [](System& m) { m.metadata.referenceConcentration = 2.0; },
         [](System& m) {
             updateConcRatesAtRefTemp(m, 298.0, 280.0);
             m.metadata.referenceTemperature = 280.0;
         },
         [&](const System& m, double, double x) { return std::exp(x * (5.0 / t - concRef(m) / tempRef(m)) / kR); }},
        {"solvent", 3, [](System&) {},
         [](System& m) {
             updateRatesAtRefConc(m, 0.0, 4.0);
             m.metadata.referenceConcentration = 4.0;
         },
         [&](const System& m, double, double x) { return std::exp(x * (6.0 / t - concRef(m) / tempRef(m)) / kR); }},
    };
    const double sign[2] = {1.0, -1.0};
    const double x = 0.7;
    for (const InvarianceCase& c : cases) {
        SCOPED_TRACE(c.name);
        System model = dependentModel(c.type, x);
        c.setUp(model);
        double before[2];
        for (int r = 0; r < 2; ++r) before[r] = rate(model, r) * c.factor(model, sign[r], x);
        c.moveReference(model);
        for (int r = 0; r < 2; ++r) {
            EXPECT_NEAR(rate(model, r) * c.factor(model, sign[r], x), before[r], 1e-12 * before[r]);
        }
        EXPECT_NE(rate(model, 0), 10.0);
    }
}

TEST(ReferenceRescaling, ZeroOrMissingExponentLeavesTheRate) {
    System model = dependentModel(1, 0.0);
    updateRatesAtRefTemp(model, 298.0, 310.0);
    EXPECT_EQ(rate(model, 0), 10.0);

    // Only the amplitude of reaction 0 is left.
    model = dependentModel(0, 2.0);
    std::erase_if(model.parameters, [](const ParameterInfo& p) { return p.name == "z+1"; });
    updateRatesAtRefVolt(model, -100.0, 0.0);
    EXPECT_EQ(rate(model, 0), 10.0);
    EXPECT_NE(rate(model, 1), 1.0);

    // Coefficients of another dependence do not count.
    model = dependentModel(1, 50.0);
    updateRatesAtRefVolt(model, -100.0, 0.0);
    updateRatesAtRefConc(model, 0.0, 1.0);
    EXPECT_EQ(rate(model, 0), 10.0);
}

}  // namespace
}  // namespace kinetics
