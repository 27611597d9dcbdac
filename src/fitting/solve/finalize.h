#pragma once
// Completes a session's results after a model-fit solve: the solution written
// back, a re-simulation at it, the covariance and the data's sigma.

#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/results/fit_session.h"
#include "fitting/solvers/solver.h"

namespace fitting {

void finalize(FitSession& session, FitThreadState& state, const SolveReport& report);

// sqrt(chi2 / (n - 1)): 0 for n < 2 or a chi2 that is negative or not finite.
double chi2SigmaEstimate(double chi2, int dataPoints);

}  // namespace fitting
