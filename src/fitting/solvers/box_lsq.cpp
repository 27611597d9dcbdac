/*
 * Solves small linear least-squares problems under box bounds and equalities with an active-set
 * method, and builds on it the bound handling of the Levenberg-Marquardt iteration. Each parameter
 * carries a Side; the solver minimises over the free ones, fixes the first that hits a bound, and
 * releases a bound only once the face is solved and its multiplier has the wrong sign. The
 * feasible start runs this solver up to twice, first to reach the equalities and then to get close
 * to the given point. The stationarity measure and the final snap use the same sides and equality
 * multipliers to judge a gradient at a bound.
 */
#include "fitting/solvers/box_lsq.h"

#include <cmath>
#include <limits>
#include <utility>

namespace fitting {

namespace {

constexpr double kEqualityTolerance = 1e-10;
// Relative for bounds larger than 1 in size and absolute below: a bound of 1000 has a margin of
// 1e-4, a bound of 0.001 one of 1e-7.
constexpr double kRelativeBoundTolerance = 1e-7;

Eigen::MatrixXd selectColumns(const Eigen::MatrixXd& M, const std::vector<std::int32_t>& cols) {
    Eigen::MatrixXd out(M.rows(), static_cast<Eigen::Index>(cols.size()));
    for (std::size_t c = 0; c < cols.size(); ++c) out.col(static_cast<Eigen::Index>(c)) = M.col(cols[c]);
    return out;
}

// The finiteness test is needed because an infinite bound would make both the distance and the
// margin infinite, and the comparison true.
bool nearBound(double x, double bound) {
    return std::isfinite(bound) &&
           std::abs(x - bound) <= kRelativeBoundTolerance * std::max(1.0, std::abs(bound));
}

// Face solve with equalities: particular solution of the rescaled rows plus the
// least-squares move in their null space.
Eigen::VectorXd faceSolveWithEqualities(const Eigen::MatrixXd& DF, const Eigen::VectorXd& res,
                                        const Eigen::MatrixXd& EF, const Eigen::VectorXd& eres) {
    const Eigen::Index q = EF.rows();
    const Eigen::Index f = EF.cols();
    Eigen::VectorXd u(f);
    // Columns and then rows are scaled to a largest entry of 1, so that the rank decision does not
    // depend on parameter units. Zero columns and rows keep the factor 1, which avoids a division
    // by zero.
    for (Eigen::Index j = 0; j < f; ++j) {
        const double mx = f > 0 && q > 0 ? EF.col(j).cwiseAbs().maxCoeff() : 0.0;
        u(j) = mx > 0.0 ? 1.0 / mx : 1.0;
    }
    const Eigen::MatrixXd A1 = EF * u.asDiagonal();
    Eigen::VectorXd s(q);
    for (Eigen::Index i = 0; i < q; ++i) {
        const double mx = A1.row(i).cwiseAbs().maxCoeff();
        s(i) = mx > 0.0 ? 1.0 / mx : 1.0;
    }
    const Eigen::MatrixXd A2 = s.asDiagonal() * A1;
    const Eigen::VectorXd y =
        Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(A2).solve(Eigen::VectorXd(s.cwiseProduct(eres)));
    // Undoes the column scaling: y solves the system in scaled unknowns, and the step is u times
    // y.
    const Eigen::VectorXd zp = u.cwiseProduct(y);
    // The first k columns of Q span the row space of A2 and the other f - k its null space.
    // Multiplied by u they span the null space of EF, so adding Z * w leaves the equalities as zp
    // met them.
    const Eigen::MatrixXd A2t = A2.transpose();
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A2t);
    const Eigen::Index k = qr.rank();
    // The equalities alone determine the step, so no direction is left for lowering the residual.
    if (k >= f) return zp;
    const Eigen::MatrixXd Q = qr.householderQ();
    const Eigen::MatrixXd Z = u.asDiagonal() * Q.rightCols(f - k);
    const Eigen::MatrixXd DZ = DF * Z;
    const Eigen::VectorXd w =
        Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(DZ).solve(Eigen::VectorXd(res - DF * zp));
    return zp + Z * w;
}

}  // namespace

// Makes the norms usable as divisors: a zero column, and also a NaN norm, gets 1 because the
// comparison fails.
Eigen::VectorXd positiveOrOne(const Eigen::VectorXd& norms) {
    Eigen::VectorXd d = Eigen::VectorXd::Ones(norms.size());
    for (Eigen::Index j = 0; j < norms.size(); ++j)
        if (norms(j) > 0.0) d(j) = norms(j);
    return d;
}

std::vector<std::int32_t> freeIndices(const std::vector<Side>& sides) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (sides[i] == Side::Free) out.push_back(static_cast<std::int32_t>(i));
    return out;
}

std::vector<Side> exactSides(const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                             const Eigen::VectorXd& upper) {
    std::vector<Side> sides(static_cast<std::size_t>(x.size()), Side::Free);
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        // Tested first, since a parameter with equal bounds would otherwise count as Lower and
        // could be released.
        if (lower(i) == upper(i)) sides[i] = Side::Fixed;
        else if (lower(i) >= x(i)) sides[i] = Side::Lower;
        else if (x(i) >= upper(i)) sides[i] = Side::Upper;
    }
    return sides;
}

Eigen::VectorXd boundsOrDefault(const Eigen::VectorXd& v, Eigen::Index n, double fill) {
    if (v.size() == n) return v;
    return Eigen::VectorXd::Constant(n, fill);
}

// Each pass either takes a step that fixes one more parameter, or completes the step and releases
// one bound, or ends. The result is optimal only when no bound asks for release; a missed equality
// or a spent iteration budget returns the current x with optimal false.
BoxLsqResult solveBoxLsq(const BoxLsq& p, Eigen::VectorXd x, std::int32_t maxIterations) {
    const Eigen::Index n = x.size();
    const Eigen::Index q = p.eqMatrix.rows();
    std::vector<Side> sides = exactSides(x, p.lower, p.upper);
    for (Eigen::Index i = 0; i < n; ++i) {
        if (sides[i] == Side::Lower || sides[i] == Side::Fixed) x(i) = p.lower(i);
        else if (sides[i] == Side::Upper) x(i) = p.upper(i);
    }
    const double norm = p.designNorm >= 0.0 ? p.designNorm : p.design.norm();
    const double targetNorm = p.targetNorm >= 0.0 ? p.targetNorm : p.target.norm();
    const double tol = 1.4210854715202004e-14 * norm;
    Eigen::VectorXd absRhs;
    // The equalities are stated for the step x, but their violation is measured at the full point
    // origin + x, so the right-hand side is shifted to match.
    if (q > 0) absRhs = p.eqRhs + p.eqMatrix * p.origin;

    if (maxIterations <= 0) return {std::move(x), false};
    for (std::int32_t iter = 0; iter < maxIterations; ++iter) {
        std::vector<std::int32_t> F = freeIndices(sides);
        if (!F.empty()) {
            const Eigen::VectorXd res = p.target - p.design * x;
            const Eigen::MatrixXd DF = selectColumns(p.design, F);
            Eigen::VectorXd z;
            if (q == 0) {
                z = Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(DF).solve(res);
            } else {
                const Eigen::MatrixXd EF = selectColumns(p.eqMatrix, F);
                const Eigen::VectorXd eres = p.eqRhs - p.eqMatrix * x;
                z = faceSolveWithEqualities(DF, res, EF, eres);
                Eigen::VectorXd y = p.origin + x;
                for (std::size_t c = 0; c < F.size(); ++c) y(F[c]) += z(static_cast<Eigen::Index>(c));
                // The free parameters alone cannot meet the equalities here, so the step is
                // dropped and x returned as it stood.
                if (equalityViolation(p.eqMatrix, absRhs, y) > kEqualityTolerance) return {std::move(x), false};
            }
            // Ratio test: the first of equal ratios blocks.
            double Q = 1.0;
            std::int32_t blocking = -1;
            Side blockSide = Side::Free;
            for (std::size_t c = 0; c < F.size(); ++c) {
                const Eigen::Index i = F[c];
                const double zi = z(static_cast<Eigen::Index>(c));
                // The ratio is the share of the step that fits before the bound: from x = 1 with z
                // = 4 and an upper bound of 3 it is 0.5, and every free parameter then moves half
                // its step.
                if (p.lower(i) > x(i) + zi) {
                    const double ratio = (p.lower(i) - x(i)) / zi;
                    if (ratio < Q) { Q = ratio; blocking = static_cast<std::int32_t>(i); blockSide = Side::Lower; }
                } else if (x(i) + zi > p.upper(i)) {
                    const double ratio = (p.upper(i) - x(i)) / zi;
                    if (ratio < Q) { Q = ratio; blocking = static_cast<std::int32_t>(i); blockSide = Side::Upper; }
                }
            }
            const double step = std::max(0.0, Q);
            for (std::size_t c = 0; c < F.size(); ++c) {
                const Eigen::Index i = F[c];
                const double v = x(i) + step * z(static_cast<Eigen::Index>(c));
                // Clamped again because rounding in the scaled step can overshoot a bound
                // slightly.
                x(i) = p.lower(i) > v ? p.lower(i) : std::min(v, p.upper(i));
            }
            if (blocking >= 0) {
                x(blocking) = blockSide == Side::Lower ? p.lower(blocking) : p.upper(blocking);
                sides[blocking] = blockSide;
                // The smaller face must be solved before multipliers mean anything, so the release
                // test waits for an unblocked step.
                continue;
            }
        }
        // Optimality: release the bound with the largest multiplier of the wrong sign.
        Eigen::VectorXd g = p.design.transpose() * (p.design * x - p.target);
        if (q > 0) g += p.eqMatrix.transpose() * equalityMultipliers(g, p.eqMatrix, F);
        // W starts as a round-off threshold and rises to the best candidate so far, so the largest
        // multiplier wins. At a lower bound a negative g means that increasing x lowers the
        // objective: with g = -3 at a lower and 2 at an upper bound, the lower one is released.
        // Fixed parameters are not considered.
        double W = tol * (norm * x.norm() + targetNorm);
        Eigen::Index candidate = -1;
        for (Eigen::Index i = 0; i < n; ++i) {
            if (sides[i] == Side::Lower && -g(i) > W) { candidate = i; W = std::abs(g(i)); }
            else if (sides[i] == Side::Upper && g(i) > W) { candidate = i; W = std::abs(g(i)); }
        }
        if (candidate < 0) return {std::move(x), true};
        sides[candidate] = Side::Free;
    }
    return {std::move(x), false};
}

double relativeProjectedGradient(const Eigen::VectorXd& g, const Eigen::VectorXd& columnNorms, double rNorm,
                                 const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                                 const Eigen::VectorXd& upper, const Eigen::MatrixXd& A) {
    const Eigen::Index n = x.size();
    std::vector<Side> sides(static_cast<std::size_t>(n), Side::Free);
    for (Eigen::Index i = 0; i < n; ++i) {
        if (lower(i) == upper(i)) sides[i] = Side::Fixed;
        else if (lower(i) >= x(i) || nearBound(x(i), lower(i))) sides[i] = Side::Lower;
        else if (x(i) >= upper(i) || nearBound(x(i), upper(i))) sides[i] = Side::Upper;
    }
    // Dividing by the column norms here and by the residual norm at the end makes the measure
    // independent of the units of parameters and data.
    const Eigen::VectorXd d = positiveOrOne(columnNorms);
    Eigen::VectorXd gs = g.cwiseQuotient(d);
    if (A.rows() > 0) {
        // A takes the same column scaling as the gradient, so the multipliers still cancel
        // matching terms. Dividing a row by its largest entry only rescales that row's multiplier.
        Eigen::MatrixXd As = A * d.cwiseInverse().asDiagonal();
        for (Eigen::Index i = 0; i < As.rows(); ++i) {
            const double mx = As.row(i).cwiseAbs().maxCoeff();
            if (mx > 0.0) As.row(i) /= mx;
        }
        gs += As.transpose() * equalityMultipliers(gs, As, freeIndices(sides));
    }
    double h = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        double v = 0.0;
        switch (sides[i]) {
        case Side::Free: v = std::abs(gs(i)); break;
        // At a bound only a gradient that pushes back into the box counts as a violation.
        case Side::Lower: v = std::max(0.0, -gs(i)); break;
        case Side::Upper: v = std::max(0.0, gs(i)); break;
        case Side::Fixed: break;
        }
        // Once h is NaN it stays NaN, because later comparisons with it are false.
        if (v > h || std::isnan(v)) h = v;
    }
    return h / rNorm;
}

// Works on trial copies and commits x, r, chi2 and J together at the end, so an early return
// leaves them consistent. The evaluation counters still rise for a rejected trial.
void snapOntoBounds(const LmResidualFn& residuals, const LmJacobianRowsFn& jacobian,
                    const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                    const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x,
                    Eigen::VectorXd& r, double& chi2, LmJacobian& J, LmResult& result) {
    const Eigen::Index n = x.size();
    Eigen::VectorXd g = J.summary.gradient;
    const std::vector<Side> sides = exactSides(x, lower, upper);
    if (A.rows() > 0) g += A.transpose() * equalityMultipliers(g, A, freeIndices(sides));
    Eigen::VectorXd y = x;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (sides[i] != Side::Free) continue;
        if (g(i) > 0.0 && nearBound(x(i), lower(i))) y(i) = lower(i);
        else if (g(i) < 0.0 && nearBound(x(i), upper(i))) y(i) = upper(i);
    }
    // Nothing to snap, so no evaluation is spent.
    if (y == x) return;
    if (equalityViolation(A, b, y) > kEqualityTolerance) return;
    result.evaluations += 1;
    Eigen::VectorXd ry;
    double chi2y = 0.0;
    if (!residuals(y, ry) || !finiteSquaredNorm(ry, chi2y)) return;
    // Allows relative growth of 1e-12, so rounding does not reject a harmless snap.
    if (chi2y > chi2 * 1.000000000001) return;
    result.jacobianEvaluations += 1;
    LmJacobian Jy;
    Jy.rows.resize(J.rows.size());
    if (!jacobian(y, Jy.rows)) return;
    // Only the norms and the gradient are needed, so the triangular reduction is skipped.
    Jy.summary = summarizeJacobian(Jy.view(ry.size(), n), ry, false);
    if (!Jy.summary.finite) return;
    x = std::move(y);
    r = std::move(ry);
    chi2 = chi2y;
    J = std::move(Jy);
}

bool finiteSquaredNorm(const Eigen::VectorXd& v, double& squares) {
    squares = v.squaredNorm();
    // A finite sum proves every entry finite; only otherwise are the entries scanned, since values
    // such as 1e200 are finite but overflow when squared.
    return std::isfinite(squares) || v.allFinite();
}

bool feasibleStart(const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                   const Eigen::VectorXd& upper, const Eigen::MatrixXd& A,
                   const Eigen::VectorXd& b, Eigen::VectorXd& start) {
    const Eigen::Index n = x0.size();
    for (Eigen::Index i = 0; i < n; ++i)
        if (!(upper(i) >= lower(i))) return false;
    Eigen::VectorXd xc(n);
    for (Eigen::Index i = 0; i < n; ++i) xc(i) = std::min(upper(i), std::max(lower(i), x0(i)));
    const Eigen::Index q = A.rows();
    if (q == 0) {
        start = std::move(xc);
        return true;
    }
    const std::int32_t limit = static_cast<std::int32_t>(10 * (q + n) + 50);
    const Eigen::VectorXd zero = Eigen::VectorXd::Zero(n);
    const Eigen::MatrixXd noEq(0, n);
    const Eigen::VectorXd noRhs(0);
    if (equalityViolation(A, b, xc) > kEqualityTolerance) {
        // First phase: minimises ||A x - b|| within the box, without equalities. If the violation
        // remains too large, the start is reported as infeasible.
        xc = solveBoxLsq({A, b, noEq, noRhs, lower, upper, zero}, xc, limit).x;
        if (equalityViolation(A, b, xc) > kEqualityTolerance) return false;
    }
    const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(n, n);
    // Second phase: with the identity as design and x0 as target, the solver moves from the
    // feasible xc towards the point nearest x0. The zero origin makes b the right-hand side as it
    // stands.
    start = solveBoxLsq({I, x0, A, b, lower, upper, zero}, xc, limit).x;
    return true;
}

}  // namespace fitting
