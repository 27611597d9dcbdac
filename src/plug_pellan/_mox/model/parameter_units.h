#pragma once
// The units of the program's own values: concentrations in micromolar, times
// in seconds, so a rate constant is in 1/s for a first-order step and in
// 1/(uM s) for a second-order one. The caller names the micromolar unit in its
// own encoding (the panels' font has a one-byte micro sign, files are UTF-8).

#include <string>
#include <string_view>

#include "kinetics/model/system.h"

namespace mox {

// The micromolar unit of text files.
inline constexpr const char* kConcentrationUnitUtf8 = "\xC2\xB5M";

// Unit of a rate constant of that order (the number of molecules reacting):
// uM^(1 - order) / s, as "uM/s", "1/s", "1/(uM s)", "1/(uM\xB2 s)"...
std::string rateConstantUnit(int order, std::string_view concentrationUnit);

// The order of the reaction: how many reactant slots it fills (0 to 2).
int reactionOrder(const kinetics::Reaction& reaction);

// The unit the model holds its activation energies in: "kcal/mol" with the
// model's kcal switch on, else "kJ/mol".
std::string activationEnergyUnit(const kinetics::System& model);

}  // namespace mox
