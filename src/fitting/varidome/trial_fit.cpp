/*
 * Runs one fit with some parameters held and reduces the outcome to a chi2, a status and a return
 * value. Held values go into a private copy of the configuration as fixed parameters; a session
 * built from that copy is then either evaluated once, when nothing is left to fit, or handed to a
 * solver. The single and pair overloads and the trial runner all end in the same implementation. A
 * trial's closing parameter values come back as a snapshot, which can serve as the warm start of
 * another. A second kind of runner answers from trials computed ahead and passes the rest on.
 */
#include "fitting/varidome/trial_fit.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/parameters/fit_parameter.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/solve_fit.h"
#include "fitting/solvers/solver.h"

namespace fitting {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The closure keeps only the flag's address, so the flag must outlive every state prepared with
// it. Without a flag it never asks for a stop.
std::function<bool()> abortChecker(const FitRunContext& context)
{
    const std::atomic<bool>* flag = context.cancelFlag;
    // Relaxed order is enough, since the flag guards no other data.
    return [flag]() { return flag != nullptr && flag->load(std::memory_order_relaxed); };
}

void fillParams(const kinetics::System& system, const FitSession& session, TrialFitResult& result)
{
    // Needs a parameter vector, so it is called only after the exit for a session without one.
    for (const FitParameter& p : session.params().parameters) result.params[fitDataParamName(system, p)] = p.value;
}

int statusOf(FitResults::StopReason reason) { return static_cast<int>(reason); }

}  // namespace

TrialClassification classifyTrialSolve(const SolveReport& report, bool unsupported)
{
    // The mark is looked for in the message because the iteration count cannot tell it: a solve
    // that took 16 iterations would look like kTrialOverflow.
    const bool overflow = report.message == "callback-overflow";
    int status;
    if (unsupported)
        status = statusOf(FitResults::StopReason::Unsupported);
    else if (failed(report.stop))
        status = statusOf(FitResults::StopReason::NumericalError);
    else if (converged(report.stop))
        status = statusOf(FitResults::StopReason::Converged);
    else
        status = statusOf(toStopReason(report.stop));
    // An overflow overrides even a converged stop, so such a trial is not taken for a good one.
    // Codes 6 and 9 are kept as they stand.
    if (overflow && status != 6 && status != 9) status = statusOf(FitResults::StopReason::NumericalError);

    TrialClassification c;
    c.status = status;
    // Cancellation is tested before overflow: an aborted solve that also carries the overflow mark
    // returns -1, not 16.
    if (report.stop == SolveStop::Aborted)
        c.fitReturnValue = kTrialCancelled;
    else if (overflow || failed(report.stop))
        c.fitReturnValue = kTrialOverflow;
    else
        c.fitReturnValue = report.iterations;
    return c;
}

TrialFitResult runTrialFitImpl(const kinetics::System& system, const FitConfig& config, const HeldParameters& held,
                               const kinetics::ParameterSnapshot* warmStart, kinetics::ParameterSnapshot* snapshotOut,
                               int* fitReturnValue, int refinePasses, int dataPoints, const Solver* solver,
                               FitRunContext context)
{
    FitConfig trialConfig = config;
    // Assignment replaces a value the configuration already fixes under that name.
    for (const auto& [name, value] : held) trialConfig.fixedParameters[name] = value;
    // Read before the configuration is moved into the session; arguments are evaluated in no fixed
    // order, so reading it inside the call could see a moved-from object.
    const bool useBox = trialConfig.useBoxConstraints;

    std::optional<FitSession> session;
    if (warmStart != nullptr)
        session.emplace(system, std::move(trialConfig), useBox, *warmStart, dataPoints);
    else
        session.emplace(system, std::move(trialConfig), useBox, dataPoints);

    TrialFitResult result;
    // Set for failed trials too: a failure shows in the status and an infinite or unusable chi2,
    // not here.
    result.valid = true;
    int returnValue = 0;

    // Without a parameter vector there is nothing to evaluate or to report by name, so the trial
    // ends here as a numerical error with an empty parameter map.
    if (!session->paramVector) {
        std::string list;
        for (const auto& [name, value] : held) {
            if (!list.empty()) list += ", ";
            list += fmt::format("{}={:.6g}", name, value);
        }
        spdlog::warn("Varidome[MODERN-trial]: no params/fittingCount=0, fixed=[{}]", list);
        result.chi2 = kInf;
        result.status = statusOf(FitResults::StopReason::NumericalError);
        if (fitReturnValue != nullptr) *fitReturnValue = kTrialOverflow;
        // Overwritten so that the caller does not go on with a snapshot left from an earlier
        // trial.
        if (snapshotOut != nullptr) *snapshotOut = kinetics::ParameterSnapshot{};
        return result;
    }

    if (session->params().fittingArray.empty()) {
        // One evaluation, on the standard simulator.
        if (session->config.solver == 2) session->config.solver = 1;
        // A negative count is raised to 0 first, as converting it to an unsigned size would ask
        // for a huge buffer.
        std::vector<double> residuals(static_cast<std::size_t>(std::max(session->dataPointCount, 0)), 0.0);
        FitThreadState state = prepareForSolve(*session, abortChecker(context));
        const int rc = funcModel(state, session->params().fittingArray.data(), residuals.data());
        if (rc == 0) {
            // Chi2 is the plain sum of squares: residuals 3 and 4 give 25. A sum that is infinite
            // or NaN is kept as the chi2 but reported as a numerical error.
            double sum = 0.0;
            for (double r : residuals) sum += r * r;
            result.chi2 = sum;
            result.status = statusOf(std::isfinite(sum) ? FitResults::StopReason::Converged
                                                        : FitResults::StopReason::NumericalError);
        } else if (rc == -3) {
            result.chi2 = kInf;
            result.status = statusOf(FitResults::StopReason::UserAborted);
        } else {
            result.chi2 = kInf;
            result.status = statusOf(FitResults::StopReason::NumericalError);
        }
        // No solver ran, so a usable evaluation returns 0 iterations; -3 from the model becomes
        // -1, and anything else without a finite chi2 becomes 16.
        returnValue = rc == -3 ? kTrialCancelled : (std::isfinite(result.chi2) ? 0 : kTrialOverflow);
    } else {
        // Owns a solver made here until the function returns, while the raw pointer serves both
        // cases.
        std::unique_ptr<Solver> own;
        if (solver == nullptr) {
            own = selectSolver(session->config);
            solver = own.get();
        }
        // Optional, so that each refining pass can replace the state with a freshly prepared one.
        std::optional<FitThreadState> state(prepareForSolve(*session, abortChecker(context)));
        SolveReport report = solveFit(*solver, *session, &*state);
        // Two passes mean up to three solves on the same session. An abort ends the loop, and only
        // the last report is classified.
        for (int pass = 0; pass < refinePasses && report.stop != SolveStop::Aborted; ++pass) {
            state.emplace(prepareForSolve(*session, abortChecker(context)));
            report = solveFit(*solver, *session, &*state);
        }

        // The unsupported case is read from the session's results, as the report is not asked for
        // it.
        const TrialClassification c =
            classifyTrialSolve(report, session->results.stopReason == FitResults::StopReason::Unsupported);
        result.status = c.status;
        returnValue = c.fitReturnValue;
        result.chi2 = session->results.chi2;
        result.fastRefined = session->results.fastReport && session->results.fastReport->refined;
    }

    fillParams(system, *session, result);
    if (snapshotOut != nullptr) *snapshotOut = snapshotFromSessionParams(*session);
    if (fitReturnValue != nullptr) *fitReturnValue = returnValue;
    return result;
}

TrialFitResult runTrialFit(const kinetics::System& system, const FitConfig& config, const std::string& name,
                           double value, FitRunContext context)
{
    return runTrialFitImpl(system, config, {{name, value}}, nullptr, nullptr, nullptr, 0, -1, nullptr,
                           std::move(context));
}

TrialFitResult runTrialFit(const kinetics::System& system, const FitConfig& config, const std::string& name1,
                           double value1, const std::string& name2, double value2, FitRunContext context)
{
    // The first pair is written first, so with equal names the second value is the one held.
    return runTrialFitImpl(system, config, {{name1, value1}, {name2, value2}}, nullptr, nullptr, nullptr, 0, -1,
                           nullptr, std::move(context));
}

TrialRunner makeTrialRunner(const kinetics::System& system, const FitConfig& config, double chi2Threshold,
                            int refinePasses, int dataPoints, FitRunContext context)
{
    // Shared ownership lets copies of the returned function use the same solver and keeps it alive
    // as long as one of them exists.
    std::shared_ptr<const Solver> solver = selectSolver(config);
    FitConfig trialConfig = config;
    trialConfig.trialChi2Threshold = chi2Threshold;
    return [&system, config = std::move(trialConfig), refinePasses, dataPoints, context = std::move(context), solver](
               const HeldParameters& held, const kinetics::ParameterSnapshot* warmStart) {
        TrialRun run;
        // The configuration and context are captured once and copied for each trial, so one
        // trial's held values do not leak into the next.
        run.result = runTrialFitImpl(system, config, held, warmStart, &run.snapshot, &run.fitReturnValue,
                                     refinePasses, dataPoints, solver.get(), context);
        return run;
    };
}

namespace {

// Stricter than ==: 0.0 and -0.0 differ, while a NaN equals itself when the bits agree. A replayed
// answer must come from exactly the same input.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Order counts: the same two parameters held in reverse order do not match, and the trial is then
// computed by the fallback.
bool sameHeld(const HeldParameters& a, const HeldParameters& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].first != b[k].first || !sameBits(a[k].second, b[k].second)) return false;
    }
    return true;
}

bool sameSnapshot(const kinetics::ParameterSnapshot& a, const kinetics::ParameterSnapshot& b)
{
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
        const auto& x = a.entries[k];
        const auto& y = b.entries[k];
        if (x.key != y.key || !sameBits(x.value, y.value) || x.group != y.group || x.fit != y.fit ||
            x.experiment != y.experiment || x.mixstep != y.mixstep)
            return false;
    }
    return true;
}

}  // namespace

TrialRunner replayingTrialRunner(std::vector<PrecomputedTrial> ready, kinetics::ParameterSnapshot warmStart,
                                 TrialRunner fallback)
{
    // Copies of the runner share one read-only list instead of duplicating every trial and
    // snapshot.
    auto state = std::make_shared<const std::pair<std::vector<PrecomputedTrial>, kinetics::ParameterSnapshot>>(
        std::move(ready), std::move(warmStart));
    return [state, fallback = std::move(fallback)](const HeldParameters& held,
                                                   const kinetics::ParameterSnapshot* start) {
        // A cold start has no snapshot to compare and goes straight to the fallback.
        if (start != nullptr && sameSnapshot(*start, state->second)) {
            for (const PrecomputedTrial& trial : state->first) {
                if (sameHeld(trial.held, held)) return trial.run;
            }
        }
        return fallback(held, start);
    };
}

std::unordered_map<std::string, double> varidomeParameterValues(const kinetics::System& system)
{
    std::unordered_map<std::string, double> values;
    values.reserve(system.parameters.size());
    for (const auto& p : system.parameters) values[fitDataParamName(system, p)] = p.value;
    for (const auto& experiment : system.experiments) {
        for (const auto& p : experiment.parameters) values[fitDataParamName(system, p)] = p.value;
    }
    return values;
}

int countFitDataPoints(const kinetics::System& system, const FitConfig& config)
{
    return computeDataPointCountFromSystem(system, FitDomain::wholeSystem(system), config);
}

kinetics::ParameterSnapshot snapshotFromSessionParams(const FitSession& session)
{
    kinetics::ParameterSnapshot snapshot;
    if (!session.paramVector) return snapshot;
    for (const FitParameter& p : session.paramVector->parameters) {
        kinetics::ParameterSnapshot::Entry entry;
        // The key is the parameter's own name, while the result's map is keyed by
        // fitDataParamName; the two are not interchangeable.
        entry.key = p.name;
        entry.value = p.value;
        entry.group = 0;
        // Ratio and fixed parameters are stored with their values but marked as not fitted.
        entry.fit = p.constraint != ConstraintType::Ratio && p.constraint != ConstraintType::Fixed;
        entry.experiment = p.experiment;
        entry.mixstep = p.mixstep;
        snapshot.entries.push_back(std::move(entry));
    }
    return snapshot;
}

}  // namespace fitting
