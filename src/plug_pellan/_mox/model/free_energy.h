#pragma once
// Activation free energies from rate constants (the Eyring relation) for the
// free-energy profile, with exact SI constants.

#include "kinetics/model/system.h"

namespace mox {

inline constexpr double kBoltzmann = 1.380649e-23;                 // J/K
inline constexpr double kPlanck = 6.62607015e-34;                  // J s
inline constexpr double kGasConstant = 8.31446261815324;           // J/(mol K), N_A kB
inline constexpr double kJoulesPerKcal = 4184.0;
inline constexpr double kDefaultFreeEnergyTemperature = 300.0;     // K
inline constexpr double kBodyTemperatureOption = 37.0;             // typed in degrees Celsius
inline constexpr double kBodyTemperatureKelvin = 310.15;

// The temperature in kelvin an option stands for: exactly 37 is body
// temperature in Celsius; zero, negative or non-finite reads as 300 K.
double freeEnergyTemperatureKelvin(double temperatureOption);
// Zero, negative or non-finite reads as 1.
double freeEnergyTransmission(double transmission);

// dG = -R T ln(k c / (nu kappa)) with nu = kB T / h, in kJ/mol or kcal/mol.
// `c` is the concentration of the step's second reactant (1 without one).
double activationFreeEnergy(double k, double c, double temperatureOption, double transmission, bool kJ);

// The constant of directed reaction `reaction` at the profile's temperature (an
// option, read as freeEnergyTemperatureKelvin does). When the model's rates depend
// on temperature its constants hold at the reference temperature, and the profile
// takes them as the simulation does at that temperature; otherwise the current one.
double rateConstantAtTemperature(const kinetics::System& model, int reaction, double temperatureOption);

}  // namespace mox
