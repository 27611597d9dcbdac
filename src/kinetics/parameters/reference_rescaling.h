#pragma once
// Re-expressing rate constants when the reference temperature, voltage or
// solvent concentration of a rate-dependent model moves, so that the rates the
// simulator computes at any condition stay the same.
//
// Each routine scales every rate constant whose reaction has a nonzero exponent
// coefficient of the routine's kind ("_Ea", "z" or "_m"); other rates are left
// alone. Voltages are in mV, temperatures in K. Callers store the new reference
// in the model's metadata first, then pass the old and the new value.

#include "kinetics/model/system.h"

namespace kinetics {

// Activation energies (kJ/mol, or kcal/mol with the model's ea_kcal option).
void updateRatesAtRefTemp(System& model, double oldTemperature, double newTemperature);
// Voltage coefficients, which are scaled by Vref / T.
void updateVoltageRatesAtRefTemp(System& model, double oldTemperature, double newTemperature);
// Solvent coefficients, which are scaled by Sref / T.
void updateConcRatesAtRefTemp(System& model, double oldTemperature, double newTemperature);
void updateRatesAtRefVolt(System& model, double oldVoltage, double newVoltage);
void updateRatesAtRefConc(System& model, double oldConcentration, double newConcentration);

}  // namespace kinetics
