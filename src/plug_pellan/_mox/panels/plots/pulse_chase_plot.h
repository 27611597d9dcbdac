#pragma once
// Where a pulse-chase experiment's plot draws its chase observables: each
// point is the end of one chase, placed at its pulse time (the time of the
// earlier steps at which the chase began), so only pulse times before the
// chase step carry one.

#include <optional>

#include "kinetics/model/system.h"

namespace mox::panels {

// An observable of a pulse-chase experiment whose expression begins with ">".
bool isChaseObservable(const kinetics::Experiment& experiment, int observable);

// The start of the chase (the experiment's last mixing step); none for an
// experiment that is not a pulse-chase experiment.
std::optional<double> chaseStart(const kinetics::Experiment& experiment);

// Where the line of the observable ends: at the chase's start for a chase
// observable, whose values past it only repeat the last chase; none for any
// other observable.
std::optional<double> plottedRowEnd(const kinetics::Experiment& experiment, int observable);

}  // namespace mox::panels
