#pragma once
// The residual function of a model fit and the simulation step that it, every
// finite-difference Jacobian column and the fit driver's finalisation share.

#include <vector>

#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/parameters/fit_parameter_vector.h"

namespace fitting {

// Writes state.dataPointCount weighted residuals for trial point x.
// 0 success; -1 no parameter vector, or a residual layout that no longer
// matches dataPointCount (nothing written); -3 cancelled.
int funcModel(FitThreadState& state, const double* x, double* residuals);

// Simulates every experiment from `vectors` (one per experiment of the fit
// simulator; solved amplitudes are written into them). params and
// globalValues may be null.
SimulationResults simulateFitModel(FitSimulator& simulator, std::vector<std::vector<double>>& vectors,
                                   bool solveAmplitudes, FitParameterVector* params, const double* globalValues);

}  // namespace fitting
