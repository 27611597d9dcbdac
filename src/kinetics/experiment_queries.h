#pragma once
// Questions about one experiment's data references.

#include "kinetics/system.h"

namespace kinetics {

// Number of data references, over all mixing steps, that name the trace.
int measuredRefsId(const Experiment& experiment, int traceId);

// Number of per-observable spectra references with that repository id.
int observableSpectraRefsId(const Experiment& experiment, int id);

}  // namespace kinetics
