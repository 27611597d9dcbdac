#pragma once
// Bounded Levenberg-Marquardt minimiser: chi2 = ||r(x)||^2 subject to box bounds
// and linear equalities A x = b, with its result record and the equality and
// multiplier arithmetic that the fit's final checks share.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace fitting {

struct LmOptions {
    std::int32_t maxIterations = 0;
    // Limit on residual evaluations; below 1 means 10 * maxIterations + 10.
    std::int32_t maxEvaluations = 0;
    double initialDamping = 0.0;
    double gradientTolerance = 0.0;
    double stepTolerance = 0.0;
    bool requireStationarity = false;
    double decreaseTolerance = 0.0;
    // Read afresh at every test: a callback may change it during the run.
    double predictedDecreaseTolerance = 0.0;
    double boundaryFraction = 0.0;
    std::vector<bool> lnParameters;
    std::vector<bool> trustRegionFlags;
    std::function<void(const Eigen::VectorXd&)> onAccepted;
    std::function<bool()> shouldAbort;
};

struct LmFeasibleSet {
    // A vector whose length is not n means unbounded on that side.
    Eigen::VectorXd lower;
    Eigen::VectorXd upper;
    Eigen::MatrixXd A;  // q x n; q = 0 means no equalities
    Eigen::VectorXd b;
};

enum class LmStop : std::uint8_t {
    Infeasible = 0,
    InvalidValues = 1,
    SmallGradient = 2,
    SmallStep = 3,
    LimitReached = 4,
    SmallDecrease = 5,
    ZeroResidual = 6,
    Stalled = 7,
    Aborted = 8,
};

struct LmResult {
    Eigen::VectorXd x;
    LmStop stop = LmStop::Infeasible;
    std::int32_t iterations = 0;
    std::int32_t evaluations = 0;
    std::int32_t jacobianEvaluations = 0;
    double initialChi2 = 0.0;
    double chi2 = 0.0;
    // -d r / d x at `x`, m x n row-major (the model fit's layout); empty when
    // none is available.
    std::vector<double> jacobian;
    // The residuals at `x` beside that Jacobian (empty with it).
    Eigen::VectorXd residuals;
    // The iteration's pass over that Jacobian beside those residuals: the norm of
    // each column and g = -J^T r of the model values' J (empty with them).
    Eigen::VectorXd columnNorms;
    Eigen::VectorXd gradient;
    bool startMoved = false;
    double projectedGradient = 0.0;
    Eigen::VectorXd boundMultipliers;
    Eigen::VectorXd equalityMultipliers;
    std::string message;
};

using LmResidualFn = std::function<bool(const Eigen::VectorXd& x, Eigen::VectorXd& r)>;
using LmJacobianFn = std::function<bool(const Eigen::VectorXd& x, Eigen::MatrixXd& J)>;
// The Jacobian in the model fit's layout, -d r / d x row-major, written in full
// into the m x n entries of `rows`.
using LmJacobianRowsFn = std::function<bool(const Eigen::VectorXd& x, std::span<double> rows)>;

LmResult minimizeBoundedLm(const LmResidualFn& residuals, const LmJacobianRowsFn& jacobian,
                           const Eigen::VectorXd& x0, const LmFeasibleSet& set,
                           const LmOptions& options);
// The same with the Jacobian d r / d x column-major.
LmResult minimizeBoundedLm(const LmResidualFn& residuals, const LmJacobianFn& jacobian,
                           const Eigen::VectorXd& x0, const LmFeasibleSet& set,
                           const LmOptions& options);

// Largest relative violation of A x = b over the rows (0 without rows; +inf on NaN).
double equalityViolation(const Eigen::MatrixXd& A, const Eigen::VectorXd& b,
                         const Eigen::VectorXd& x);

// Least-squares multipliers lambda of the equalities for the gradient g, fitted on
// the free parameters (on all of them when `free` is empty).
Eigen::VectorXd equalityMultipliers(const Eigen::VectorXd& g, const Eigen::MatrixXd& A,
                                    const std::vector<std::int32_t>& free);

// Fills the multipliers and the projected gradient of `result` from g = J^T r at
// its x.
void fillKkt(LmResult& result, const Eigen::VectorXd& g, const Eigen::VectorXd& lower,
             const Eigen::VectorXd& upper, const Eigen::MatrixXd& A);

}  // namespace fitting
