#pragma once
// The measured trace of an experiment's observable, as the simulator, the fits,
// the plots and the exports read it.

#include <memory>

#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"

namespace kinetics {

// Null when the experiment index names no experiment, the model has no
// repository attached, or the observable has no measured data. While the
// experiment holds stored transformed-observable traces, its transformed
// observables (the last ones) read those; everything else is the composite of the
// observable's mixing-step data references, from the model's cache.
//
// Safe for concurrent readers of one model. A composite stays alive while the
// result is held; a stored transformed trace lives as long as the experiment
// keeps it.
std::shared_ptr<const Trace> getMeasuredTrace(const System& model, int experiment, int observable);

}  // namespace kinetics
