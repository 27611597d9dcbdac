/*
 * Solves the problem in rescaled variables u = x / s, then converts the result back. The factors
 * come from one Jacobian at a feasible start; bounds, equalities and both callbacks are rewritten
 * for u, and the wrapped solver runs on them unaware. When scaling is off, redundant or
 * impossible, the untouched problem goes straight to the solver, which then produces the report by
 * itself.
 */
#include "fitting/solvers/minimize_scaled.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <spdlog/spdlog.h>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/box_lsq.h"

namespace fitting {

SolveReport minimizeScaled(const Solver& solver, const LeastSquaresProblem& problem, const ProblemSpec& setup,
                           const FitConfig& config, std::span<double> x) {
    if (!config.columnScaling) return solver.minimize(problem, setup, config, x);
    if (solver.capabilities() & kSolverScalesColumns) {
        spdlog::debug("FIT_SCALE: the {} solver scales its own columns; diagonal scaling ignored", solver.name());
        return solver.minimize(problem, setup, config, x);
    }
    const auto m = static_cast<std::size_t>(std::max(0, problem.nParams));
    const auto n = static_cast<std::size_t>(std::max(0, problem.nData));
    std::vector<double> r(n);
    std::vector<double> J(n * m);
    // The scales come from the feasible start the solver will begin from, so that
    // no evaluation lies outside the bounds or off the equalities; without one the
    // solver refuses the problem before evaluating anything.
    std::vector<double> at(x.begin(), x.end());
    if (!setup.lower.empty() || setup.constraints.rows > 0) {
        const auto cm = static_cast<Eigen::Index>(m);
        const double inf = std::numeric_limits<double>::infinity();
        Eigen::VectorXd lower = Eigen::VectorXd::Constant(cm, -inf);
        Eigen::VectorXd upper = Eigen::VectorXd::Constant(cm, inf);
        // Bounds of the wrong length stay infinite here; the solver still sees their wrong length
        // and can refuse them.
        if (setup.lower.size() == m && setup.upper.size() == m) {
            lower = Eigen::Map<const Eigen::VectorXd>(setup.lower.data(), cm);
            upper = Eigen::Map<const Eigen::VectorXd>(setup.upper.data(), cm);
        }
        const LinearConstraints& c = setup.constraints;
        Eigen::MatrixXd A(0, cm);
        Eigen::VectorXd b(0);
        if (c.rows > 0 && c.A.size() == static_cast<std::size_t>(c.rows) * m && c.b.size() == static_cast<std::size_t>(c.rows)) {
            A = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(c.A.data(), c.rows, cm);
            b = Eigen::Map<const Eigen::VectorXd>(c.b.data(), c.rows);
        }
        Eigen::VectorXd start;
        if (!feasibleStart(Eigen::Map<const Eigen::VectorXd>(x.data(), cm), lower, upper, A, b, start))
            return solver.minimize(problem, setup, config, x);
        std::copy(start.data(), start.data() + cm, at.begin());
    }
    // Both callbacks run here once, on top of the evaluations of the solve itself. If one fails,
    // the solver gets the original problem and reports on it.
    if (problem.residuals(at.data(), r.data()) != kEvalOk || problem.jacobianFn(at.data(), J.data()) != kEvalOk) {
        spdlog::debug("FIT_SCALE: invalid start point; solve unscaled");
        return solver.minimize(problem, setup, config, x);
    }

    // Powers of two: scaling and unscaling change only exponents.
    std::vector<double> s(m, 1.0);
    for (std::size_t j = 0; j < m; ++j) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += J[i * m + j] * J[i * m + j];
        const double norm = std::sqrt(sum);
        if (std::isfinite(norm) && sum > 0.0) {
            // ilogb gives the exponent of the norm: 12 lies in [8, 16), so e = 3, s = 1/8 and the
            // scaled column has norm 1.5. A zero or non-finite column keeps s = 1. The floor of
            // -1000 keeps 2^-e finite.
            const int e = std::max(std::ilogb(norm), -1000);
            s[j] = std::ldexp(1.0, -e);
        }
    }
    if (m > 0) {
        const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
        spdlog::debug("FIT_SCALE: s in [{:g}, {:g}]", *lo, *hi);
    }

    ProblemSpec scaledSpec = setup;
    // Follows from x = s u: bounds are divided by s, which is positive and so keeps their order,
    // while column j of A is multiplied by s[j] and b is unchanged.
    for (std::size_t j = 0; j < scaledSpec.lower.size() && j < m; ++j) scaledSpec.lower[j] /= s[j];
    for (std::size_t j = 0; j < scaledSpec.upper.size() && j < m; ++j) scaledSpec.upper[j] /= s[j];
    LinearConstraints& c = scaledSpec.constraints;
    if (c.rows > 0 && c.A.size() == static_cast<std::size_t>(c.rows) * m)
        for (std::size_t i = 0; i < static_cast<std::size_t>(c.rows); ++i)
            for (std::size_t j = 0; j < m; ++j) c.A[i * m + j] *= s[j];

    std::vector<double> u(m);
    for (std::size_t j = 0; j < m; ++j) u[j] = x[j] / s[j];

    std::vector<double> work(m);
    LeastSquaresProblem scaled;
    scaled.nParams = problem.nParams;
    scaled.nData = problem.nData;
    // Both callbacks capture locals by reference and share work, so they are valid only during
    // this function and must not run at the same time.
    scaled.residuals = [&](const double* uu, double* out) {
        for (std::size_t j = 0; j < m; ++j) work[j] = s[j] * uu[j];
        return problem.residuals(work.data(), out);
    };
    scaled.jacobianFn = [&](const double* uu, double* out) {
        for (std::size_t j = 0; j < m; ++j) work[j] = s[j] * uu[j];
        const int status = problem.jacobianFn(work.data(), out);
        // Chain rule: d(model)/du_j = s[j] * d(model)/dx_j.
        if (status == kEvalOk)
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < m; ++j) out[i * m + j] *= s[j];
        return status;
    };

    SolveReport report = solver.minimize(scaled, scaledSpec, config, u);
    for (std::size_t j = 0; j < m; ++j) x[j] = s[j] * u[j];
    // Undoes the factor the wrapped callback applied, column by column.
    if (!report.jacobian.empty() && n > 0 && m > 0)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < m; ++j) report.jacobian[i * m + j] /= s[j];
    // The solver's pass was over the scaled columns.
    report.columnNorms.clear();
    // The report's residuals stay, as they do not depend on the units of the parameters.
    report.gradient.clear();
    return report;
}

}  // namespace fitting
