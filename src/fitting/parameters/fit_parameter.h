#pragma once
// One model parameter as a fit sees it: how it is fitted, its bounds in fitting
// space and where it lives in the model and in the per-experiment P vectors.

#include <cstdint>
#include <string>
#include <string_view>

#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter.h"

namespace fitting {

// Stored as a 32-bit integer.
enum class ConstraintType : std::int32_t {
    Free = 0,      // fitted, identity transform
    Positive = 1,  // fitted, squared unless the vector is bounded
    Negative = 2,  // fitted, minus the square unless the vector is bounded
    Ratio = 3,     // follows its link-group master
    Fixed = 4,     // keeps its value
    Bounded = 5,   // fitted inside box bounds; ln for rate constants under ln rates
};

struct FitParameter {
    std::string name;
    // Natural units.
    double value = 0.0;
    double initialValue = 0.0;
    ConstraintType constraint = ConstraintType::Free;
    std::string ratioMaster;
    double ratio = 1.0;
    // Fitting space.
    double lowerBound = 0.0;
    double upperBound = 0.0;
    std::int32_t infoIndex = -1;
    // Position in the per-experiment P vectors.
    std::int32_t pIndex = -1;
    // Position in the fitting array, -1 when not fitted.
    std::int32_t fitIndex = -1;
    // Position in the model's own list, -1 for experiment-level and analytic parameters.
    std::int32_t systemIndex = -1;
    kinetics::ParameterKind kind = kinetics::ParameterKind::RateConstant;
    // Position of the owning experiment, -1 for model-level parameters.
    std::int32_t experiment = -1;
    std::int32_t mixstep = 0;
    std::int32_t reagent = -1;
    std::int32_t reaction = -1;
    std::int32_t constantIndex = -1;

    bool operator==(const FitParameter&) const = default;
};

// The name under which configurations and results refer to a parameter: an
// initial concentration of a known experiment and mixing step carries the
// experiment's id and the step's own index ("A_e7_m2"); anything else keeps
// its plain name.
std::string fitDataParamName(const kinetics::System& system, std::string_view name, kinetics::ParameterKind kind,
                             int experiment, int mixstep);
std::string fitDataParamName(const kinetics::System& system, const FitParameter& parameter);
std::string fitDataParamName(const kinetics::System& system, const kinetics::ParameterInfo& parameter);

}  // namespace fitting
