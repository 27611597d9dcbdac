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

// Largest scale-free KKT violation at x divided by ||r|| (r must have a positive norm).
double relativeProjectedGradient(const Eigen::MatrixXd& J, const Eigen::VectorXd& r,
                                 const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                                 const Eigen::VectorXd& upper, const Eigen::MatrixXd& A);

void snapOntoBounds(const LmResidualFn& residuals, const LmJacobianFn& jacobian,
                    const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                    const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x,
                    Eigen::VectorXd& r, double& chi2, Eigen::MatrixXd& J, LmResult& result);

// The feasible point nearest to x0 (box clamp, then with equalities the projection
// onto the box intersected with A x = b). False when none exists or the bounds cross.
bool feasibleStart(const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                   const Eigen::VectorXd& upper, const Eigen::MatrixXd& A,
                   const Eigen::VectorXd& b, Eigen::VectorXd& start);

// Euclidean column norms of J, 1 where a norm is not positive (all 1 without rows).
Eigen::VectorXd columnNormsOrOne(const Eigen::MatrixXd& J, Eigen::Index n);

// n-vector of bounds: `v` when it has n entries, else n copies of `fill`.
Eigen::VectorXd boundsOrDefault(const Eigen::VectorXd& v, Eigen::Index n, double fill);

// Every entry finite. A finite sum has only finite terms, so only a sum that is
// not finite (a non-finite entry, or an overflow) needs the entry-by-entry look,
// which costs far more on a tall Jacobian.
bool allEntriesFinite(std::span<const double> values);

// Thin QR reduction of a tall Jacobian for the damped step: ||J d + r||^2 =
// ||R d + c||^2 + (||r||^2 - ||c||^2) with c = Q^T r, so step subproblems run on the
// small system.
struct ReducedJacobian {
    Eigen::MatrixXd R;  // min(m, n) x n
    Eigen::VectorXd c;  // min(m, n)
    double jacobianNorm = 0.0;  // ||J||_F
};
ReducedJacobian reduceJacobian(const Eigen::MatrixXd& J, const Eigen::VectorXd& r);

}  // namespace fitting
