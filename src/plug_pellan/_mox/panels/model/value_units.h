#pragma once
// The units the value editors name after their numbers, the program's own:
// concentrations in micromolar, times in seconds, so a rate constant is in
// 1/s for a first-order step and in 1/(uM s) for a second-order one. Texts in
// the panels' font, whose one byte 0xB5 is the micro sign.

#include <string>

#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter.h"

namespace mox::panels {

inline constexpr const char* kConcentrationUnit = "\xB5M";
inline constexpr const char* kTimeUnit = "s";
inline constexpr const char* kTemperatureUnit = "K";
inline constexpr const char* kVoltageUnit = "mV";

// Unit of a rate constant of that order (the number of molecules reacting):
// uM^(1 - order) / s, as "\xB5M/s", "1/s", "1/(\xB5M s)", "1/(\xB5M\xB2 s)"...
std::string rateConstantUnit(int order);

// The order of the reaction: how many reactant slots it fills (0 to 2).
int reactionOrder(const kinetics::Reaction& reaction);

// The unit of the model's rate constant of that name ("k+1" forward of pair
// 1, "k-1" its reverse); empty for any other name.
std::string rateConstantUnitOf(const kinetics::System& model, const std::string& name);

// The unit of a model parameter of that name and kind, as the fit results
// name it: a rate constant's by its order, an activation energy's as the
// model holds them (kJ/mol or kcal/mol), temperatures in K, voltages in mV;
// empty for a value without a unit (an observable constant, a charge, an
// order, a rate dependence's amplitude).
std::string parameterUnitOf(const kinetics::System& model, const std::string& name, kinetics::ParameterKind kind);

// The title of a column of activation energies: "Ea kJ/mol" or "Ea kcal/mol".
std::string activationEnergyTitle(const kinetics::System& model);

// " " and the unit: what an editor shows after its number.
std::string unitSuffix(const std::string& unit);

}  // namespace mox::panels
