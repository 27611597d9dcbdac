#pragma once
// Whether a model fit has anything to fit: measured data on a plotted
// observable. The automatic test harness asks before it fits.

#include "kinetics/model/system.h"

namespace mox::panels {

// Some observable of the experiment has a measured trace with at least one
// column and is plotted (an observable without a plot flag counts as plotted).
bool canFitExperimentToModel(const kinetics::System& model, int experiment);
// Some experiment of the model qualifies.
bool canFitToModel(const kinetics::System& model);

}  // namespace mox::panels
