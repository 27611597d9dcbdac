#include "plug_pellan/_mox/model/free_energy.h"

#include <cmath>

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
    const double joules = -kGasConstant * t * std::log(k * c / (nu * freeEnergyTransmission(transmission)));
    return joules / (kJ ? 1000.0 : kJoulesPerKcal);
}

}  // namespace mox
