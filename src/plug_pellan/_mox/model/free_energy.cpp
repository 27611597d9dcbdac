/*
 * Computes activation free energies and the rate constants that go into them. Both calculations
 * read the temperature option through freeEnergyTemperatureKelvin, so an energy and its constant
 * refer to the same temperature when given the same option.
 */
#include "plug_pellan/_mox/model/free_energy.h"

#include <cmath>
#include <vector>

#include "kinetics/simulation/rate_factors.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {

double freeEnergyTemperatureKelvin(double temperatureOption)
{
    if (temperatureOption == kBodyTemperatureOption) return kBodyTemperatureKelvin;
    if (!std::isfinite(temperatureOption) || temperatureOption <= 0.0) return kDefaultFreeEnergyTemperature;
    return temperatureOption;
}

double freeEnergyTransmission(double transmission)
{
    return std::isfinite(transmission) && transmission > 0.0 ? transmission : 1.0;
}

double activationFreeEnergy(double k, double c, double temperatureOption, double transmission, bool kJ)
{
    const double t = freeEnergyTemperatureKelvin(temperatureOption);
    const double nu = kBoltzmann * t / kPlanck;
    // At 300 K nu is about 6.25e12 per second, so k = 100 with c = 1 and transmission 1 gives
    // about 62.0 kJ/mol, or 14.8 kcal/mol. A product k * c of zero gives positive infinity.
    const double joules = -kGasConstant * t * std::log(k * c / (nu * freeEnergyTransmission(transmission)));
    return joules / (kJ ? 1000.0 : kJoulesPerKcal);
}

double rateConstantAtTemperature(const kinetics::System& model, int reaction, double temperatureOption)
{
    const double k = reactionRate(model, reaction);
    constexpr int kTemperatureDependence = 1;
    if (model.metadata.rateDependType != kTemperatureDependence) return k;
    kinetics::RateConditions conditions;
    conditions.temperature = freeEnergyTemperatureKelvin(temperatureOption);
    const std::vector<double> factors =
        kinetics::rateDependenceFactorsAt(model, conditions, static_cast<int>(model.reactions.size()));
    // A reaction without a factor keeps its constant unscaled.
    return reaction >= 0 && reaction < static_cast<int>(factors.size()) ? k * factors[static_cast<std::size_t>(reaction)]
                                                                       : k;
}

}  // namespace mox
