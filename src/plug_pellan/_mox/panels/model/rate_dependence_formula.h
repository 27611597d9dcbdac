#pragma once
// The line under the rate-dependence table: how a rate constant follows the
// condition of the type in use, so that a user knows what the exponents mean.

#include <string>

#include "kinetics/parameters/parameter.h"

namespace mox::panels {

// The formula the simulator applies for `type`, with what its exponent
// multiplies and the sign each direction takes.
std::string rateDependenceFormula(kinetics::CoefficientType type);

}  // namespace mox::panels
