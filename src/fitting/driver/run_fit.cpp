// The model-fit driver: one pass or the two AnchorBySSE passes.
#include "fitting/driver/run_fit.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/driver/equilibrium_products.h"
#include "fitting/driver/fit_outcome.h"
#include "fitting/preparation/scaling_factors.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/solve_fit.h"
#include "fitting/solvers/solver.h"
#include "kinetics/simulation/endpoint_settling.h"

namespace fitting {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a limit in seconds into a point on the steady clock. The cap of 1e9 s is about 31 years;
// counted in nanoseconds that is 1e18, which still fits a signed 64-bit tick count with its
// maximum near 9.2e18.
Clock::time_point deadlineOf(Clock::time_point start, double seconds)
{
    // Capped so that the time point cannot overflow.
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 1e9)));
}

// Tests the numeric value of the enumerator, so renumbering StopReason changes which first passes
// may go on to a second one in runFit.
bool convergedReason(FitResults::StopReason reason)
{
    const auto r = static_cast<std::int32_t>(reason);
    return r >= 1 && r <= 5;
}

}  // namespace

// Rewrites the reason only when every guard passes: solver 2, no refinement, a reason of Converged
// and a KKT status other than Converged. It must therefore run after the solver's stop has been
// translated into a StopReason.
void labelFastStop(const FitConfig& config, FitResults& results)
{
    if (config.solver != 2) return;
    if (results.fastReport && results.fastReport->refined) return;
    if (results.stopReason != FitResults::StopReason::Converged) return;
    if (results.kkt.status == FitResults::KktStatus::Converged) return;
    results.stopReason = FitResults::StopReason::SmallStep;
    results.stopReasonDetail = fmt::format("Stopped: Fast's chi2 reduction test; not at a verified minimum (KKT {})",
                                           FitResults::kktStatusString(results.kkt.status));
}

// Builds a session, solves it, settles the stop reason on the session's results, then converts
// these into the output and adds what needs the fitted values. A limit of zero or less means no
// time limit.
FitResults runSinglePassFit(const FitConfig& config, const kinetics::System& system,
                            const std::optional<kinetics::ParameterSnapshot>& initial, Clock::time_point start,
                            const FitRunContext& ctx)
{
    const bool limited = config.maxFitTime > 0.0;
    const Clock::time_point deadline = limited ? deadlineOf(start, config.maxFitTime) : Clock::time_point::max();

    FitSession session = initial ? FitSession(system, config, config.useBoxConstraints, *initial)
                                 : FitSession(system, config, config.useBoxConstraints);
    // With nothing to fit there is no solve: the caller gets NumericalError with this detail,
    // which runFit also treats as not converged if its value lies outside 1 to 5.
    if (!session.paramVector || session.paramVector->fittingArray.empty()) {
        FitResults empty;
        empty.refit = config.refit;
        empty.stopReason = FitResults::StopReason::NumericalError;
        empty.stopReasonDetail = "No parameters to fit";
        return empty;
    }

    const std::unique_ptr<Solver> solver = selectSolver(config);
    const std::atomic<bool>* flag = ctx.cancelFlag;
    // The flag is captured as a pointer, so a cancellation set from another thread during the
    // solve is seen at the next call; the flag must outlive the solve. The deadline is a fixed
    // copy, so later calls do not extend it.
    auto abortChecker = [flag, limited, deadline] {
        if (flag != nullptr && flag->load(std::memory_order_acquire)) return true;
        return limited && Clock::now() >= deadline;
    };
    FitThreadState state = prepareForSolve(session, abortChecker);
    state.liveTraceSink = ctx.liveTraceSink;
    state.pool = ctx.pool;

    // The configuration's level; a Classic solve that goes on at finer steps
    // replaces it with the level of its last round.
    session.results.refit = config.refit;
    const SolveReport report = solveFit(*solver, session, &state);

    FitResults& results = session.results;
    // Unsupported, once set on the session's results, is more specific than the solver's stop and
    // is kept.
    if (results.stopReason != FitResults::StopReason::Unsupported)
        results.stopReason = failed(report.stop) ? FitResults::StopReason::NumericalError : toStopReason(report.stop);
    results.stopReasonDetail = report.message;
    const bool aborted = report.stop == SolveStop::Aborted;
    if (aborted) {
        // After a refinement the solver's own message still matters, so it is put in front of the
        // abort reason instead of being replaced by it.
        const bool refined = results.fastReport && results.fastReport->refined;
        const std::string prefix = refined ? report.message + " " : std::string();
        const bool cancelled = flag != nullptr && flag->load(std::memory_order_acquire);
        // Cancellation wins when both apply: a run cancelled after its deadline reads "cancelled".
        // With a limit of 30 and no cancellation the text is "time limit: Mox_fitMaxFitTime = 30
        // s".
        const std::string reason = limited && Clock::now() >= deadline && !cancelled
                                       ? fmt::format("time limit: Mox_fitMaxFitTime = {:g} s", config.maxFitTime)
                                       : std::string("cancelled");
        results.stopReasonDetail = prefix + reason;
    }
    // Placed after the reason and detail are assigned, which would otherwise overwrite its label,
    // and before the output is built from the session.
    labelFastStop(config, results);
    results.iterations = report.iterations;
    results.elapsedSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    FitResults output = FitResults::fromSession(session);

    // Stricter than the test for the cached simulation below: a failed solve gets no equilibrium
    // products but can still report per-experiment SSE.
    const bool usable = !aborted && !failed(report.stop);
    if (config.function == kModelFitFunction && config.useBoxConstraints &&
        (config.useThermodynamicConstraints || config.usePathConstraints) && usable) {
        // The products look up fitted rate constants by name in the output, so this has to follow
        // its construction.
        const ConstraintUIData display = buildConstraintUI(system);
        if (config.useThermodynamicConstraints)
            output.cycleProducts = formatEquilibriumProducts(system, output, display.cycles);
        if (config.usePathConstraints) output.pathProducts = formatEquilibriumProducts(system, output, display.paths);
    }

    if (!aborted && state.cachedResults) {
        const SimulationResults& cached = *state.cachedResults;
        const int experiments = static_cast<int>(system.experiments.size());
        for (int t = 0; t < experiments; ++t)
            output.experimentSSE[t] = state.simulator.computeExperimentSSE(t, cached, false);
        output.unsettledTitrations = kinetics::unsettledTitrationsText(system, cached.states);
        // Traces are handed back only to a caller that supplied an outcome; the SSE values above
        // are filled either way.
        if (ctx.outcome != nullptr) {
            ctx.outcome->simulation = cached;
            const std::size_t count = std::min(system.experiments.size(), ctx.outcome->simulation.states.size());
            for (std::size_t i = 0; i < count; ++i) {
                // Works on a copy, so fitting the polynomial here does not alter the simulation
                // stored in the outcome.
                kinetics::Trace trace = ctx.outcome->simulation.states[i].observables;
                if (!trace.hasPolyCoeffs()) trace.polyFit();
                output.fitTraces[system.experiments[i].id] = std::move(trace);
            }
        }
    }
    return output;
}

// Runs a single pass unless the two-pass strategy applies. Otherwise the first pass supplies
// per-experiment errors for choosing anchors, and the second starts from its fitted values. Each
// early return hands back the first pass as it stands.
FitResults runFit(const FitConfig& config, const kinetics::System& system,
                  const std::optional<kinetics::ParameterSnapshot>& initial, const FitRunContext& ctx)
{
    if (initial)
        spdlog::debug("runFit(System, ParameterSnapshot) - using explicit initial values");
    else
        spdlog::debug("runFit(System) - using values from system, config: {}", config.toJson().dump());
    const Clock::time_point start = Clock::now();
    if (config.scalingStrategy != 2 || !hasScalingFactors(system))
        return runSinglePassFit(config, system, initial, start, ctx);

    spdlog::debug("runFit: Using AnchorBySSE two-pass scaling factor strategy");
    // Scaling factors are all fixed only for refit below 1; at higher levels the first pass uses
    // the configuration unchanged.
    const FitConfig first = config.refit < 1 ? withAllScalingFactorsFixed(config, system) : config;
    spdlog::warn("runFit: Pass 1 fixed {} parameters", first.fixedParameters.size());
    for (const auto& [name, value] : first.fixedParameters) spdlog::warn("  Fixed: {} = {}", name, value);

    FitResults pass1 = runSinglePassFit(first, system, initial, start, ctx);
    if (!convergedReason(pass1.stopReason)) {
        spdlog::warn("runFit: First pass did not converge, returning early");
        return pass1;
    }
    spdlog::warn("runFit: First pass complete, chi2={}, iterations={}", pass1.chi2, pass1.iterations);

    std::vector<SeriesScalingInfo> series = identifyConcentrationSeries(system);
    spdlog::warn("runFit: Found {} concentration series", series.size());
    if (series.empty()) {
        spdlog::warn("runFit: No concentration series found, returning first-pass results");
        return pass1;
    }
    // Comes before the anchors are computed, since they are derived from the series that this call
    // receives along with the first-pass results.
    computePerExperimentSSE(system, pass1, series);
    const ScalingFactorConstraints anchors = computeScalingFactorAnchors(series);
    if (anchors.anchors.empty() && anchors.free.empty()) {
        spdlog::warn("runFit: No scaling factor constraints computed, returning first-pass results");
        return pass1;
    }
    spdlog::warn("runFit: Anchoring {} scaling factors, unfixing {}", anchors.anchors.size(), anchors.free.size());

    // Starts from the first pass's configuration, so its fixed parameters carry over until the
    // anchors and freed factors are applied.
    FitConfig second = first;
    second.refit = 0;
    applyScalingConstraints(second, anchors);
    const kinetics::ParameterSnapshot startValues = kinetics::ParameterSnapshot::from(pass1);
    // Passing the same start makes both passes share one time limit: with 60 s allowed and 40 s
    // already used, 20 s remain. It also makes the elapsed time cover both passes, so only the
    // iterations need adding up.
    FitResults pass2 = runSinglePassFit(second, system, startValues, start, ctx);
    pass2.iterations += pass1.iterations;
    spdlog::debug("runFit: Two-pass complete, final chi2={}, total iterations={}", pass2.chi2, pass2.iterations);
    return pass2;
}

}  // namespace fitting
