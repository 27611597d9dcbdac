#pragma once
// Generation of a model's complete parameter list from its reactions,
// observables, experiments and rate-dependence setting, with values, link
// groups and fit flags carried over from a snapshot taken before the model
// changed (keyed by serialisation key, see parameter_snapshot.h).
//
// Generation order: rate constants, observable constants, initial
// concentrations (series by series, master first), then the environment values
// and dependence coefficients of the model's rate dependence.

#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/model/system.h"

namespace kinetics {

// The complete list. The model's lists are not touched; the one side effect is
// that a new "pH" initial concentration marks the pH as a fixed reagent of its
// mixing step in the experiment's metadata.
std::vector<ParameterInfo> buildParameters(System& model, const ParameterSnapshot& snapshot);
std::vector<ParameterInfo> buildParameters(System& model);

// Empties the model's and every experiment's list, then moves each record to its
// owner: rate constants and coefficients to the model, everything else to the
// experiment it names (the model when it names none).
void distributeParameters(System& model, std::vector<ParameterInfo> parameters);

void rebuildParameters(System& model, const ParameterSnapshot& snapshot);

}  // namespace kinetics
