#pragma once
// Solver-independent judgement of a fit's solution: the Karush-Kuhn-Tucker verdict
// (feasibility, stationarity on the free parameters, signs of the bound
// multipliers) and the distance to the Gauss-Newton optimum of the free subspace.
// J is the m x n row-major Jacobian of the model values and r the residuals
// (measured - model), so g = -J^T r is half the gradient of chi2.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "fitting/results/fit_results.h"
#include "fitting/solvers/solver.h"

namespace fitting {

using BoundSide = FitResults::BoundSide;

struct KktGeometry {
    std::vector<BoundSide> sides;
    std::vector<bool> fixed;          // lower == upper
    std::vector<double> columnNorms;  // 1 where a norm is not positive
    std::vector<double> multipliers;  // scaled reduced gradient
};

struct ParameterAccuracy {
    double parameterShift = std::numeric_limits<double>::quiet_NaN();
    std::int64_t worstIndex = 0;
    double worstParameterShift = 0.0;
};

// Reduced gradient g + A^T lambda (lambda fitted on the free parameters, or on all
// of them when none is free).
std::vector<double> kktMultipliers(std::span<const double> g, std::span<const BoundSide> sides,
                                   const LinearConstraints& constraints);

// From the column norms of J and g = -J^T r.
KktGeometry kktGeometry(std::span<const double> columnNorms, std::span<const double> g, std::span<const double> x,
                        const ProblemSpec& setup, FitResults::KktVerdict& verdict);

FitResults::KktVerdict kktVerdict(std::span<const double> J, std::span<const double> r,
                                  std::span<const double> x, const ProblemSpec& setup);
// The same from a pass over J beside r already taken (a solver's): the norm of
// each column of J and g = -J^T r. Only a pass over a finite J is one.
FitResults::KktVerdict kktVerdict(std::span<const double> columnNorms, std::span<const double> g,
                                  std::span<const double> r, std::span<const double> x, const ProblemSpec& setup);

ParameterAccuracy parameterAccuracy(std::span<const double> J, std::span<const double> r,
                                    std::span<const double> x, const ProblemSpec& setup);

}  // namespace fitting
