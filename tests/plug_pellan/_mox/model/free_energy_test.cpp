// Activation free energies against the Eyring relation written out with the
// SI constants: option 37 as body temperature, defaults for unusable
// temperatures and transmission coefficients, the ligand concentration, and
// kJ/mol as exactly 4.184 times kcal/mol.

#include "plug_pellan/_mox/model/free_energy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

// dG = R T [ln(kB T / h) + ln(kappa) - ln(k c)], kcal/mol; constants typed
// here from the SI definitions rather than taken from the header.
long double eyringKcal(long double k, long double c, long double kelvin, long double kappa)
{
    const long double kB = 1.380649e-23L, h = 6.62607015e-34L, NA = 6.02214076e23L;
    const long double R = NA * kB;
    return R * kelvin * (std::log(kB) + std::log(kelvin) - std::log(h) + std::log(kappa) - std::log(k * c)) / 4184.0L;
}

struct Case {
    const char* what;
    double k, c, option, kappa;
    double kelvin, effectiveKappa;
};

TEST(ActivationFreeEnergy, MatchesEyringRelation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"first order at 300 K", 1.0, 1.0, 300.0, 1.0, 300.0, 1.0},
        {"fast step at 298.15 K", 3.7e8, 1.0, 298.15, 1.0, 298.15, 1.0},
        {"37 is body temperature", 50.0, 1.0, 37.0, 1.0, 310.15, 1.0},
        {"37.0001 stays kelvin", 50.0, 1.0, 37.0001, 1.0, 37.0001, 1.0},
        {"zero temperature reads 300 K", 50.0, 1.0, 0.0, 1.0, 300.0, 1.0},
        {"negative temperature reads 300 K", 50.0, 1.0, -20.0, 1.0, 300.0, 1.0},
        {"NaN temperature reads 300 K", 50.0, 1.0, nan, 1.0, 300.0, 1.0},
        {"infinite temperature reads 300 K", 50.0, 1.0, inf, 1.0, 300.0, 1.0},
        {"transmission one half", 50.0, 1.0, 310.0, 0.5, 310.0, 0.5},
        {"zero transmission reads 1", 50.0, 1.0, 310.0, 0.0, 310.0, 1.0},
        {"negative transmission reads 1", 50.0, 1.0, 310.0, -2.0, 310.0, 1.0},
        {"ligand at 1 uM", 2e7, 1e-6, 300.0, 1.0, 300.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double expected = static_cast<double>(eyringKcal(c.k, c.c, c.kelvin, c.effectiveKappa));
        const double kcal = mox::activationFreeEnergy(c.k, c.c, c.option, c.kappa, false);
        const double kJ = mox::activationFreeEnergy(c.k, c.c, c.option, c.kappa, true);
        EXPECT_NEAR(kcal, expected, 1e-12 * std::abs(expected));
        EXPECT_NEAR(kJ, 4.184 * kcal, 1e-13 * std::abs(kJ));
    }
}

TEST(ActivationFreeEnergy, ClosedFormRelations)
{
    const double T = 300.0;
    const double nu = 1.380649e-23 * T / 6.62607015e-34;
    // A step at the attempt frequency has no barrier.
    EXPECT_NEAR(mox::activationFreeEnergy(nu * 0.5, 1.0, T, 0.5, true), 0.0, 1e-12);
    // Doubling the rate lowers the barrier by R T ln 2.
    const double drop = mox::activationFreeEnergy(10.0, 1.0, T, 1.0, true) -
                        mox::activationFreeEnergy(20.0, 1.0, T, 1.0, true);
    EXPECT_NEAR(drop, 8.31446261815324 * T * std::log(2.0) / 1000.0, 1e-12);
    // A bimolecular step at its ligand's concentration is a first-order step of rate k c.
    EXPECT_DOUBLE_EQ(mox::activationFreeEnergy(4e6, 1e-6, T, 1.0, false),
                     mox::activationFreeEnergy(4.0, 1.0, T, 1.0, false));
    // Published: kB T / h at 298.15 K is 6.2124e12 per second, so ln of it times R T.
    EXPECT_NEAR(mox::activationFreeEnergy(1.0, 1.0, 298.15, 1.0, true), 8.31446261815324e-3 * 298.15 * std::log(6.212438e12),
                1e-5);
}

// The profile's constants: with rates that depend on temperature those of the
// model hold at the reference temperature and are taken at the profile's by
// exp(-Ea / R (1/T - 1/Tref)); any other model keeps its constants.
TEST(ActivationFreeEnergy, RateConstantsAtTheProfilesTemperature)
{
    struct Case {
        const char* what;
        int dependence;
        bool kcal;
        double option, kelvin;
        bool scaled;
    };
    const Case cases[] = {
        {"temperature dependence at 318 K", 1, false, 318.0, 318.0, true},
        {"at the reference temperature", 1, false, 298.0, 298.0, true},
        {"37 is body temperature", 1, false, 37.0, 310.15, true},
        {"activation energies in kcal/mol", 1, true, 318.0, 318.0, true},
        {"no dependence", -1, false, 318.0, 318.0, false},
        {"voltage dependence", 0, false, 318.0, 318.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"}, c.dependence);
        kinetics::simtest::setRate(model, 0, 2.0);
        kinetics::simtest::setRate(model, 1, 1.0);
        model.metadata.referenceTemperature = 298.0;
        if (c.kcal) model.metadata.ea_kcal = true;
        if (c.dependence == 1) {
            kinetics::simtest::setCoefficient(model, 0, kinetics::ParameterKind::ActivationEnergy, 50.0);
            kinetics::simtest::setCoefficient(model, 1, kinetics::ParameterKind::ActivationEnergy, 30.0);
        }
        // The simulation's gas constants.
        const double R = c.kcal ? 0.00198720413 : 0.0083144621;
        const auto expected = [&](double k, double ea) {
            return c.scaled ? k * std::exp(-ea / R * (1.0 / c.kelvin - 1.0 / 298.0)) : k;
        };
        EXPECT_NEAR(mox::rateConstantAtTemperature(model, 0, c.option), expected(2.0, 50.0), 1e-8 * expected(2.0, 50.0));
        EXPECT_NEAR(mox::rateConstantAtTemperature(model, 1, c.option), expected(1.0, 30.0), 1e-8 * expected(1.0, 30.0));
    }
}

}  // namespace
