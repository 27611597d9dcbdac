// The box- and equality-constrained linear least-squares step, the scale-free
// stationarity measure and the snap onto bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fitting/solvers/box_lsq.h"
#include "support/special_values.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

struct Lsq {
    MatrixXd design;
    VectorXd target;
    MatrixXd eq = MatrixXd(0, 0);
    VectorXd eqRhs = VectorXd(0);
    VectorXd lower, upper, origin;

    fitting::BoxLsqResult solve(const VectorXd& start, int limit = 50) {
        if (eq.cols() != design.cols()) eq = MatrixXd(0, design.cols());
        origin = VectorXd::Zero(design.cols());
        return fitting::solveBoxLsq({design, target, eq, eqRhs, lower, upper, origin}, start, limit);
    }
};

Lsq identity(const VectorXd& target, const VectorXd& lower, const VectorXd& upper) {
    return {MatrixXd::Identity(target.size(), target.size()), target, MatrixXd(0, 0), VectorXd(0), lower, upper, {}};
}

TEST(SolveBoxLsq, InteriorOptimumIsTheLeastSquaresSolution) {
    Lsq p;
    p.design = MatrixXd(4, 2);
    p.design << 1, 0, 1, 1, 1, 2, 1, 3;
    p.target = VectorXd(4);
    p.target << 1.0, 2.9, 5.1, 7.0;
    p.lower = VectorXd::Constant(2, -10.0);
    p.upper = VectorXd::Constant(2, 10.0);
    const auto res = p.solve(VectorXd::Zero(2));
    EXPECT_TRUE(res.optimal);
    const VectorXd ref = p.design.colPivHouseholderQr().solve(p.target);
    EXPECT_LT((res.x - ref).norm(), 1e-12);
}

TEST(SolveBoxLsq, StartOutsideIsPutOnTheBoundAndZeroIterationsReturnsIt) {
    VectorXd target(2), lower(2), upper(2), start(2);
    target << 5.0, 0.5;
    lower << 0.0, 0.0;
    upper << 1.0, 1.0;
    start << -3.0, 7.0;
    Lsq p = identity(target, lower, upper);
    const auto none = p.solve(start, 0);
    EXPECT_FALSE(none.optimal);
    EXPECT_EQ(none.x(0), 0.0);
    EXPECT_EQ(none.x(1), 1.0);
    const auto res = p.solve(start);
    EXPECT_TRUE(res.optimal);
    EXPECT_EQ(res.x(0), 1.0);
    EXPECT_DOUBLE_EQ(res.x(1), 0.5);
}

TEST(SolveBoxLsq, FixedParameterIsNeverFreed) {
    VectorXd target(2), lower(2), upper(2);
    target << 5.0, 5.0;
    lower << 2.0, -kInf;
    upper << 2.0, kInf;
    Lsq p = identity(target, lower, upper);
    const auto res = p.solve(VectorXd::Zero(2));
    EXPECT_TRUE(res.optimal);
    EXPECT_EQ(res.x(0), 2.0);
    EXPECT_DOUBLE_EQ(res.x(1), 5.0);
}

// Both start on their lower bounds with equal multipliers of the wrong sign: the
// lower index is released first.
TEST(SolveBoxLsq, EqualViolationsReleaseTheLowerIndex) {
    VectorXd target(2), lower(2), upper(2);
    target << 1.0, 1.0;
    lower << 0.0, 0.0;
    upper << 5.0, 5.0;
    Lsq p = identity(target, lower, upper);
    const auto one = p.solve(VectorXd::Zero(2), 1);
    EXPECT_FALSE(one.optimal);
    EXPECT_EQ(one.x(0), 0.0);  // released, not yet moved
    const auto two = p.solve(VectorXd::Zero(2), 2);
    EXPECT_DOUBLE_EQ(two.x(0), 1.0);
    EXPECT_EQ(two.x(1), 0.0);
    const auto all = p.solve(VectorXd::Zero(2));
    EXPECT_TRUE(all.optimal);
    EXPECT_DOUBLE_EQ(all.x(1), 1.0);
}

// Identity design and target x0: the Euclidean projection of x0 onto the box
// intersected with x0 + x1 + x2 = 1. Without the box the projection is
// x0 - (sum - 1)/3 per component; with x2 <= -0.5 it is found on that face.
TEST(SolveBoxLsq, IdentityDesignProjectsOntoBoxAndEqualities) {
    VectorXd x0(3);
    x0 << 2.0, 0.5, 0.7;
    Lsq p = identity(x0, VectorXd::Constant(3, -kInf), VectorXd::Constant(3, kInf));
    p.eq = MatrixXd::Ones(1, 3);
    p.eqRhs = VectorXd::Ones(1);
    const auto free = p.solve(VectorXd::Zero(3));
    EXPECT_TRUE(free.optimal);
    const double shift = (x0.sum() - 1.0) / 3.0;
    EXPECT_LT((free.x - (x0.array() - shift).matrix()).norm(), 1e-12);
    p.upper(2) = -0.5;
    const auto boxed = p.solve(VectorXd::Zero(3));
    EXPECT_TRUE(boxed.optimal);
    // On the face x2 = -0.5: x0, x1 shifted equally so that they sum to 1.5.
    const double s2 = (x0(0) + x0(1) - 1.5) / 2.0;
    EXPECT_NEAR(boxed.x(0), x0(0) - s2, 1e-12);
    EXPECT_NEAR(boxed.x(1), x0(1) - s2, 1e-12);
    EXPECT_EQ(boxed.x(2), -0.5);
}

TEST(RelativeProjectedGradient, ScaleFreeAndBlindToOutwardGradients) {
    MatrixXd J(3, 2);
    J << 1, 0, 0, 1, 0, 0;
    VectorXd r(3);
    r << 0.0, 0.0, 2.0;  // orthogonal to both columns
    const VectorXd x = VectorXd::Ones(2);
    const VectorXd lo = VectorXd::Constant(2, -kInf), hi = VectorXd::Constant(2, kInf);
    const MatrixXd noEq(0, 2);
    const auto measure = [&](const VectorXd& lower) {
        return fitting::relativeProjectedGradient(J.transpose() * r, J.colwise().norm().transpose(), r.norm(), x,
                                                  lower, hi, noEq);
    };
    EXPECT_EQ(measure(lo), 0.0);
    // r along column 0 at its cosine 0.6; scaling the column changes nothing.
    r << 3.0, 0.0, 4.0;
    EXPECT_DOUBLE_EQ(measure(lo), 0.6);
    J(0, 0) = 1e6;
    EXPECT_DOUBLE_EQ(measure(lo), 0.6);
    // At a lower bound J^T r > 0 points outward: no violation.
    VectorXd atLower = lo;
    atLower(0) = 1.0;
    EXPECT_EQ(measure(atLower), 0.0);
}

// One parameter with r = 1 - x: a point just above the lower bound 1 whose
// gradient points at the bound is snapped when it lies within 1e-7 relative.
TEST(SnapOntoBounds, MovesOnlyPointsWithinTheRelativeTolerance) {
    const fitting::LmResidualFn res = [](const VectorXd& x, VectorXd& r) {
        r = VectorXd::Constant(1, 1.0 - x(0));
        return true;
    };
    // Rows hold -d r / d x.
    const fitting::LmJacobianRowsFn jac = [](const VectorXd&, std::span<double> rows) {
        rows[0] = 1.0;
        return true;
    };
    const VectorXd lo = VectorXd::Ones(1), hi = VectorXd::Constant(1, kInf);
    const MatrixXd A(0, 1);
    const VectorXd b(0);
    for (const auto& [offset, snapped] : {std::pair{5e-8, true}, std::pair{2e-7, false}}) {
        VectorXd x = VectorXd::Constant(1, 1.0 + offset);
        VectorXd r;
        res(x, r);
        double chi2 = r.squaredNorm();
        fitting::LmJacobian J;
        J.rows.resize(1);
        jac(x, J.rows);
        J.summary = fitting::summarizeJacobian(J.view(1, 1), r);
        fitting::LmResult result;
        fitting::snapOntoBounds(res, jac, lo, hi, A, b, x, r, chi2, J, result);
        EXPECT_EQ(x(0) == 1.0, snapped) << offset;
        EXPECT_EQ(result.evaluations, snapped ? 1 : 0);
        EXPECT_EQ(chi2 == 0.0, snapped);
    }
}

}  // namespace
