#pragma once
// The Classic solver: our Levenberg-Marquardt core driven through its three entry
// points (unconstrained, box, box + linear equalities) with analytic Jacobians.

#include "fitting/solvers/solver.h"

namespace fitting {

class LevmarSolver final : public Solver {
public:
    std::string_view name() const override { return "Levmar"; }
    unsigned capabilities() const override { return kSolverBoxBounds | kSolverLinearEqualities; }
    SolveReport minimize(const LeastSquaresProblem& problem, const ProblemSpec& setup,
                         const FitConfig& config, std::span<double> x) const override;
};

// Callback context shared by the two callbacks of one solve.
struct LevmarContext {
    const LeastSquaresProblem* problem = nullptr;
    std::vector<double> jacobian;  // last successful Jacobian, n x m row-major
    std::vector<double> point;     // the parameters it was evaluated at
    bool validJacobian = false;
    bool aborted = false;
};

// Core callbacks: hand the core minus the residuals as its model vector, so that its
// error (0 - model) is exactly the problem's residuals; a failed evaluation becomes
// a NaN, which the core reports as invalid values.
void levmarResiduals(double* p, double* hx, int m, int n, void* adata);
void levmarJacobian(double* p, double* jac, int m, int n, void* adata);

}  // namespace fitting
