#pragma once
// A series member named by the value that tells it apart within its series, as
// the legends, the exported tables and the drop notes name it: "L = 1 µM" for a
// concentration series of reagent L, "T = 288 K", "V = -40 mV". The caller names
// the micromolar unit in its own encoding (the panels' font has a one-byte
// micro sign, files are UTF-8).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/model/system.h"

namespace mox {

struct SeriesMemberValue {
    // The reagent's name, "V", "T" or "Solvent".
    std::string symbol;
    double value = 0.0;
    // Empty for a value without a unit.
    std::string unit;
};

// The member's value of its series' parameter; nullopt outside a series of two or
// more experiments and for a member without that parameter.
std::optional<SeriesMemberValue> seriesMemberValue(const kinetics::System& model, int experiment,
                                                   std::string_view concentrationUnit);

// "L = 1 µM"; "Solvent = 2" without a unit.
std::string seriesMemberName(const SeriesMemberValue& member);

// The members' names in series order, master first; an empty name for a member
// without a value, and all empty outside a series of two or more.
std::vector<std::string> seriesMemberNames(const kinetics::System& model, int experiment,
                                           std::string_view concentrationUnit);

}  // namespace mox
