#pragma once
// What the rate table says once a new reference condition has re-expressed
// the rate constants, so that their new values do not come as a surprise.

#include <string>

namespace mox::panels {

enum class ReferenceCondition { Voltage, Temperature, Concentration };

// "rate constants rescaled to the reference of 0 mV" (K for a temperature, no
// unit for a solvent concentration).
std::string referenceRescaleText(ReferenceCondition condition, double value);

}  // namespace mox::panels
