#pragma once
// The bounded solver of the Modern and Fast modes: adapts the solver contract to
// the bounded Levenberg-Marquardt minimiser.

#include <cstddef>
#include <cstdint>

#include "fitting/solvers/solver.h"

namespace fitting {

class BoundedLmSolver final : public Solver {
public:
    std::string_view name() const override { return "BoundedLM"; }
    unsigned capabilities() const override {
        return kSolverBoxBounds | kSolverLinearEqualities | kSolverScalesColumns;
    }
    SolveReport minimize(const LeastSquaresProblem& problem, const ProblemSpec& setup,
                         const FitConfig& config, std::span<double> x) const override;
};

// Fast mode's predicted-decrease tolerance after a Jacobian: a predicted
// improvement of the reduced chi2 below 0.01 ends the solve.
double fastPredictedDecreaseTolerance(std::int32_t nData, std::int32_t nParams, std::int32_t nEqualities,
                                      std::int32_t atBounds);

}  // namespace fitting
