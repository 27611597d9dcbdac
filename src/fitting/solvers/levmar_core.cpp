/*
 * Minimises a sum of squared errors by damped Gauss-Newton steps, free or under box bounds and
 * linear equalities. The public entries only pack their constraints and call core, which owns the
 * buffers and the loop. An outer pass tests the current point for an end; the inner loop then
 * raises the damping until a step lowers the error or a stop reason is set. The caller's parameter
 * array is rewritten at the feasible start and at accepted steps, so it holds the last accepted
 * point however the loop ends.
 */
#include "fitting/solvers/levmar_core.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/box_lsq.h"
#include "fitting/solvers/jacobian_pass.h"

namespace fitting::lm {

namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr double kDefaultOpts[kOptionCount] = {1e-3, 1e-17, 1e-17, 1e-17, 1e-6};
constexpr double kEpsilon = 2.220446049250313e-16;
// nu doubles after each rejection; past this (a 32-bit counter's overflow) no
// further reduction is deemed possible.
constexpr double kNuLimit = 2147483648.0;

struct Constraints {
    const double* lb = nullptr;
    const double* ub = nullptr;
    const double* A = nullptr;
    const double* b = nullptr;
    int k = 0;
};

// Largest violation of the first-order conditions for the half-gradient G = -J^T e.
double projectedGradient(const Eigen::VectorXd& G, const Eigen::VectorXd& p, const Eigen::VectorXd& lower,
                         const Eigen::VectorXd& upper, const Eigen::MatrixXd& A) {
    // fillKkt reads the point from the record it fills, so a temporary one carries p in and the
    // norm out.
    LmResult at;
    at.x = p;
    fillKkt(at, G, lower, upper, A);
    return at.projectedGradient;
}

int fail(double* info, int reason) {
    info[6] = reason;
    return -1;
}

int core(ModelFn func, JacobianFn jacf, double* pOut, const double* x, int m, int n, int itmax,
         const double* optsIn, double* info, void* adata, const Constraints* con) {
    double localInfo[kInfoCount];
    // Later code writes info unconditionally, so a null pointer is redirected to a local array.
    if (!info) info = localInfo;
    std::fill(info, info + kInfoCount, 0.0);
    const double* opts = optsIn ? optsIn : kDefaultOpts;
    const double tau = opts[0], eps1 = opts[1], eps2 = opts[2], eps3 = opts[3];
    const int k = con ? con->k : 0;
    // Equalities count as extra rows: m = 4 unknowns with n = 3 measurements and k = 1 equality
    // pass, as 3 + 1 >= 4.
    if (m <= 0 || n + k < m || itmax < 0 || !func || !jacf) return fail(info, 0);

    const double inf = std::numeric_limits<double>::infinity();
    const bool constrained = con != nullptr;
    Eigen::VectorXd lower = Eigen::VectorXd::Constant(m, -inf);
    Eigen::VectorXd upper = Eigen::VectorXd::Constant(m, inf);
    Eigen::MatrixXd A(0, m);
    Eigen::VectorXd b(0);
    Eigen::VectorXd p = Eigen::Map<const Eigen::VectorXd>(pOut, m);
    if (constrained) {
        if (con->lb) lower = Eigen::Map<const Eigen::VectorXd>(con->lb, m);
        if (con->ub) upper = Eigen::Map<const Eigen::VectorXd>(con->ub, m);
        if (k > 0) {
            if (!con->A || !con->b) return fail(info, 0);
            A = Eigen::Map<const RowMajor>(con->A, k, m);
            b = Eigen::Map<const Eigen::VectorXd>(con->b, k);
            // Dependent rows cannot be imposed.
            if (Eigen::ColPivHouseholderQR<Eigen::MatrixXd>(A).rank() < k) return fail(info, 0);
        }
        Eigen::VectorXd start;
        // The start is moved into the feasible set and handed back before the first evaluation, so
        // an early failure still leaves the caller a feasible point.
        if (!feasibleStart(p, lower, upper, A, b, start)) return fail(info, 0);
        p = start;
        Eigen::Map<Eigen::VectorXd>(pOut, m) = p;
    }

    std::vector<double> hx(static_cast<std::size_t>(n));
    std::vector<double> pWork(static_cast<std::size_t>(m));
    // Written in full by every Jacobian evaluation before it is read.
    std::unique_ptr<double[]> jac(new double[static_cast<std::size_t>(n) * static_cast<std::size_t>(m)]);
    auto evalError = [&](const Eigen::VectorXd& at, Eigen::VectorXd& e) {
        // The callback takes a mutable pointer, so it gets a copy and cannot alter the iterate.
        std::copy(at.data(), at.data() + m, pWork.begin());
        func(pWork.data(), hx.data(), m, n, adata);
        info[7] += 1;
        e.resize(n);
        for (int i = 0; i < n; ++i) e(i) = (x ? x[i] : 0.0) - hx[static_cast<std::size_t>(i)];
        return e.allFinite();
    };
    // The Jacobian is the callback's row-major block itself; a new one is only
    // taken after a step has been accepted, when the old one is done with.
    Eigen::Map<RowMajor> J(jac.get(), n, m);
    auto evalJacobian = [&](const Eigen::VectorXd& at) {
        std::copy(at.data(), at.data() + m, pWork.begin());
        jacf(pWork.data(), jac.get(), m, n, adata);
        info[8] += 1;
        return J.allFinite();
    };

    Eigen::VectorXd e;
    if (!evalError(p, e)) return fail(info, 7);
    double eL2 = e.squaredNorm();
    info[0] = info[1] = eL2;
    if (!evalJacobian(p)) return fail(info, 7);

    int iterations = 0;
    int reason = 0;
    double mu = 0.0;
    double nu = 2.0;
    bool first = true;
    Eigen::MatrixXd JtJ(m, m);
    Eigen::VectorXd g(m);
    ReducedJacobian red;
    Eigen::VectorXd enew;
    while (reason == 0) {
        double maxDiag;
        double gNorm;
        if (!constrained) {
            JtJ.setZero();
            // Fills only the lower triangle of J^T J; the next line mirrors it into the upper one.
            JtJ.selfadjointView<Eigen::Lower>().rankUpdate(J.transpose());
            JtJ.triangularView<Eigen::StrictlyUpper>() = JtJ.transpose();
            g = J.transpose() * e;
            maxDiag = JtJ.diagonal().maxCoeff();
            gNorm = g.cwiseAbs().maxCoeff();
        } else {
            red = reduceJacobian(Eigen::MatrixXd(J), e);
            maxDiag = J.colwise().squaredNorm().maxCoeff();
            // J is the derivative of hx and e is x - hx, so the gradient of half the squared error
            // is -J^T e, the sign fillKkt expects.
            gNorm = projectedGradient(-(J.transpose() * e), p, lower, upper, A);
        }
        info[2] = gNorm;
        // The order decides the reported reason: a start that is already good enough gives 6 or 1
        // even when itmax is 0.
        if (eL2 <= eps3) { reason = 6; break; }
        if (gNorm <= eps1) { reason = 1; break; }
        if (iterations >= itmax) { reason = 3; break; }
        if (first) {
            // With tau = 1e-3 and a largest diagonal of 4, mu starts at 0.004. It must be
            // positive, because a rejection multiplies it and zero would never grow.
            mu = tau * maxDiag;
            if (!(mu > 0.0)) mu = tau > 0.0 ? tau : 1e-3;
            first = false;
        }

        const Eigen::Index kk = constrained ? red.R.rows() : 0;
        Eigen::VectorXd target;
        Eigen::VectorXd eqRhs;
        if (constrained) {
            target = Eigen::VectorXd::Zero(kk + m);
            target.head(kk) = red.c;
            // The step has to satisfy A(p + dp) = b, so whatever p itself still misses goes into
            // the right-hand side.
            eqRhs = b - A * p;
        }
        const Eigen::VectorXd zero = Eigen::VectorXd::Zero(m);
        // Retries from the same p with more damping. A break either follows an accepted step or
        // sets a reason, which ends the outer loop too.
        while (true) {
            Eigen::VectorXd dp;
            bool solved = true;
            if (!constrained) {
                Eigen::MatrixXd Aug = JtJ;
                Aug.diagonal().array() += mu;
                // An overflowed normal matrix cannot be solved at any damping.
                if (!Aug.allFinite()) { reason = 4; break; }
                Eigen::LLT<Eigen::MatrixXd> llt(Aug);
                // A failed factorisation is not fatal: it drops through to the damping increase,
                // while a solution with non-finite entries ends the solve.
                solved = llt.info() == Eigen::Success;
                if (solved) dp = llt.solve(g);
            } else {
                Eigen::MatrixXd M(kk + m, m);
                M.topRows(kk) = red.R;
                M.bottomRows(m) = Eigen::MatrixXd::Identity(m, m) * std::sqrt(mu);
                if (!M.allFinite() || !target.allFinite()) { reason = 4; break; }
                const Eigen::VectorXd lo = lower - p;
                const Eigen::VectorXd hi = upper - p;
                const double designNorm = std::sqrt(red.jacobianNorm * red.jacobianNorm + mu * m);
                dp = solveBoxLsq({M, target, A, eqRhs, lo, hi, p, designNorm, e.norm()}, zero,
                                 static_cast<std::int32_t>(10 * (k + m) + 50)).x;
            }
            info[9] += 1;
            if (solved && dp.allFinite()) {
                const double dpL2 = dp.squaredNorm();
                const double pL2 = p.squaredNorm();
                info[3] = dpL2;
                if (dpL2 <= eps2 * eps2 * pL2) { reason = 2; break; }
                // For ||p|| = 1 this trips at a step length of about 4.5e15, where p is all but
                // lost to rounding in p + dp.
                if (dpL2 >= (pL2 + eps2) / (kEpsilon * kEpsilon)) { reason = 4; break; }
                Eigen::VectorXd pnew = p + dp;
                // Adding upper - p back to p can round past the bound, so the point is clamped
                // onto the box.
                if (constrained) pnew = pnew.cwiseMax(lower).cwiseMin(upper);
                if (!evalError(pnew, enew)) { reason = 7; break; }
                const double eL2new = enew.squaredNorm();
                const double dF = eL2 - eL2new;
                // Decrease predicted by the linear model. Without constraints, (J^T J + mu I) dp =
                // g turns |e|^2 - |e - J dp|^2 into dp . (mu dp + g).
                const double dL = constrained ? red.c.squaredNorm() - (red.c - red.R * dp).squaredNorm()
                                              : dp.dot(mu * dp + g);
                if (dL > 0.0 && dF > 0.0) {
                    p = pnew;
                    Eigen::Map<Eigen::VectorXd>(pOut, m) = p;
                    e.swap(enew);
                    eL2 = eL2new;
                    info[1] = eL2;
                    iterations += 1;
                    // Compares actual with predicted decrease: a ratio dF / dL of 1 gives t = 1
                    // and mu / 3, 0.5 leaves mu unchanged, and 0.1 gives t = -0.8 and mu * 1.512.
                    const double t = 2.0 * dF / dL - 1.0;
                    mu *= std::max(1.0 / 3.0, 1.0 - t * t * t);
                    nu = 2.0;
                    if (!evalJacobian(p)) reason = 7;
                    break;
                }
            } else if (solved) {
                reason = 4;
                break;
            }
            mu *= nu;
            nu *= 2.0;
            // nu starts at 2, so the thirtieth rejection in a row brings it to 2^31; unless it
            // overflowed earlier, mu has by then grown by 2^465.
            if (nu >= kNuLimit || !std::isfinite(mu)) { reason = 5; break; }
        }
    }

    info[1] = eL2;
    info[4] = mu / std::max(J.colwise().squaredNorm().maxCoeff(), std::numeric_limits<double>::min());
    info[5] = iterations;
    info[6] = reason;
    // Reasons 3 and 5 still return the iteration count, since p holds the last accepted point.
    if (reason == 4 || reason == 7) return -1;
    return iterations;
}

}  // namespace

int levmarDer(ModelFn func, JacobianFn jacf, double* p, const double* x, int m, int n, int itmax,
              const double* opts, double* info, void* adata) {
    return core(func, jacf, p, x, m, n, itmax, opts, info, adata, nullptr);
}

int levmarBoxDer(ModelFn func, JacobianFn jacf, double* p, const double* x, int m, int n,
                 const double* lb, const double* ub, int itmax, const double* opts, double* info,
                 void* adata) {
    // Passing a record, even one with null bounds, selects the constrained branch; levmarDer
    // passes a null pointer instead.
    Constraints con{lb, ub, nullptr, nullptr, 0};
    return core(func, jacf, p, x, m, n, itmax, opts, info, adata, &con);
}

int levmarBoxEqDer(ModelFn func, JacobianFn jacf, double* p, const double* x, int m, int n,
                   const double* lb, const double* ub, const double* A, const double* b, int k,
                   int itmax, const double* opts, double* info, void* adata) {
    Constraints con{lb, ub, A, b, k};
    return core(func, jacf, p, x, m, n, itmax, opts, info, adata, &con);
}

}  // namespace fitting::lm
