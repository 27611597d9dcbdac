#pragma once
// Jacobians from forward sensitivities: one simulation per fitted experiment
// instead of one simulation of all experiments per fitted parameter.

#include <string>
#include <vector>

#include "kinetics/data/trace.h"

#include "fitting/evaluation/fit_thread_state.h"

namespace fitting {

// Empty when sensitivities can serve the Jacobian, else the first reason found.
std::string sensitivityJacobianGap(FitThreadState& state);

// 0 success; -1 some experiment gave no sensitivities; -3 cancelled.
int jacModelSensitivity(FitThreadState& state, const double* x, double* jacobian);

// Drops the middle column of each run of three whose second gap is below 1%
// of the first, within one mixing step (durations as in an experiment state);
// returns whether anything was removed.
bool removeNearDuplicateTimes(kinetics::Trace& trace, const std::vector<double>& mixstepDurations);

}  // namespace fitting
