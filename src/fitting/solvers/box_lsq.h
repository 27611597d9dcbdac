#pragma once
// Helpers of the bounded Levenberg-Marquardt iteration that work on the bound
// state of the parameters: the box- and equality-constrained linear least-squares
// step, the scale-free stationarity measure, the final snap onto bounds and the
// feasible start. Shared by both Levenberg-Marquardt cores.

#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Dense>

#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/jacobian_pass.h"

namespace fitting {

enum class Side : std::uint8_t { Free = 0, Lower = 1, Upper = 2, Fixed = 3 };

std::vector<std::int32_t> freeIndices(const std::vector<Side>& sides);

// Sides without tolerance: Fixed when lower == upper, Lower when lower >= x,
// Upper when x >= upper, else Free.
std::vector<Side> exactSides(const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                             const Eigen::VectorXd& upper);

// minimise ||design * x - target||^2 subject to lower <= x <= upper and
// eqMatrix * (origin + x) = eqRhs + eqMatrix * origin.
struct BoxLsq {
    const Eigen::MatrixXd& design;
    const Eigen::VectorXd& target;
    const Eigen::MatrixXd& eqMatrix;
    const Eigen::VectorXd& eqRhs;
    const Eigen::VectorXd& lower;
    const Eigen::VectorXd& upper;
    const Eigen::VectorXd& origin;
    // When the design and target are a QR-reduced form of a taller system, the
    // norms of the full system (negative: take them from design and target).
    double designNorm = -1.0;
    double targetNorm = -1.0;
};

struct BoxLsqResult {
    Eigen::VectorXd x;
    bool optimal = false;
};

BoxLsqResult solveBoxLsq(const BoxLsq& problem, Eigen::VectorXd x, std::int32_t maxIterations);

// Largest scale-free KKT violation at x divided by ||r|| (which must be
// positive), from g = J^T r and the column norms of J.
double relativeProjectedGradient(const Eigen::VectorXd& g, const Eigen::VectorXd& columnNorms, double rNorm,
                                 const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                                 const Eigen::VectorXd& upper, const Eigen::MatrixXd& A);

// The iteration's current Jacobian: the rows its callback wrote and the pass
// over them beside the residuals at the same point.
struct LmJacobian {
    std::vector<double> rows;
    JacobianSummary summary;
    JacobianRows view(Eigen::Index m, Eigen::Index n) const { return {rows.data(), m, n, -1.0}; }
};

// Moves x onto a bound it lies within round-off of when the gradient points
// there and chi2 does not grow; J and r follow.
void snapOntoBounds(const LmResidualFn& residuals, const LmJacobianRowsFn& jacobian,
                    const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                    const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x,
                    Eigen::VectorXd& r, double& chi2, LmJacobian& J, LmResult& result);

// squares = ||v||^2; false when an entry of v is not finite.
bool finiteSquaredNorm(const Eigen::VectorXd& v, double& squares);

// The feasible point nearest to x0 (box clamp, then with equalities the projection
// onto the box intersected with A x = b). False when none exists or the bounds cross.
bool feasibleStart(const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                   const Eigen::VectorXd& upper, const Eigen::MatrixXd& A,
                   const Eigen::VectorXd& b, Eigen::VectorXd& start);

// The norms, 1 where a norm is not positive.
Eigen::VectorXd positiveOrOne(const Eigen::VectorXd& norms);

// n-vector of bounds: `v` when it has n entries, else n copies of `fill`.
Eigen::VectorXd boundsOrDefault(const Eigen::VectorXd& v, Eigen::Index n, double fill);

}  // namespace fitting
