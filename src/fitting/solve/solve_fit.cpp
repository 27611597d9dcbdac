// One solve of a fit session: residual-function fits and model fits.
#include "fitting/solve/solve_fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fitting/constraints/linear_constraints.h"
#include "fitting/constraints/path_constraints.h"
#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/sensitivity_jacobian.h"
#include "fitting/solve/fast_mode.h"
#include "fitting/solve/finalize.h"
#include "fitting/solve/finer_steps.h"
#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/kkt_verdict.h"
#include "fitting/solvers/minimize_scaled.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

namespace {

// Runs one solve of a fit session and leaves the outcome both in the session's results and in the
// returned report. solveFit sends residual-function fits to solveResidualFit and model fits to
// solveModelFit, which sets up bounds and equalities, minimizes, repeats at finer steps or tighter
// accuracies, checks the point and calls finalize. For Fast fits finishFast follows and may call
// solveModelFit again with the standard configuration, whose solver is 1, so the nesting goes no
// deeper. The session's fitting array must hold the solution before finalize runs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Largest relative |Ax - b| a solution may keep and still count as on its equalities.
constexpr double kEqualityTolerance = 1e-8;

SolveReport refuse(FitSession& session, std::string text)
{
    SolveReport report;
    report.message = std::move(text);
    // Marks chi2 as having no value, so that a figure from an earlier solve is not taken for this
    // one; for solver 0 the earlier figure stays.
    if (session.config.solver != 0) session.results.chi2 = kNaN;
    return report;
}

SolveReport solveResidualFit(const Solver& solver, FitSession& session)
{
    ResidualComputer& computer = *session.residualComputer;
    SolveReport report;
    const int m = computer.paramCount();
    const int n = computer.residualCount();
    if (m <= 0) {
        report.message = "No parameters to fit";
        return report;
    }
    if (n < m) {
        report.message = "More parameters than data points";
        return report;
    }
    const auto mm = static_cast<std::size_t>(m);
    const auto nn = static_cast<std::size_t>(n);
    std::vector<double> x(mm, 0.0);
    // The stored values serve as the start only if their number matches the computer's parameters;
    // otherwise the solve starts from zeros.
    if (session.paramVector && session.paramVector->fittingArray.size() == mm) x = session.paramVector->fittingArray;

    int funcCount = 0;
    int jacCount = 0;
    LeastSquaresProblem problem;
    problem.nParams = m;
    problem.nData = n;
    problem.residuals = [&](const double* p, double* out) {
        computer.computeResiduals(p, out);
        ++funcCount;
        return kEvalOk;
    };
    problem.jacobianFn = [&](const double* p, double* out) {
        computer.computeJacobian(p, out);
        ++jacCount;
        return kEvalOk;
    };
    // Left empty: residual-function fits run without bounds or equalities.
    const ProblemSpec setup;
    report = minimizeScaled(solver, problem, setup, session.config, x);
    report.funcEvals = funcCount;
    report.jacEvals = jacCount;

    FitResults& results = session.results;
    results.stopReason = toStopReason(report.stop);
    results.funcEvals = funcCount;
    results.jacEvals = jacCount;
    results.chi2 = report.finalChi2;
    results.dof = n - m;
    // With as many points as parameters dof is 0, and sigma is left as it was instead of dividing
    // by it.
    if (n > m) results.sigma = std::sqrt(results.chi2 / static_cast<double>(results.dof));
    if (FitParameterVector* v = session.paramVector.get()) {
        const std::size_t count = std::min(mm, v->fittingArray.size());
        for (std::size_t i = 0; i < count; ++i) v->setValue(i, x[i]);
    }
    results.parameters.clear();
    results.parameters.reserve(mm);
    for (std::size_t i = 0; i < mm; ++i) {
        FitResults::ParameterResult p;
        // The result names are made from the index, p0, p1 and so on, whatever the session's
        // parameter vector calls them.
        p.name = "p" + std::to_string(i);
        p.value = x[i];
        p.wasFit = true;
        p.kind = kinetics::ParameterKind::RateConstant;
        results.parameters.push_back(std::move(p));
    }
    if (!session.config.skipCovariance && !failed(report.stop)) {
        std::vector<double> J(nn * mm);
        // Evaluated afresh at the final x. The call bypasses the counting callback, so jacEvals
        // does not include it.
        computer.computeJacobian(x.data(), J.data());
        session.computeCovarianceFromJacobian(J.data(), n, m);
    }
    return report;
}

// Bounds, per-parameter flags and the cycle and path equalities; false with the
// refusal text when the request cannot be met.
bool buildSetup(FitSession& session, ProblemSpec& setup, std::string& refusal)
{
    const FitConfig& c = session.config;
    FitParameterVector& v = *session.paramVector;
    // Leaves the setup empty, which means an unbounded solve. The cycle and path equalities are
    // built further down, so they are passed over here too.
    if (!((c.function == kNoFitFunction || c.function == kModelFitFunction) && (v.bounded || c.useBoxConstraints))) return true;

    const std::size_t m = v.fittingArray.size();
    setup.forBoundedSolver = v.bounded;
    setup.lower = v.lowerBounds;
    setup.upper = v.upperBounds;
    // Bound lists shorter than the fitting array are filled up with infinities, which leaves those
    // parameters free on that side.
    setup.lower.resize(m, -std::numeric_limits<double>::infinity());
    setup.upper.resize(m, std::numeric_limits<double>::infinity());
    if (setup.forBoundedSolver) {
        setup.lnFlags.assign(m, false);
        setup.rateConstantFlags.assign(m, false);
        for (std::size_t i = 0; i < m; ++i) {
            const FitParameter& p = v.paramByFitIndex(i);
            setup.lnFlags[i] = v.lnRate(p);
            setup.rateConstantFlags[i] = p.kind == kinetics::ParameterKind::RateConstant;
            spdlog::debug("LM_PARAMETER: index={} name={} ln={}", i, p.name, setup.lnFlags[i]);
        }
    }

    const bool cycles = c.useThermodynamicConstraints;
    const bool paths = c.usePathConstraints;
    if (!cycles && !paths) return true;
    // A cycle ties products of rates together, which is linear only in logarithms: k1 * k2 = k3 *
    // k4 becomes ln k1 + ln k2 - ln k3 - ln k4 = 0. fastLnRates is accepted only when the solver
    // is Fast, the one mode where it applies.
    if (setup.forBoundedSolver && !(c.fitLnRates || (c.solver == 2 && c.fastLnRates))) {
        refusal = "The bounded solver applies the thermodynamic cycle and path constraints in ln k. Turn on ln rates "
                  "(Mox_fitLevmarLn=1), or turn the constraints off.";
        return false;
    }
    const kinetics::System& model = *session.system;
    LinearConstraints cycleRows;
    LinearConstraints pathRows;
    // Nothing while the rows are usable; for none, what the setup returns: a
    // Varidome trial falls back to box bounds only, anything else is refused.
    const auto noRows = [&](const LinearConstraints& rows, const char* kind,
                            const char* text) -> std::optional<bool> {
        if (rows.rows > 0) return std::nullopt;
        if (c.varidomeTrial) {
            spdlog::debug("FIT_SPEC: {} constraints empty in Varidome; fall back to box only", kind);
            return true;
        }
        refusal = text;
        return false;
    };
    if (cycles) {
        cycleRows = buildThermodynamicConstraints(model, v);
        if (const std::optional<bool> done = noRows(
                cycleRows, "cycle",
                "No linear equality constraints could be constructed from the thermodynamic cycles. Ensure "
                "enough parameters are being fit to warrant these constraints."))
            return *done;
    }
    if (paths) {
        pathRows = buildPathConstraints(model, v);
        if (const std::optional<bool> done = noRows(
                pathRows, "path",
                "No linear equality constraints could be constructed from the user path constraints. Ensure "
                "the path definitions are valid and enough parameters are being fit to warrant these "
                "constraints."))
            return *done;
    }
    if (!cycles || !paths) {
        setup.constraints = cycles ? std::move(cycleRows) : std::move(pathRows);
        return true;
    }
    CombineResult combined = combineConstraintSystems(cycleRows, pathRows);
    // 0 means the joined rows are usable and 1 that they depend on one another; any other status
    // is treated as more rows than parameters.
    if (combined.status == 0) {
        setup.constraints = std::move(combined.constraints);
        return true;
    }
    // The constraints in the setup are still empty here, so the trial runs with its bounds alone.
    if (c.varidomeTrial) {
        spdlog::debug("FIT_SPEC: combined system {} in Varidome; fall back to box only",
                      combined.status == 1 ? "rank-deficient" : "over-determined");
        return true;
    }
    refusal = combined.status == 1
                  ? "The thermodynamic cycle and user path constraints are not linearly independent. Try removing "
                    "one or more user-edited path constraints."
                  : "The thermodynamic cycle and user path constraints together outnumber the parameters being fit. "
                    "Allow more parameters to be fit or remove path constraints.";
    return false;
}

// (largest |Ax - b|, relative violation) of the equalities at x.
std::pair<double, double> equalityCheck(const LinearConstraints& c, const std::vector<double>& x)
{
    const Eigen::Index rows = c.rows;
    const Eigen::Index cols = c.cols;
    Eigen::MatrixXd A(rows, cols);
    Eigen::VectorXd b(rows);
    for (Eigen::Index r = 0; r < rows; ++r) {
        b(r) = c.b[static_cast<std::size_t>(r)];
        // A is stored row by row: with 3 columns, the element at row 1, column 2 is number 1 * 3 +
        // 2 = 5.
        for (Eigen::Index j = 0; j < cols; ++j) A(r, j) = c.A[static_cast<std::size_t>(r * cols + j)];
    }
    Eigen::VectorXd v(cols);
    // Columns beyond the end of x count as 0.
    for (Eigen::Index j = 0; j < cols; ++j)
        v(j) = static_cast<std::size_t>(j) < x.size() ? x[static_cast<std::size_t>(j)] : 0.0;
    // The guard is needed because Eigen's maxCoeff has no defined result for an empty vector.
    const double absolute = rows > 0 ? (A * v - b).cwiseAbs().maxCoeff() : 0.0;
    return {absolute, equalityViolation(A, b, v)};
}

void finishFast(FitSession& session, FitThreadState& state, SolveReport& report, const FastNoise& noise,
                const ProblemSpec& setup, const std::vector<double>& x)
{
    FitResults::FastReport fast = fastReport(session, noise);
    // Read now because a refinement below replaces the state, and its counter with it.
    fast.integratorFallbacks = static_cast<std::int32_t>(state.fastIntegratorFallbacks());
    fast.chi2Fast = report.finalChi2;
    // A failed solve has no point worth checking; the standard-simulator fields then keep their
    // initial values.
    if (!failed(report.stop)) {
        const auto t0 = std::chrono::steady_clock::now();
        // An empty report.jacobian, as a fit without covariance may have, makes the check evaluate
        // a standard one.
        checkFastAccuracy(session, x, setup, state, fast, report.jacobian);
        fast.checkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // The stop request may have arrived during the check. The results are already final by then,
    // so only the reason is changed, and an aborted fit is not refined.
    if (state.abortRequested()) {
        report.stop = SolveStop::Aborted;
        session.results.stopReason = FitResults::StopReason::UserAborted;
    }
    const std::optional<std::string> reason =
        fastRefinementReason(fast, failed(report.stop), report.stop == SolveStop::Aborted);
    if (reason) {
        // Taken before anything in the session changes: the refinement starts from Fast's
        // solution, and the lines below replace the configuration and the parameters and clear the
        // results.
        const kinetics::ParameterSnapshot start = kinetics::ParameterSnapshot::from(FitResults::fromSession(session));
        session.setConfig(standardCheckConfig(session.config));
        // The new vector is built under the standard configuration. It replaces the one
        // state.params points to, so the state must not be evaluated before it is rebuilt below,
        // and solveModelFit must not use its own pointer to the old vector after this function
        // returns.
        session.setParams(
            std::make_unique<FitParameterVector>(*session.system, session.domain, session.config, start));
        session.results.clear();
        // prepareForSolve sets up neither the trace sink nor the pool, so both are carried over by
        // hand; the abort checker travels as an argument.
        LiveModelFitTraceSink* sink = state.liveTraceSink;
        xcore::WorkerPool* pool = state.pool;
        state = prepareForSolve(session, state.abortChecker());
        state.liveTraceSink = sink;
        state.pool = pool;

        const std::unique_ptr<Solver> modern = selectSolver(session.config);
        SolveReport refined = solveModelFit(*modern, session, state);
        // Worked out before Fast's iterations are added below, since afterwards the count could no
        // longer show that the refinement never moved.
        const bool abortedAtOnce = refined.stop == SolveStop::Aborted && refined.iterations == 0;
        refined.iterations += report.iterations;
        refined.funcEvals += report.funcEvals;
        refined.jacEvals += report.jacEvals;
        refined.initialChi2 = report.initialChi2;
        if (abortedAtOnce) {
            // The refinement stopped where it started, at Fast's point, whose standard chi2 the
            // check has already found. finalize runs again so that chi2 and sigma in the results
            // follow that value.
            refined.finalChi2 = fast.chi2Standard;
            finalize(session, state, refined);
        }
        fast.refined = true;
        refined.message = fastRefinedMessage(*reason, refined.message);
        report = std::move(refined);
        // The nested solve wrote only its own counts into the results; these lines put in the
        // totals of both solves and the message that explains the refinement.
        session.results.stopReasonDetail = report.message;
        session.results.funcEvals = report.funcEvals;
        session.results.jacEvals = report.jacEvals;
    }
    // Stored last, because clearing the results for a refinement would have removed a report
    // placed there earlier.
    session.results.fastReport = std::move(fast);
}

}  // namespace

FitThreadState prepareForSolve(FitSession& session, std::function<bool()> abortChecker)
{
    if (session.system == nullptr) throw std::invalid_argument("prepareForSolve: the session has no model");
    FitThreadState state(*session.system, session.config, session.dataPointCount, session.domain);
    // A bare pointer into the session: replacing the session's parameter vector leaves it dangling
    // until the state is prepared again.
    state.params = session.paramVector.get();
    if (abortChecker) state.setAbortChecker(std::move(abortChecker));
    return state;
}

SolveReport solveFit(const Solver& solver, FitSession& session, FitThreadState* state)
{
    // Asked first, so a session with a residual computer needs no kinetic model.
    if (session.residualComputer) return solveResidualFit(solver, session);
    if (session.system == nullptr) return refuse(session, "No parameters to fit");
    // Holds the state for callers that pass none; it lives until this function returns, as the
    // solve refers to it throughout.
    std::optional<FitThreadState> local;
    if (state == nullptr) {
        local.emplace(prepareForSolve(session, {}));
        state = &*local;
    }
    const FitConfig& config = session.config;
    if (config.solver == 2 && config.maxFitTime > 0.0) {
        using Clock = std::chrono::steady_clock;
        // Capped so that the time point cannot overflow.
        const double seconds = std::min(config.maxFitTime, 1e9);
        const Clock::time_point deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        // Setting a checker replaces the old one, so the caller's is captured and asked first.
        // Running out of time answers the same way as a stop request, and the fit therefore ends
        // as aborted.
        std::function<bool()> previous = state->abortChecker();
        state->setAbortChecker(
            [previous, deadline] { return (previous && previous()) || Clock::now() >= deadline; });
    }
    return solveModelFit(solver, session, *state);
}

SolveReport solveModelFit(const Solver& solver, FitSession& session, FitThreadState& state)
{
    FitParameterVector* params = session.paramVector.get();
    if (params == nullptr || params->fittingArray.empty()) return refuse(session, "No parameters to fit");
    const int m = static_cast<int>(params->fittingArray.size());
    const int n = session.dataPointCount;
    // Equal numbers are allowed and leave 0 degrees of freedom.
    if (n < m) return refuse(session, "More parameters than data points");
    if (session.system == nullptr) return refuse(session, "No parameters to fit");

    ProblemSpec setup;
    std::string refusal;
    if (!buildSetup(session, setup, refusal)) return refuse(session, std::move(refusal));
    const unsigned caps = solver.capabilities();
    // Filled bounds are how buildSetup asks for a bounded solve. A solver that cannot keep them is
    // refused here, since it would otherwise ignore the limits without notice.
    if (!setup.lower.empty() && (caps & kSolverBoxBounds) == 0)
        return refuse(session, fmt::format("The {} solver does not support parameter bounds.", solver.name()));
    if (setup.constraints.rows > 0 && (caps & kSolverLinearEqualities) == 0)
        return refuse(session,
                      fmt::format("The {} solver does not support linear equality constraints.", solver.name()));

    FitConfig& config = session.config;
    FitResults& results = session.results;
    const bool fast = config.solver == 2;
    FastNoise noise;
    if (fast) {
        // The gap names what the sensitivity Jacobian cannot handle in this fit; an empty text
        // means it covers everything Fast needs.
        const std::string gap = sensitivityJacobianGap(state);
        if (!gap.empty()) {
            SolveReport report;
            report.message = "Fast mode does not support this fit: " + gap;
            results.stopReason = FitResults::StopReason::Unsupported;
            results.stopReasonDetail = report.message;
            return report;
        }
        // Accuracies are estimated only when none are set. If they are already there,
        // noise.tolerances stays empty, which also switches off the tightening loop further down.
        if (config.fastAccuracy.empty()) {
            noise = fastNoise(session, state, params->fittingArray);
            config.fastAccuracy = noise.tolerances;
            state.setConfig(config);
        } else if (results.fastReport) {
            // The estimate is skipped on this path, so the noise figures of the previous report
            // are kept for the new one.
            noise.noiseLevels = results.fastReport->noise;
            noise.noiseEstimated = results.fastReport->noiseEstimated;
        }
    }

    // Both callbacks set this flag, and it stays set over all rounds and re-solves. It becomes the
    // report's message after the last of them, since each new report would replace a message set
    // sooner.
    bool overflow = false;
    LeastSquaresProblem problem;
    problem.nParams = m;
    problem.nData = n;
    problem.residuals = [&state, &overflow](const double* p, double* out) {
        const int rc = funcModel(state, p, out);
        if (rc == kEvalOverflow) overflow = true;
        return rc;
    };
    problem.jacobianFn = [&state, &overflow](const double* p, double* out) {
        const int rc = jacModel(state, p, out);
        if (rc == kEvalOverflow) overflow = true;
        return rc;
    };

    std::vector<double> x = params->fittingArray;
    SolveReport report = minimizeScaled(solver, problem, setup, config, x);
    // Kept in a variable because the answer is needed several times below, after the state's
    // configuration has been changed.
    const bool stepRule = stepRuleApplies(state);
    int refit = config.refit;
    if (stepRule) report = continueWithFinerSteps(solver, problem, setup, config, state, x, std::move(report), refit);
    params->fittingArray = x;
    results.refit = refit;

    if (fast) {
        const double firstInitial = report.initialChi2;
        int iterations = report.iterations;
        // Each pass estimates the noise at the new solution and solves again from there if an
        // accuracy became tighter. It ends after kFastMaxResolves passes or as soon as nothing
        // changes.
        for (int resolve = 0; resolve < kFastMaxResolves && !noise.tolerances.empty(); ++resolve) {
            const SolveStop s = report.stop;
            // These stops leave no point at which a noise estimate would mean anything.
            if (s == SolveStop::None || s == SolveStop::SingularMatrix || s == SolveStop::InvalidValues ||
                s == SolveStop::Aborted)
                break;
            const FastNoise fresh = fastNoise(session, state, x);
            std::vector<double> accuracies = config.fastAccuracy;
            if (!tightenFastAccuracies(accuracies, fresh.tolerances, iterations > 0)) break;
            config.fastAccuracy = accuracies;
            // The session's configuration steers the solver and the state's the simulation; if
            // only one were updated, the re-solve would run at the old accuracy.
            state.setConfig(config);
            noise.tolerances = std::move(accuracies);
            noise.noiseLevels = fresh.noiseLevels;
            noise.noiseEstimated = noise.noiseEstimated || fresh.noiseEstimated;
            SolveReport next = minimizeScaled(solver, problem, setup, config, x);
            params->fittingArray = x;
            // Counts run over all solves: 12 iterations followed by 5 are reported as 17, beside
            // the chi2 of the very first start.
            iterations += next.iterations;
            next.iterations = iterations;
            next.initialChi2 = firstInitial;
            report = std::move(next);
        }
    }

    // The state's running counts replace those of the last solve, so that finer rounds and
    // re-solves are included.
    report.funcEvals = state.evaluationCount;
    report.jacEvals = state.jacobianEvaluationCount;
    if (overflow) report.message = "callback-overflow";

    // A stopped fit skips the equality check, the verdict and the Fast check, and so gets no Fast
    // report from this solve.
    if (report.stop == SolveStop::Aborted) {
        results.stopReason = FitResults::StopReason::UserAborted;
        finalize(session, state, report);
        return report;
    }

    if (setup.constraints.rows > 0) {
        const auto [absolute, relative] = equalityCheck(setup.constraints, x);
        // The negated test also catches a NaN violation.
        if (!(relative <= kEqualityTolerance)) {
            const std::string text = fmt::format(
                "The fit ended off the linear equality constraints (max |Ax - b| = {:.3g}, {:.3g} relative). The "
                "result is not valid.",
                absolute, relative);
            // A solve that has already failed keeps its own stop and message.
            if (!failed(report.stop)) {
                spdlog::warn("FIT_SOLVE: {} solver: {}", solver.name(), text);
                // Every solver, Classic included: a point off its equalities is no fit.
                report.stop = SolveStop::None;
                report.message = text;
            }
        }
    }

    const auto nn = static_cast<std::size_t>(n);
    const auto mm = static_cast<std::size_t>(m);
    // The optimality check and the errors read the finest columns of the step rule.
    if (stepRule && !config.skipCovariance && !failed(report.stop)) {
        FitConfig finest = finerStepConfig(config, finestUsableRefit(config, refit, *params, x));
        // The solver's columns were taken at coarser steps than the finest usable ones; clearing
        // them makes the block below evaluate new ones.
        if (finest.refit != refit) report.jacobian.clear();
        state.setConfig(std::move(finest));
    }
    if (!config.skipCovariance && !failed(report.stop) && report.jacobian.empty()) {
        spdlog::debug("FIT_SOLVE: evaluating the Jacobian at the solution");
        std::vector<double> r(nn);
        std::vector<double> J(nn * mm);
        // The Jacobian builds on the evaluation cached at the same point.
        if (funcModel(state, x.data(), r.data()) == 0 && jacModel(state, x.data(), J.data()) == 0) {
            report.jacobian = std::move(J);
            // Norms and gradient belong to the solver's Jacobian, and keeping them beside a new
            // one would feed the verdict mismatched numbers.
            report.columnNorms.clear();
            report.gradient.clear();
            if (!stepRule) report.residuals = std::move(r);
        }
    }

    results.stopReason = toStopReason(report.stop);

    // Reset first, so that the verdict of an earlier solve does not survive when none can be
    // reached now.
    results.kkt = FitResults::KktVerdict{};
    if (!config.skipCovariance && report.jacobian.size() == nn * mm) {
        // The solver's own residuals at x are what an evaluation there gives;
        // the finer steps of the step rule, or a solver without them, evaluate.
        if (!stepRule && report.residuals.size() == nn) {
            // The solver's pass over them, where it took one, is the verdict's.
            results.kkt = report.columnNorms.size() == mm && report.gradient.size() == mm
                              ? kktVerdict(report.columnNorms, report.gradient, report.residuals, x, setup)
                              : kktVerdict(report.jacobian, report.residuals, x, setup);
        } else {
            FitParameterVector copy = *params;
            // A separate state with its own parameter copy evaluates the residuals, which leaves
            // the cached results of `state` as they are for finalize.
            FitThreadState probe = prepareForSolve(session, {});
            probe.params = &copy;
            std::vector<double> r(nn);
            if (funcModel(probe, x.data(), r.data()) == 0) results.kkt = kktVerdict(report.jacobian, r, x, setup);
        }
    }
    // Takes the finest steps back out of the state, so that finalize sees the configuration of the
    // session.
    if (stepRule) state.setConfig(config);

    // Must precede finishFast, which takes its starting snapshot from the session and needs the
    // solution written back.
    finalize(session, state, report);
    if (fast) finishFast(session, state, report, noise, setup, x);
    return report;
}

}  // namespace fitting
