/*
 * Runs the Levenberg-Marquardt core on a least-squares problem and turns its info array into a
 * solve report. minimize picks an entry by the constraints present and passes the two callbacks
 * with a context that lives on its stack. Through that context the callbacks tell it what the core
 * cannot: that a NaN meant cancellation, and where the last good Jacobian was taken.
 */
#include "fitting/solvers/levmar_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/levmar_core.h"

namespace fitting {

void levmarResiduals(double* p, double* hx, int /*m*/, int n, void* adata) {
    auto* ctx = static_cast<LevmarContext*>(adata);
    const int status = ctx->problem->residuals(p, hx);
    if (status != kEvalOk) {
        if (status == kEvalCancelled) ctx->aborted = true;
        if (n > 0) hx[0] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    for (int i = 0; i < n; ++i) hx[i] = -hx[i];
}

// The problem's Jacobian is the derivative of the model, that is, of minus the residuals, and so
// already matches the hx given by levmarResiduals; no sign change is needed.
void levmarJacobian(double* p, double* jac, int m, int n, void* adata) {
    auto* ctx = static_cast<LevmarContext*>(adata);
    const int status = ctx->problem->jacobianFn(p, jac);
    if (status == kEvalCancelled) ctx->aborted = true;
    if (status != kEvalOk) {
        ctx->validJacobian = false;
        if (static_cast<long long>(n) * m > 0) jac[0] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // The core reuses its buffer, so the block is copied together with its point, which minimize
    // later compares with the solution.
    ctx->jacobian.assign(jac, jac + static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
    std::copy(p, p + m, ctx->point.begin());
    ctx->validJacobian = true;
}

SolveReport LevmarSolver::minimize(const LeastSquaresProblem& problem, const ProblemSpec& setup,
                                   const FitConfig& config, std::span<double> x) const {
    const int m = problem.nParams;
    const int n = problem.nData;
    const double opts[lm::kOptionCount] = {config.levmarInitialMu, config.levmarTol1, config.levmarTol2,
                                           config.levmarTol3, 1e-6};
    double info[lm::kInfoCount] = {};

    LevmarContext ctx;
    ctx.problem = &problem;
    // The Jacobian buffer is filled by the first successful evaluation.
    ctx.point.assign(static_cast<std::size_t>(std::max(0, m)), 0.0);

    const LinearConstraints& c = setup.constraints;
    const auto um = static_cast<std::size_t>(std::max(0, m));
    // The core gets bare pointers and cannot check lengths, so mismatched sizes are refused before
    // they could cause a read past the end of a vector.
    if ((!setup.lower.empty() && (setup.lower.size() != um || setup.upper.size() != um)) ||
        (c.rows > 0 && (c.A.size() != static_cast<std::size_t>(c.rows) * um ||
                        c.b.size() != static_cast<std::size_t>(c.rows)))) {
        SolveReport refused;
        refused.message = "The bounds or constraints do not match the number of parameters";
        return refused;
    }
    int ret;
    if (setup.lower.empty()) {
        spdlog::debug("FIT_LEVMAR: unconstrained solve (der) nParams={} nData={}", m, n);
        ret = lm::levmarDer(levmarResiduals, levmarJacobian, x.data(), nullptr, m, n, config.maxIterations,
                            opts, info, &ctx);
    } else if (c.rows == 0) {
        spdlog::debug("FIT_LEVMAR: box-constrained solve (bc_der) nParams={} nData={}", m, n);
        ret = lm::levmarBoxDer(levmarResiduals, levmarJacobian, x.data(), nullptr, m, n, setup.lower.data(),
                               setup.upper.data(), config.maxIterations, opts, info, &ctx);
    } else {
        spdlog::debug("FIT_LEVMAR: box + linear constraints nConstraints={} (blec)", c.rows);
        ret = lm::levmarBoxEqDer(levmarResiduals, levmarJacobian, x.data(), nullptr, m, n, setup.lower.data(),
                                 setup.upper.data(), c.A.data(), c.b.data(), c.rows, config.maxIterations, opts,
                                 info, &ctx);
    }

    SolveReport report;
    report.iterations = static_cast<std::int32_t>(info[5]);
    report.initialChi2 = info[0];
    report.finalChi2 = info[1];
    const int reason = static_cast<int>(info[6]);
    // Cancellation reaches the core as a NaN and would read as reason 7, so it is tested first.
    // The enum shares the core's reason numbers 1 to 7, which allows the cast; an argument error,
    // -1 with reason 0, becomes None.
    if (ctx.aborted) report.stop = SolveStop::Aborted;
    else if (ret < 0) report.stop = (reason == 4 || reason == 7) ? static_cast<SolveStop>(reason) : SolveStop::None;
    else report.stop = (reason >= 0 && reason <= 7) ? static_cast<SolveStop>(reason) : SolveStop::None;
    spdlog::debug("FIT_LEVMAR: end ret={} info6={} iters={} chi2={}->{}", ret, info[6], report.iterations,
                  report.initialChi2, report.finalChi2);

    // Only a Jacobian taken at exactly the returned point describes the solution.
    if (ret >= 0 && ctx.validJacobian) {
        // Rejected trials do not spoil the match, as the core takes Jacobians at the start and at
        // accepted points only. The negated equality also treats NaN as different.
        bool same = true;
        for (int j = 0; j < m; ++j)
            if (!(ctx.point[static_cast<std::size_t>(j)] == x[static_cast<std::size_t>(j)])) same = false;
        if (m == 0 || same) report.jacobian = std::move(ctx.jacobian);
    }
    return report;
}

}  // namespace fitting
