/*
 * Minimizes a sum of squared residuals under parameter bounds and linear equalities with damped
 * least-squares steps. The matrix overload only adapts its Jacobian callback and hands over to the
 * row overload, which runs the fit. There an outer loop reduces the Jacobian at the current point
 * to a small system, and an inner loop solves that system for trial steps, adjusting the damping
 * and the trust width until a trial lowers chi2 or a stop is set. The point, residuals, chi2 and
 * Jacobian must describe the same point, so accepting a step replaces them together, and a failed
 * Jacobian is dropped.
 */
#include "fitting/solvers/bounded_lm.h"

#include <cmath>
#include <limits>
#include <optional>

#include <spdlog/spdlog.h>

#include "fitting/solvers/box_lsq.h"

namespace fitting {

namespace {

constexpr double kLn10 = 2.302585092994046;
constexpr double kLn1000 = 6.907755278982137;
constexpr double kEqualityTolerance = 1e-10;
constexpr double kStationary = 0.001;
constexpr double kDampingCeiling = 1e300;

const char* const kNoStepText = "Stalled: no step promises a chi2 reduction at a point that is not stationary";
const char* const kEqualityStallText = "Stalled: no step that keeps the equalities lowers chi2";
const char* const kDampingStallText = "Stalled: the damping overflowed and no trial step lowers chi2";

// The negated equality makes a NaN entry count as a difference; b must be at least as long as a.
bool differs(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (!(a(i) == b(i))) return true;
    return false;
}

}  // namespace

LmResult minimizeBoundedLm(const LmResidualFn& residuals, const LmJacobianFn& jacobian,
                           const Eigen::VectorXd& x0, const LmFeasibleSet& set,
                           const LmOptions& options) {
    // Captured by reference, so the matrix is kept between Jacobian calls.
    Eigen::MatrixXd J;
    const LmJacobianRowsFn rows = [&](const Eigen::VectorXd& at, std::span<double> out) {
        // The size check keeps the copy inside `out`; a mismatch is reported like a failed
        // Jacobian.
        if (!jacobian(at, J) || J.cols() != at.size() || static_cast<std::size_t>(J.size()) != out.size())
            return false;
        // The callback's matrix has the opposite sign to the d r / d x that the row form expects,
        // so an entry of 2 is passed on as -2.
        negatedTranspose(J.data(), static_cast<std::size_t>(J.cols()), static_cast<std::size_t>(J.rows()), out.data());
        return true;
    };
    return minimizeBoundedLm(residuals, rows, x0, set, options);
}

LmResult minimizeBoundedLm(const LmResidualFn& residuals, const LmJacobianRowsFn& jacobian,
                           const Eigen::VectorXd& x0, const LmFeasibleSet& set,
                           const LmOptions& options) {
    const double inf = std::numeric_limits<double>::infinity();
    LmResult result;
    const Eigen::Index n = x0.size();
    const Eigen::VectorXd lower = boundsOrDefault(set.lower, n, -inf);
    const Eigen::VectorXd upper = boundsOrDefault(set.upper, n, inf);
    const Eigen::Index q = set.A.rows();
    // Zero rows but n columns keep the products with A valid when there are no equalities.
    const Eigen::MatrixXd A = q > 0 ? set.A : Eigen::MatrixXd(0, n);
    const Eigen::VectorXd b = q > 0 ? set.b : Eigen::VectorXd(0);

    Eigen::VectorXd x;
    if (!feasibleStart(x0, lower, upper, A, b, x)) {
        result.stop = LmStop::Infeasible;
        result.message = "No start satisfies the bounds and the equalities";
        result.x = x0;
        return result;
    }
    result.startMoved = differs(x, x0);
    result.x = x;

    auto aborted = [&] { return options.shouldAbort && options.shouldAbort(); };
    // A failed or non-finite evaluation at the start ends the fit.
    const auto unusableStart = [&](bool ok, const char* message) {
        if (ok) return false;
        // A callback may return false because of an abort, so the abort check is asked again to
        // tell that from bad values.
        result.stop = aborted() ? LmStop::Aborted : LmStop::InvalidValues;
        result.message = message;
        return true;
    };

    result.evaluations = 1;
    Eigen::VectorXd r;
    double chi2 = 0.0;
    if (unusableStart(residuals(x, r) && finiteSquaredNorm(r, chi2), "Invalid residuals at the start")) return result;
    result.initialChi2 = result.chi2 = chi2;
    const Eigen::Index m = r.size();
    // With no limit given, 50 iterations allow 510 evaluations; the one at the start counts
    // towards them.
    const std::int32_t evalLimit =
        options.maxEvaluations < 1 ? 10 * options.maxIterations + 10 : options.maxEvaluations;
    // Each Jacobian is read in one pass beside the residuals at its point; the
    // fold for the next step is left out when the iteration is sure to end
    // before one (it is taken later should it not).
    LmJacobian J;
    J.rows.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    const auto takeJacobian = [&](bool ends) {
        if (!jacobian(x, J.rows)) return false;
        J.summary = summarizeJacobian(J.view(m, n), r, !ends);
        return J.summary.finite;
    };
    const auto gradientMeasure = [&] {
        // A zero chi2 is answered directly, so no gradient is measured relative to a zero residual
        // norm.
        return chi2 > 0.0 ? relativeProjectedGradient(J.summary.gradient, J.summary.columnNorms, std::sqrt(chi2), x,
                                                      lower, upper, A)
                          : 0.0;
    };
    result.jacobianEvaluations = 1;
    if (unusableStart(takeJacobian(chi2 == 0.0 || options.maxIterations <= 0 || evalLimit <= 1),
                      "Invalid Jacobian at the start"))
        return result;
    // The start is reported like an accepted step, but only once its residuals and Jacobian have
    // proved usable.
    if (options.onAccepted) options.onAccepted(x);

    Eigen::VectorXd D = positiveOrOne(J.summary.columnNorms);
    double mu = options.initialDamping;
    double nu = 2.0;
    // The trust width is a log distance: ln 10 first lets a positive parameter change by up to a
    // factor of ten.
    double delta = kLn10;
    double gRel = gradientMeasure();
    const std::int32_t subLimit = static_cast<std::int32_t>(10 * (q + n) + 50);
    // Trust limits apply only with one ln flag per parameter; trust flags of any other length mean
    // that every parameter is limited.
    const bool trustActive = static_cast<Eigen::Index>(options.lnParameters.size()) == n && n > 0;
    const bool trustAll = static_cast<Eigen::Index>(options.trustRegionFlags.size()) != n;

    std::optional<LmStop> stop;
    Eigen::VectorXd rt;  // trial residuals, reused across trials
    // A stall is first answered by rescaling to the current Jacobian.
    auto stallCheck = [&](const char* text) {
        const Eigen::VectorXd s = positiveOrOne(J.summary.columnNorms);
        // D only grows on accepted steps, so it can exceed the current column norms. After one
        // reset the two agree, so a second stall at the same Jacobian must stop the fit.
        if (differs(s, D)) {
            D = s;
            mu = options.initialDamping;
            nu = 2.0;
        } else if (chi2 <= 1e-20 * result.initialChi2) {
            stop = LmStop::SmallStep;
        } else {
            stop = LmStop::Stalled;
            result.message = text;
        }
    };
    auto growDamping = [&](const char* text) {
        // The factor doubles as well, so three rejections in a row multiply mu by 2, 4 and 8, 64
        // in all.
        mu *= nu;
        nu *= 2.0;
        if (!std::isfinite(mu) || mu > kDampingCeiling) stallCheck(text);
    };

    while (!stop) {
        result.x = x;
        if (chi2 == 0.0) { stop = LmStop::ZeroResidual; break; }
        if (gRel <= options.gradientTolerance) { stop = LmStop::SmallGradient; break; }
        if (result.iterations >= options.maxIterations) { stop = LmStop::LimitReached; break; }

        // One reduction per Jacobian; each damped trial then solves a small system.
        if (!J.summary.folded) J.summary = summarizeJacobian(J.view(m, n), r);
        // R and c stand in for the full Jacobian and residuals: the change of |R dx + c|^2 is the
        // change of the linearized chi2.
        const ReducedJacobian red = J.summary.reduced;
        const Eigen::Index k = red.R.rows();
        // The step has to satisfy A dx = b - A x, which corrects rounding drift in x instead of
        // letting it build up.
        const Eigen::VectorXd eqRhs = q > 0 ? Eigen::VectorXd(b - A * x) : Eigen::VectorXd(0);
        const Eigen::VectorXd zero = Eigen::VectorXd::Zero(n);
        Eigen::VectorXd target = Eigen::VectorXd::Zero(k + n);
        target.head(k) = -red.c;

        while (!stop) {
            if (result.evaluations >= evalLimit) { stop = LmStop::LimitReached; break; }
            Eigen::VectorXd lo = lower - x;
            Eigen::VectorXd hi = upper - x;
            if (trustActive) {
                for (Eigen::Index i = 0; i < n; ++i) {
                    if (!trustAll && !options.trustRegionFlags[i]) continue;
                    double a, c;
                    // With delta = ln 10, an ln parameter moves by at most 2.303 either way, a
                    // plain x = 2 may end between 0.2 and 20 (steps -1.8 to 18), and x = -3 moves
                    // by at most 6.9.
                    if (options.lnParameters[i]) { a = -delta; c = delta; }
                    else if (x(i) > 0.0) { a = x(i) * std::expm1(-delta); c = x(i) * std::expm1(delta); }
                    else { const double w = delta * std::max(1.0, std::abs(x(i))); a = -w; c = w; }
                    lo(i) = std::max(lo(i), a);
                    hi(i) = std::min(hi(i), c);
                }
            }
            Eigen::MatrixXd M(k + n, n);
            M.topRows(k) = red.R;
            // These rows with zero targets add mu |D dx|^2 to the objective, so a larger mu
            // shortens the step.
            M.bottomRows(n) = (std::sqrt(mu) * D).asDiagonal();
            const double designNorm =
                std::sqrt(red.jacobianNorm * red.jacobianNorm + mu * D.squaredNorm());
            const BoxLsqResult sub =
                solveBoxLsq({M, target, A, eqRhs, lo, hi, x, designNorm, r.norm()}, zero, subLimit);
            Eigen::VectorXd dx = sub.x;

            bool trustLimited = false;
            for (Eigen::Index i = 0; i < n; ++i) {
                // Only a limit strictly inside the real bound counts; a step resting on the bound
                // itself is not trust-limited.
                if ((dx(i) == lo(i) && lo(i) > lower(i) - x(i)) || (dx(i) == hi(i) && hi(i) < upper(i) - x(i)))
                    trustLimited = true;
            }
            double f = 1.0;
            for (Eigen::Index i = 0; i < n; ++i) {
                const double gap = dx(i) < 0.0 ? x(i) - lower(i) : upper(i) - x(i);
                // One factor scales the whole step, which keeps its direction and so A dx = 0.
                // With a fraction of 0.9, a gap of 2 and a move of 2, f is 0.9.
                if (gap > 0.0 && std::abs(dx(i)) > options.boundaryFraction * gap)
                    f = std::min(f, options.boundaryFraction * gap / std::abs(dx(i)));
            }
            dx *= f;

            if (result.iterations <= 4 && spdlog::should_log(spdlog::level::debug)) {
                for (Eigen::Index i = 0; i < n; ++i) {
                    spdlog::debug("LM_STEP: iteration={} parameter={} x={:.9g} abs_dx={:.9g} column_norm={:.9g}",
                                  result.iterations, i, x(i), std::abs(dx(i)),
                                  m > 0 ? J.summary.columnNorms(i) : 0.0);
                }
            }

            // A step cut short by the trust box is no sign of convergence, so the small-step and
            // small-decrease stops wait while the gradient is still large.
            const bool exempt = (trustLimited || options.requireStationarity) && gRel > kStationary;
            if (!exempt && (dx.cwiseAbs().cwiseProduct(D)).maxCoeff() <= options.stepTolerance * std::sqrt(chi2)) {
                stop = LmStop::SmallStep;
                break;
            }
            // Uses the step after shortening and leaves out the damping term, so it compares
            // directly with the actual drop in chi2.
            const double pred = m == 0 ? chi2 : red.c.squaredNorm() - (red.c + red.R * dx).squaredNorm();
            if (!exempt && pred <= options.predictedDecreaseTolerance * chi2) {
                stop = LmStop::SmallDecrease;
                break;
            }

            Eigen::VectorXd xt = x + dx;
            for (Eigen::Index i = 0; i < n; ++i) {
                // x + (lower - x) can miss the bound by rounding, so the bound's own value is
                // stored.
                if (dx(i) == lower(i) - x(i)) xt(i) = lower(i);
                else if (dx(i) == upper(i) - x(i)) xt(i) = upper(i);
                else xt(i) = lower(i) > xt(i) ? lower(i) : std::min(xt(i), upper(i));
            }

            // A predicted gain below the rounding of chi2 would make rho noise. If the subproblem
            // was solved to optimality the stall check decides; otherwise more damping is tried.
            // Neither path spends an evaluation, so the evaluation limit does not end such a run.
            if (xt == x || pred <= 2.220446049250313e-16 * chi2) {
                if (sub.optimal) stallCheck(kNoStepText);
                else growDamping(kNoStepText);
                continue;
            }
            // Clamping to the bounds can disturb the equalities, so they are tested before an
            // evaluation is spent.
            if (q > 0 && equalityViolation(A, b, xt) > kEqualityTolerance) {
                growDamping(kEqualityStallText);
                continue;
            }

            result.evaluations += 1;
            double trialChi2 = 0.0;
            if (!residuals(xt, rt) || !finiteSquaredNorm(rt, trialChi2)) {
                if (aborted()) { stop = LmStop::Aborted; break; }
                // An infinite chi2 makes rho negative infinity, so a failed trial is rejected, the
                // trust width halved and the damping raised.
                trialChi2 = inf;
            }
            const double rho = pred > 0.0 ? (chi2 - trialChi2) / pred : -1.0;
            spdlog::debug("LM_TRIAL: iteration={} chi2={:.9g} trial_chi2={:.9g} rho={:.9g} mu={:.9g} delta={:.9g} "
                          "trust_limited={}",
                          result.iterations, chi2, trialChi2, rho, mu, delta, trustLimited);
            // A poor prediction halves the width even if the step is accepted. It widens only when
            // the trust box alone held the step back, up to a factor of 1000.
            if (rho < 0.25) delta /= 2.0;
            else if (rho > 0.75 && trustLimited && f == 1.0) delta = std::min(2.0 * delta, kLn1000);

            if (rho > 0.0) {
                const double prev = chi2;
                const double actual = chi2 - trialChi2;
                x = xt;
                r.swap(rt);  // keeps both buffers for the next trials
                chi2 = trialChi2;
                result.x = x;
                result.chi2 = chi2;
                result.iterations += 1;
                // rho = 1 cuts mu to a third, rho = 0.5 leaves it unchanged, and rho = 0.1 gives t
                // = -0.8 and raises mu by 1.512.
                const double t = 2.0 * rho - 1.0;
                mu *= std::max(1.0 / 3.0, 1.0 - t * t * t);
                nu = 2.0;
                result.jacobianEvaluations += 1;
                const bool smallDecrease = actual <= options.decreaseTolerance * prev;
                const bool ends = chi2 == 0.0 || result.iterations >= options.maxIterations ||
                                  result.evaluations >= evalLimit ||
                                  (smallDecrease && !trustLimited && !options.requireStationarity);
                if (!takeJacobian(ends)) {
                    // x and chi2 have already moved on, so the old Jacobian no longer fits them;
                    // the empty rows make the closing steps skip it.
                    J.rows.clear();
                    stop = aborted() ? LmStop::Aborted : LmStop::InvalidValues;
                    break;
                }
                // Taking the maximum stops the scaling from collapsing when a column becomes small
                // for a while.
                for (Eigen::Index j = 0; j < n; ++j) D(j) = std::max(D(j), J.summary.columnNorms(j));
                const double gNew = gradientMeasure();
                if (options.onAccepted) options.onAccepted(x);
                if (smallDecrease && !((trustLimited || options.requireStationarity) && gNew > kStationary)) {
                    stop = LmStop::SmallDecrease;
                }
                gRel = gNew;
                break;
            }
            growDamping(kDampingStallText);
        }
    }

    // The loop ends only with `stop` set, so reading it here is valid. This comes before the
    // result is filled because x, r, chi2 and J are passed in and copied out below.
    if (!J.rows.empty() && *stop != LmStop::Aborted)
        snapOntoBounds(residuals, jacobian, lower, upper, A, b, x, r, chi2, J, result);
    result.x = x;
    result.stop = *stop;
    result.chi2 = chi2;
    if (!J.rows.empty()) {
        fillKkt(result, J.summary.gradient, lower, upper, A);
        // The rows and residuals are moved out, so nothing after this may read them; the summary
        // is separate and still usable.
        result.jacobian = std::move(J.rows);
        result.residuals = std::move(r);
        result.columnNorms = J.summary.columnNorms;
        // The pass read d r / d x: its J^T r is the model values' -J^T r.
        result.gradient = J.summary.gradient;
    }
    return result;
}

}  // namespace fitting
