/*
 * Measures how far a point is from satisfying linear equalities and the first-order optimality
 * conditions. fillKkt estimates the equality multipliers from the free variables, removes their
 * part from the gradient, and judges what is left by the side of the box each variable sits on.
 */
#include <cmath>
#include <limits>

#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/box_lsq.h"

namespace fitting {

// A row's error is relative to the sum of its absolute terms: 1*1 + 1*2 against b = 4 gives 1/7.
// The largest row counts, and a NaN becomes infinity.
double equalityViolation(const Eigen::MatrixXd& A, const Eigen::VectorXd& b,
                         const Eigen::VectorXd& x) {
    const double inf = std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (Eigen::Index i = 0; i < A.rows(); ++i) {
        double res = -b(i);
        double den = std::abs(b(i));
        for (Eigen::Index j = 0; j < A.cols(); ++j) {
            const double t = A(i, j) * x(j);
            res += t;
            den += std::abs(t);
        }
        if (std::isnan(res)) return inf;
        // Also passes over an all-zero row, which would otherwise score infinity.
        if (res == 0.0) continue;
        const double c = den > 0.0 ? std::abs(res) / den : inf;
        if (c > worst) worst = c;
    }
    return worst;
}

// Least-squares solution of A_F^T lambda = -g_F over the free columns; the decomposition copes
// with dependent rows. With no free variable, all columns are used.
Eigen::VectorXd equalityMultipliers(const Eigen::VectorXd& g, const Eigen::MatrixXd& A,
                                    const std::vector<std::int32_t>& free) {
    if (A.rows() == 0) return {};
    if (free.empty()) {
        return Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(A.transpose()).solve(-g);
    }
    const auto k = static_cast<Eigen::Index>(free.size());
    Eigen::MatrixXd AFt(k, A.rows());
    Eigen::VectorXd gF(k);
    for (Eigen::Index c = 0; c < k; ++c) {
        AFt.row(c) = A.col(free[c]).transpose();
        gF(c) = -g(free[c]);
    }
    return Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(AFt).solve(gF);
}

void fillKkt(LmResult& result, const Eigen::VectorXd& g, const Eigen::VectorXd& lowerIn,
             const Eigen::VectorXd& upperIn, const Eigen::MatrixXd& A) {
    const Eigen::Index n = result.x.size();
    const Eigen::VectorXd lower = boundsOrDefault(lowerIn, n, -std::numeric_limits<double>::infinity());
    const Eigen::VectorXd upper = boundsOrDefault(upperIn, n, std::numeric_limits<double>::infinity());
    const std::vector<Side> sides = exactSides(result.x, lower, upper);
    Eigen::VectorXd lambda = equalityMultipliers(g, A, freeIndices(sides));
    Eigen::VectorXd g2 = A.rows() > 0 ? Eigen::VectorXd(g + A.transpose() * lambda) : g;
    result.equalityMultipliers = std::move(lambda);
    result.boundMultipliers = Eigen::VectorXd::Zero(n);
    double worst = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        double viol = 0.0;
        // At a lower bound a minimum needs a gradient of zero or more, so g2 = -3 violates by 3
        // and g2 = 3 by 0. The upper bound mirrors this, and a fixed variable cannot violate.
        switch (sides[i]) {
        case Side::Free: viol = std::abs(g2(i)); break;
        case Side::Lower: viol = std::max(0.0, -g2(i)); result.boundMultipliers(i) = g2(i); break;
        case Side::Upper: viol = std::max(0.0, g2(i)); result.boundMultipliers(i) = g2(i); break;
        case Side::Fixed: result.boundMultipliers(i) = g2(i); break;
        }
        // A NaN from a free variable is kept, since no later viol compares greater than it.
        if (viol > worst || std::isnan(viol)) worst = viol;
    }
    result.projectedGradient = worst;
}

}  // namespace fitting
