#pragma once
// What each kind of value a person types, or a rate file holds, may be: one
// range per kind, read by the one strict reading of typed numbers; and the
// titrations that cannot be run.

#include <string>

#include "primitives/typed_number.h"

namespace mox {

// Rate constants and initial concentrations: not negative.
inline constexpr xcore::NumberRange kRateRange{0.0, 1e15};
inline constexpr xcore::NumberRange kConcentrationRange{0.0, 1e15};
// Kelvin: above absolute zero.
inline constexpr xcore::NumberRange kTemperatureRange{0.0, 1e15, true};
// A product of equilibrium constants: positive, and free to be large.
inline constexpr xcore::NumberRange kEquilibriumProductRange{0.0, 1e300, true};
// A mixing step's dilution and duration.
inline constexpr xcore::NumberRange kDilutionRange{1e-6, 1.0};
inline constexpr xcore::NumberRange kDurationRange{1e-9, 1e15};

// Why a titration from `start` to `end` in `steps` steps cannot be run, or
// empty: it must rise (a falling one would draw its axis backwards) over at
// least two steps.
std::string titrationRefusal(double start, double end, double steps);

}  // namespace mox
