/*
 * Judges a least-squares solution x against its bounds and linear equality constraints, and
 * measures how far it lies from the Gauss-Newton optimum of the parameters still free to move.
 * Both entry points that take J go through kktStart, which checks the input, passes once over J
 * and has kktGeometry sort the parameters by bound and compute scaled multipliers. The verdict
 * then comes from verdictFrom, which relies on the bound violation kktGeometry has already written
 * into the same verdict. Only the accuracy needs the QR reduction, so only it asks for the fold.
 * Unusable input gives back a default result.
 */
#include "fitting/solvers/kkt_verdict.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <Eigen/Dense>

#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/jacobian_pass.h"

namespace fitting {

namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRowMap = Eigen::Map<const RowMajor>;
using ConstVecMap = Eigen::Map<const Eigen::VectorXd>;

// Sizes of r, x and the problem setup agree and every number of r and x is
// finite.
bool usable(std::span<const double> r, std::span<const double> x, const ProblemSpec& setup) {
    const std::size_t n = x.size();
    const std::size_t m = r.size();
    if (n == 0 || m == 0) return false;
    if (!allEntriesFinite(r) || !allEntriesFinite(x)) return false;
    // An empty `lower` means no bounds at all, so `upper` is checked only when `lower` is there.
    if (!setup.lower.empty() && (setup.lower.size() != n || setup.upper.size() != n)) return false;
    const auto& c = setup.constraints;
    // A is stored row by row with n coefficients per constraint, so 2 constraints on 5 parameters
    // need 10 entries in A and 2 in b.
    if (c.rows > 0 && (c.A.size() != static_cast<std::size_t>(c.rows) * n ||
                       c.b.size() != static_cast<std::size_t>(c.rows)))
        return false;
    return true;
}

// One pass over J (as given, row-major) beside r; folded only for `fold`.
JacobianSummary passOver(std::span<const double> J, std::span<const double> r, Eigen::Index n, bool fold) {
    const auto m = static_cast<Eigen::Index>(r.size());
    // The sign is 1 because J here holds derivatives of the model, so the gradient that comes back
    // is J^T r with the sign as given.
    return summarizeJacobian(JacobianRows{J.data(), m, n, 1.0}, ConstVecMap(r.data(), m), fold);
}

}  // namespace

// Without constraints the result is g itself. Otherwise one lambda per constraint is fitted where
// no bound is active and then applied to every parameter, so the entries at active bounds become
// their bound multipliers.
std::vector<double> kktMultipliers(std::span<const double> g, std::span<const BoundSide> sides,
                                   const LinearConstraints& constraints) {
    std::vector<double> out(g.begin(), g.end());
    if (constraints.rows <= 0) return out;
    const auto n = static_cast<Eigen::Index>(g.size());
    const Eigen::MatrixXd A = ConstRowMap(constraints.A.data(), constraints.rows, n);
    const ConstVecMap gv(g.data(), n);
    std::vector<std::int32_t> freeSet;
    for (Eigen::Index i = 0; i < n; ++i)
        if (sides[static_cast<std::size_t>(i)] == BoundSide::None) freeSet.push_back(static_cast<std::int32_t>(i));
    const Eigen::VectorXd reduced = gv + A.transpose() * equalityMultipliers(gv, A, freeSet);
    std::copy(reduced.data(), reduced.data() + n, out.begin());
    return out;
}

// Works in column-scaled variables, dividing g and each constraint column by the norm of the
// matching column of J, so that multipliers of parameters in different units can be compared. The
// caller must have checked the sizes. Of the verdict, only boundViolation is touched, and it is
// only ever raised.
KktGeometry kktGeometry(std::span<const double> columnNorms, std::span<const double> g, std::span<const double> x,
                        const ProblemSpec& setup, FitResults::KktVerdict& verdict) {
    const std::size_t n = x.size();
    KktGeometry geo;
    geo.sides.assign(n, BoundSide::None);
    geo.fixed.assign(n, false);
    if (!setup.lower.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            const double lo = setup.lower[i];
            const double up = setup.upper[i];
            // Tolerances are relative to the bound but never tighter than for a bound of size 1: a
            // bound of 0 counts as reached within 1e-7, one of 1000 within 1e-4.
            const double sl = std::max(1.0, std::abs(lo));
            const double su = std::max(1.0, std::abs(up));
            if (lo == up) {
                geo.fixed[i] = true;
                // A fixed parameter also gets a side, which keeps it out of the free set that
                // lambda is fitted on.
                geo.sides[i] = BoundSide::Lower;
            } else if (lo > x[i] || sl * 1e-7 >= std::abs(x[i] - lo)) {
                geo.sides[i] = BoundSide::Lower;
            } else if (x[i] > up || su * 1e-7 >= std::abs(x[i] - up)) {
                geo.sides[i] = BoundSide::Upper;
            }
            if (lo > x[i]) verdict.boundViolation = std::max(verdict.boundViolation, (lo - x[i]) / sl);
            else if (x[i] > up) verdict.boundViolation = std::max(verdict.boundViolation, (x[i] - up) / su);
        }
    }
    // A zero column keeps the scale 1, so the divisions below stay defined.
    geo.columnNorms.assign(n, 1.0);
    for (std::size_t j = 0; j < n && j < columnNorms.size(); ++j)
        if (columnNorms[j] > 0.0) geo.columnNorms[j] = columnNorms[j];
    std::vector<double> gs(n);
    for (std::size_t j = 0; j < n; ++j) gs[j] = g[j] / geo.columnNorms[j];
    LinearConstraints scaled = setup.constraints;
    for (std::int32_t i = 0; i < scaled.rows; ++i)
        for (std::size_t j = 0; j < n; ++j) scaled.A[static_cast<std::size_t>(i) * n + j] /= geo.columnNorms[j];
    geo.multipliers = kktMultipliers(gs, geo.sides, scaled);
    return geo;
}

namespace {

// What both judgements start from: one pass over J beside r and the bounds'
// geometry at x; nothing when the input is not usable or J not finite.
struct KktStart {
    JacobianSummary pass;
    KktGeometry geo;
};

// The size of J is tested before the pass, which reads r.size() * x.size() entries through a bare
// pointer.
std::optional<KktStart> kktStart(std::span<const double> J, std::span<const double> r, std::span<const double> x,
                                 const ProblemSpec& setup, bool fold, FitResults::KktVerdict& verdict) {
    // Those of J the pass over it tells.
    if (J.size() != r.size() * x.size() || !usable(r, x, setup)) return std::nullopt;
    const std::size_t n = x.size();
    JacobianSummary pass = passOver(J, r, static_cast<Eigen::Index>(n), fold);
    if (!pass.finite) return std::nullopt;
    // The pass yields J^T r, while the bound signs used later are those of g = -J^T r.
    const Eigen::VectorXd g = -pass.gradient;
    KktGeometry geo = kktGeometry({pass.columnNorms.data(), n}, {g.data(), n}, x, setup, verdict);
    return KktStart{std::move(pass), std::move(geo)};
}

// The verdict from the bounds' geometry at x, filled into `verdict`.
FitResults::KktVerdict verdictFrom(const KktGeometry& geo, std::span<const double> r, std::span<const double> x,
                                   const ProblemSpec& setup, FitResults::KktVerdict verdict) {
    const auto n = static_cast<Eigen::Index>(x.size());
    const auto m = static_cast<Eigen::Index>(r.size());

    bool feasible = verdict.boundViolation <= 1e-7;
    const auto& c = setup.constraints;
    if (c.rows > 0) {
        const ConstRowMap A(c.A.data(), c.rows, n);
        const ConstVecMap b(c.b.data(), c.rows);
        verdict.equalityResidual = (A * ConstVecMap(x.data(), n) - b).cwiseAbs().maxCoeff();
        const double scale = std::max(1.0, b.cwiseAbs().maxCoeff());
        feasible = feasible && verdict.equalityResidual <= 1e-6 * scale;
    }
    const double rNorm = ConstVecMap(r.data(), m).norm();
    for (Eigen::Index l = 0; l < n; ++l) {
        if (geo.fixed[l]) continue;
        const double gl = geo.multipliers[l];
        const BoundSide side = geo.sides[l];
        const double viol = side == BoundSide::Upper   ? std::max(0.0, gl)
                            : side == BoundSide::Lower ? std::max(0.0, -gl)
                                                       : std::abs(gl);
        // The multiplier is already divided by its column norm, so without constraints this is the
        // cosine of the angle between r and that column, between 0 and 1. With a zero residual any
        // violation counts as 1.
        const double rel = rNorm > 0.0 ? viol / rNorm : (viol > 0.0 ? 1.0 : 0.0);
        // Multiplying by the column norm undoes the scaling and gives the violation in the units
        // of g.
        verdict.projectedGradient = std::max(verdict.projectedGradient, viol * geo.columnNorms[l]);
        verdict.relativeProjectedGradient = std::max(verdict.relativeProjectedGradient, rel);
        if (side != BoundSide::None) {
            ++verdict.activeBounds;
            if (rel > 0.001) ++verdict.signViolations;
        }
    }
    // An infeasible point is never better than NotStationary, however small its gradient. For a
    // feasible one, a largest relative value of 0.0005 gives Converged, 0.005 NearStationary and
    // 0.02 NotStationary.
    if (!feasible || verdict.relativeProjectedGradient > 0.01)
        verdict.status = FitResults::KktStatus::NotStationary;
    else if (verdict.signViolations == 0 && verdict.relativeProjectedGradient <= 0.001)
        verdict.status = FitResults::KktStatus::Converged;
    else
        verdict.status = FitResults::KktStatus::NearStationary;
    return verdict;
}

}  // namespace

FitResults::KktVerdict kktVerdict(std::span<const double> J, std::span<const double> r,
                                  std::span<const double> x, const ProblemSpec& setup) {
    FitResults::KktVerdict verdict;
    const std::optional<KktStart> start = kktStart(J, r, x, setup, false, verdict);
    if (!start) return verdict;
    return verdictFrom(start->geo, r, x, setup, verdict);
}

// Needs no J, so neither the pass nor its finiteness test is repeated; mismatched sizes return the
// default verdict.
FitResults::KktVerdict kktVerdict(std::span<const double> columnNorms, std::span<const double> g,
                                  std::span<const double> r, std::span<const double> x, const ProblemSpec& setup) {
    FitResults::KktVerdict verdict;
    if (columnNorms.size() != x.size() || g.size() != x.size() || !usable(r, x, setup)) return verdict;
    const KktGeometry geo = kktGeometry(columnNorms, g, x, setup, verdict);
    return verdictFrom(geo, r, x, setup, verdict);
}

ParameterAccuracy parameterAccuracy(std::span<const double> J, std::span<const double> r,
                                    std::span<const double> x, const ProblemSpec& setup) {
    ParameterAccuracy acc;
    FitResults::KktVerdict scratch;
    const std::optional<KktStart> start = kktStart(J, r, x, setup, true, scratch);
    if (!start) return acc;
    const JacobianSummary& pass = start->pass;
    const KktGeometry& geo = start->geo;
    const auto n = static_cast<Eigen::Index>(x.size());
    const auto m = static_cast<Eigen::Index>(r.size());

    std::vector<Eigen::Index> P;
    for (Eigen::Index l = 0; l < n; ++l) {
        if (geo.fixed[l]) continue;
        // A parameter held against its bound by the gradient cannot move and is left out. With a
        // multiplier of -0.2 at a lower bound, chi2 falls as the parameter moves inward, so it
        // counts as free.
        if (geo.sides[l] == BoundSide::Lower && geo.multipliers[l] >= 0.0) continue;
        if (geo.sides[l] == BoundSide::Upper && geo.multipliers[l] <= 0.0) continue;
        P.push_back(l);
    }
    const auto p = static_cast<Eigen::Index>(P.size());
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(n, p);
    for (Eigen::Index k = 0; k < p; ++k) S(P[k], k) = 1.0;
    Eigen::MatrixXd Z;
    const auto& c = setup.constraints;
    if (c.rows > 0 && p > 0) {
        const ConstRowMap A(c.A.data(), c.rows, n);
        Eigen::MatrixXd APt(p, c.rows);
        for (Eigen::Index k = 0; k < p; ++k) APt.row(k) = A.col(P[k]).transpose();
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(APt);
        const Eigen::Index k0 = qr.rank();
        const Eigen::MatrixXd Q = qr.householderQ();
        // The trailing columns of Q span the steps that leave A x unchanged: 3 free parameters and
        // constraints of rank 1 leave 2 directions.
        Z = S * Q.rightCols(p - k0);
    } else {
        Z = S;
    }
    // From here on a shift of 0 means there is nothing to move, while NaN means that no value
    // could be computed.
    acc.parameterShift = 0.0;
    acc.worstIndex = 0;
    acc.worstParameterShift = 0.0;
    if (Z.cols() == 0) return acc;

    const ConstVecMap rv(r.data(), m);
    // J = Q R, so JZ = Q (R Z): the small R Z has the singular values and V of
    // JZ, whatever the number of residuals, and (JZ)' r = Z' J' r. Without U:
    // U_k' r is S_k^-1 V_k' (JZ)' r.
    const Eigen::MatrixXd RZ = pass.reduced.R * Z;
    const Eigen::VectorXd JZtr = Z.transpose() * pass.gradient;
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(RZ, Eigen::ComputeThinV);
    const Eigen::VectorXd& s = svd.singularValues();
    // Directions with a negligible singular value are dropped, since dividing by it would blow up
    // the step. If all are zero, k stays 0.
    Eigen::Index k = 0;
    while (k < s.size() && s(k) > 1e-8 * s(0)) ++k;
    if (k == 0) return acc;
    // The variance below divides by m - k, so at least one residual must be left over.
    if (k >= m) {
        acc.parameterShift = std::numeric_limits<double>::quiet_NaN();
        return acc;
    }
    const Eigen::VectorXd t =
        (svd.matrixV().leftCols(k).transpose() * JZtr).cwiseQuotient(s.head(k));
    const double v = rv.squaredNorm() / static_cast<double>(m - k);
    acc.parameterShift = v > 0.0 ? t.squaredNorm() / v : 0.0;
    if (v != 0.0) {
        // W W^T times v is the covariance of the parameters, so a row norm of W times sqrt(v) is
        // that parameter's standard error, and W t is the Gauss-Newton step.
        const Eigen::MatrixXd W = Z * svd.matrixV().leftCols(k) * s.head(k).cwiseInverse().asDiagonal();
        const Eigen::VectorXd step = W * t;
        for (Eigen::Index l = 0; l < n; ++l) {
            const double sigma = std::sqrt(v) * W.row(l).norm();
            // A parameter outside the free directions has a zero row in W, hence a zero sigma, and
            // reports no shift.
            const double shift = sigma > 0.0 ? std::abs(step(l)) / sigma : 0.0;
            if (shift > acc.worstParameterShift) {
                acc.worstParameterShift = shift;
                acc.worstIndex = l;
            }
        }
    }
    return acc;
}

}  // namespace fitting
