#pragma once
// Which parameters a Varidome run varies, and the names under which model
// parameters are listed.

#include <string>
#include <vector>

#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"

namespace fitting {

// Initial concentrations carry their experiment ("A-e2.3m1"); others their own name.
std::string parameterDisplayName(const kinetics::System& system, const kinetics::ParameterInfo& parameter);

// The parameters the last fit adjusted, or, when that gives none, the model's
// parameters free to be fitted; distinct, in order.
std::vector<std::string> collectVaridomeParamNames(const kinetics::System& system, const FitResults& fitResults,
                                                   bool includeNonRate);

}  // namespace fitting
