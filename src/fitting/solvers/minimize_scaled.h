#pragma once
// Diagonal column scaling around a solve: the parameters are rescaled by powers of
// two so that every Jacobian column at the start has a norm in [1, 2).

#include <span>

#include "fitting/solvers/solver.h"

namespace fitting {

// Same contract as Solver::minimize; the report's Jacobian refers to the unscaled
// parameters.
SolveReport minimizeScaled(const Solver& solver, const LeastSquaresProblem& problem, const ProblemSpec& setup,
                           const FitConfig& config, std::span<double> x);

}  // namespace fitting
