// The formula line of the rate-dependence table against the factor the
// simulator applies to a rate constant.

#include "plug_pellan/_mox/panels/model/rate_dependence_formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/simulation/rate_factors.h"

namespace {

using kinetics::CoefficientType;
using kinetics::ParameterKind;

constexpr double kR = 0.0083144621;   // kJ / (mol K)
constexpr double kF = 0.0964853365;   // kJ / (mol mV)

TEST(RateDependenceFormula, EachTypeStatesTheFactorTheSimulatorApplies)
{
    // References away from their defaults, the step at other conditions.
    const double vRef = -40.0, tRef = 310.0, cRef = 0.5;
    const kinetics::RateConditions at{25.0, 290.0, 2.0};
    const double x = 0.7;  // the exponent of both directions
    struct Case {
        CoefficientType type;
        ParameterKind exponent;
        std::string text;
        // k / k_ref of the forward (s = 1) and reverse (s = -1) direction, as the text says.
        std::function<double(double s)> factor;
    };
    const Case cases[] = {
        {CoefficientType::Voltage, ParameterKind::VoltageCoefficient,
         "k = k_ref exp(z F (V/T - V_ref/T_ref) / R), V in mV; z is the Charge of the forward direction, "
         "the reverse direction takes -z",
         [&](double s) { return std::exp(s * x * kF * (at.voltage / at.temperature - vRef / tRef) / kR); }},
        {CoefficientType::Temperature, ParameterKind::ActivationEnergy,
         "k = k_ref exp(-Ea (1/T - 1/T_ref) / R) (Arrhenius), T in K; each direction takes its own Ea",
         [&](double) { return std::exp(-x * (1.0 / at.temperature - 1.0 / tRef) / kR); }},
        {CoefficientType::Pressure, ParameterKind::PressureCoefficient,
         "k = k_ref at every pressure: the Volume changes no rate", [](double) { return 1.0; }},
        {CoefficientType::Solvent, ParameterKind::SolventCoefficient,
         "k = k_ref exp(m (c/T - c_ref/T_ref) / R), R in kJ/(mol K); each direction takes its own m",
         [&](double) { return std::exp(x * (at.solventConcentration / at.temperature - cRef / tRef) / kR); }},
    };
    for (const Case& c : cases) {
        const int type = static_cast<int>(c.type);
        SCOPED_TRACE(type);
        EXPECT_EQ(mox::panels::rateDependenceFormula(c.type), c.text);
        kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"}, type);
        model.metadata.referenceVoltage = vRef;
        model.metadata.referenceTemperature = tRef;
        model.metadata.referenceConcentration = cRef;
        // Pressure builds no exponents.
        if (c.type != CoefficientType::Pressure) {
            kinetics::simtest::setCoefficient(model, 0, c.exponent, x);
            kinetics::simtest::setCoefficient(model, 1, c.exponent, x);
        }
        std::vector<double> f = kinetics::rateDependenceFactorsAt(model, at, 2);
        if (f.empty()) f.assign(2, 1.0);  // no factor: the rates stay
        ASSERT_EQ(f.size(), 2u);
        EXPECT_NEAR(f[0], c.factor(1.0), 1e-12 * c.factor(1.0));
        EXPECT_NEAR(f[1], c.factor(-1.0), 1e-12 * c.factor(-1.0));
    }
}

}  // namespace
