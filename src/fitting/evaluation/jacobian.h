#pragma once
// Jacobians of a model fit's residuals: method choice, finite-difference
// columns on the calling thread or the worker pool, and a parity check of the
// two paths. Layout: row-major, dataPointCount rows by n fitted columns;
// entry (r, j) = -d residual r / d fitting-array entry j.

#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/parameters/jacobian_snapshot.h"

namespace xcore {
class WorkerPool;
}

namespace fitting {

// 0 success; -1 no parameter vector, no cached evaluation, a residual layout
// that no longer matches dataPointCount, or a failed Fast sensitivity
// Jacobian; -3 cancelled.
int jacModel(FitThreadState& state, const double* x, double* jacobian);

// The finite-difference step of fitted entry fitIndex at natural value `value`;
// the point is evaluated at value - step.
double finiteDiffStep(const FitConfig& config, const FitParameterVector& params, unsigned fitIndex, double value);

// dr/dx chain factor of fitted entry j at fitting value x.
double chainFactor(const FitConfig& config, const FitParameterVector& params, unsigned fitIndex, double x);

// Fills column j of `jacobian` (row stride n). `layout` may be null (then the
// walk is taken here).
void computeJacobianColumn(int j, const double* x, double* jacobian, const FitThreadState& owner,
                           const FitParameterVector* params, FitSimulator& simulator, const FitConfig& config,
                           const JacobianSnapshot& snapshot, const SimulationResults& base, int n,
                           std::vector<double>& spectralWork, const ResidualLayout* layout = nullptr);

// 0 or -3.
int jacModelSequential(FitThreadState& state, const double* x, double* jacobian);
// 0 or -3. Waits for its own columns only; on one of the pool's own threads
// the columns run inline on the calling thread with the state's simulator.
int jacModelParallel(FitThreadState& state, const double* x, double* jacobian, xcore::WorkerPool& pool);

// Prints the largest differences between the serial and the parallel Jacobian
// to standard error.
void diagnoseJacobianParity(FitThreadState& state, const double* x, int columns, int rows);

}  // namespace fitting
