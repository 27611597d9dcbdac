#pragma once
// The observables that take part in a model fit, marked per experiment.

#include "fitting/config/fit_config.h"
#include "kinetics/model/system.h"

namespace fitting {

// Replaces every experiment's fit flags by the selection for `config`.
void computeFitObservables(kinetics::System& system, const FitConfig& config);
// The same with a default (global) configuration.
void computeFitObservablesForSystem(kinetics::System& system);
// (experiment, observable) pairs marked for fitting.
int countFitObservables(const kinetics::System& system);
// A marked observable without a measured trace or whose trace has no sigma.
bool anyFitObservableMissingSigma(const kinetics::System& system);

}  // namespace fitting
