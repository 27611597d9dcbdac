// Noise-driven accuracy of the native simulator and the standard-simulator check.
#include "fitting/solve/fast_mode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/solvers/kkt_verdict.h"
#include "kinetics/fast/fast_simulation.h"
#include "primitives/double_quad.h"

// The wide vectors of the range never cross a call (double_quad.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fitting {

// Ties the native simulator's accuracy to the noise of the data and judges the solution it leads
// to. fastNoise evaluates the model once at x and turns residuals and sigmas into one tolerance
// per experiment; tightenFastAccuracies later lowers the tolerances in use against a fresh
// estimate. After the solve, fastReport starts the record, checkFastAccuracy fills its
// standard-simulator fields and fastRefinementReason reads them, so those three run in that order,
// and the caller sets chi2Fast before the last of them.
FitConfig standardCheckConfig(const FitConfig& fast)
{
    FitConfig config = fast;
    // fastLnRates counts only while solver is 2. Folding it into fitLnRates keeps the rates in ln
    // k once the next line changes the solver.
    config.fitLnRates = fast.fitLnRates || fast.fastLnRates;
    config.solver = 1;
    return config;
}

// Four running extremes side by side, in the lanes of a register: one pair
// would chain every compare on the one before.
PELLAN_WIDE_CLONES std::pair<double, double> simulatedRange(std::span<const double> values)
{
    using xcore::DoubleQuad;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Reversed infinities let the first real value replace both extremes; an empty span returns
    // them unchanged, as (+infinity, -infinity).
    DoubleQuad lo = xcore::splat4(inf);
    DoubleQuad hi = xcore::splat4(-inf);
    std::size_t q = 0;
    // Only full groups of four enter here. Of 10 values, two rounds take 0 to 7 and the scalar
    // loop below takes 8 and 9.
    for (; q + 3 < values.size(); q += 4) {
        const DoubleQuad v = xcore::loadQuad(values.data() + q);
        // A comparison with NaN is false, so the running extreme is kept. Writing the test the
        // other way round would let a NaN in.
        lo = v < lo ? v : lo;
        hi = hi < v ? v : hi;
    }
    double low = std::min({lo[0], lo[1], lo[2], lo[3]});
    double high = std::max({hi[0], hi[1], hi[2], hi[3]});
    for (; q < values.size(); ++q) {
        low = values[q] < low ? values[q] : low;
        high = high < values[q] ? values[q] : high;
    }
    return {low, high};
}

FastNoise fastNoise(FitSession& session, FitThreadState& state, std::span<const double> x)
{
    FitSimulator& sim = state.simulator;
    const int experiments = sim.experimentCount();
    FastNoise noise;
    // These defaults stand for an experiment that is outside the domain or yields no record, and
    // for all of them when the evaluation below fails.
    noise.tolerances.assign(static_cast<std::size_t>(experiments), xcore::fast::kDisplayAccuracy);
    noise.noiseLevels.assign(static_cast<std::size_t>(experiments), 0.0);

    std::vector<double> r(static_cast<std::size_t>(std::max(state.dataPointCount, 0)));
    // This evaluation must come first: it leaves the cached results and the buffer of simulated
    // values that the loop below reads.
    if (x.empty() || funcModel(state, x.data(), r.data()) != 0 || !state.cachedResults) return noise;
    const SimulationResults& results = *state.cachedResults;
    const ResidualLayout& layout = state.layout();

    for (int i = 0; i < experiments; ++i) {
        if (!session.domain.contains(i)) continue;
        const bool whole = sim.isEquilibriumOrPulseChase(i);
        std::vector<std::vector<double>> residuals;
        std::vector<xcore::fast::ExperimentNoise> records;
        for (int k = 0; k < sim.observableCount(i); ++k) {
            if (!sim.isFitObservable(i, k)) continue;
            const auto trace = sim.measuredTrace(i, k, &results);
            if (!trace) continue;
            const auto [first, count] = state.fitDataRange(i, k);
            if (count < 2) continue;
            const kinetics::normalizeType norm = sim.getEffectiveNormType(state.config, i, k);
            const bool usableSigma = norm == kinetics::normalizeType::Sigma && trace->hasSigma();
            const double sigma0 = sim.getInitialSigma(trace.get(), first, 0, norm);
            const std::span<const double> times = blockTimes(*trace, ResidualBlock{.first = first, .count = count});
            // Serves twice: as storage for the simulated values when the evaluation's own rows
            // cannot be used, then as the list of residuals.
            std::vector<double> raw(times.size());
            // The evaluation just made holds the simulated values on its rows.
            const auto block = std::find_if(layout.blocks.begin(), layout.blocks.end(), [&](const ResidualBlock& b) {
                return b.experiment == i && b.observable == k && b.first == first && b.count == count;
            });
            std::span<const double> simulated;
            // The buffer is read only if a block with the same experiment, observable and row
            // range exists and all its rows fit inside; otherwise the values are taken from the
            // results.
            if (block != layout.blocks.end() &&
                state.buffers.simulated.size() >= static_cast<std::size_t>(block->row) + times.size()) {
                simulated = std::span<const double>(state.buffers.simulated).subspan(block->row, times.size());
            } else {
                results.getObservables(i, k, times, whole, raw.data());
                simulated = raw;
            }
            const MeasuredValues measured = measuredValues(*trace, static_cast<std::size_t>(first), raw.size());
            double sigmaSum = 0.0;
            if (usableSigma)
                for (std::size_t q = 0; q < raw.size(); ++q)
                    sigmaSum +=
                        sim.getSigmaWithNormalization(trace.get(), first + static_cast<int>(q), 0, norm, sigma0);
            const auto [lo, hi] = simulatedRange(simulated);
            // `simulated` may be a view of `raw` itself. That works because each element is read
            // before it is overwritten, and because the range was taken on the line above, while
            // the simulated values were still there.
            for (std::size_t q = 0; q < raw.size(); ++q) raw[q] = measured[q] - simulated[q];
            // An empty block must not become a record: its range is infinite and its mean sigma
            // would be 0/0.
            if (raw.empty()) continue;
            xcore::fast::ExperimentNoise record;
            record.hasNoise = usableSigma;
            record.noise = usableSigma ? sigmaSum / static_cast<double>(raw.size()) : 0.0;
            record.scale = hi - lo;
            residuals.push_back(std::move(raw));
            records.push_back(record);
        }
        if (records.empty()) continue;
        // The spans go in only now: the residual lists no longer move.
        for (std::size_t q = 0; q < records.size(); ++q) records[q].residuals = residuals[q];
        const xcore::fast::NoiseTolerance t = xcore::fast::toleranceForNoise(records);
        const auto at = static_cast<std::size_t>(i);
        noise.tolerances[at] = t.accuracy;
        noise.noiseEstimated = noise.noiseEstimated || t.estimated;
        // 0 stands for \"none found yet\". Noise values of 0, 3 and 2 give 2, and a list without a
        // positive value leaves 0.
        double smallest = 0.0;
        for (double v : t.noise)
            if (v > 0.0 && (smallest == 0.0 || v < smallest)) smallest = v;
        noise.noiseLevels[at] = smallest;
    }

    // Series members simulate with their master's accuracy.
    const kinetics::System& model = sim.model();
    for (std::size_t i = 0; i < model.experiments.size() && i < noise.tolerances.size(); ++i) {
        const int master = model.experiments[i].masterId;
        // A negative masterId marks an experiment without a master. For the others only the
        // tolerance is taken over; noiseLevels keeps the member's own estimate.
        if (master < 0) continue;
        for (std::size_t k = 0; k < model.experiments.size() && k < noise.tolerances.size(); ++k) {
            if (model.experiments[k].id == master) {
                noise.tolerances[i] = noise.tolerances[k];
                break;
            }
        }
    }
    return noise;
}

bool tightenFastAccuracies(std::vector<double>& current, std::span<const double> fresh, bool iterated)
{
    bool changed = false;
    const std::size_t count = std::min(current.size(), fresh.size());
    for (std::size_t i = 0; i < count; ++i) {
        double& c = current[i];
        // Written as a negation so that a NaN accuracy is left alone too.
        if (!(c > kFastAccuracyFloor)) continue;
        // A solve that never moved learns nothing from its own noise estimate;
        // tighten by at least a decade so the next solve can.
        const double w = iterated ? fresh[i] : std::min(0.1 * c, fresh[i]);
        // Only a drop to less than half counts, which spares a re-solve for a small gain. With c =
        // 1e-4 after an iterated solve, a fresh 3e-5 is taken and 6e-5 is ignored; if nothing
        // moved, 6e-5 becomes w = 1e-5 and is taken.
        if (0.5 * c > w) {
            c = std::max(kFastAccuracyFloor, w);
            changed = true;
        }
    }
    return changed;
}

std::optional<std::string> fastRefinementReason(FitResults::FastReport& report, bool failedStop, bool aborted)
{
    // The equality test comes first so that two chi2 values of 0 give 0, not 0/0. A NaN from a
    // check that did not finish fails the test and carries through to the difference.
    report.chi2RelativeDifference = report.chi2Fast == report.chi2Standard
                                        ? 0.0
                                        : std::fabs(report.chi2Fast - report.chi2Standard) / report.chi2Standard;
    if (aborted) return std::nullopt;
    // After a failed solve the caller runs no check, so missing numbers are expected and no reason
    // to refine. The comparisons below are then false for NaN and the function returns nothing.
    const bool unavailable =
        !failedStop && (!std::isfinite(report.parameterOffset) || !std::isfinite(report.chi2RelativeDifference));
    if (unavailable) return std::string("the standard simulator could not check Fast's point");
    // parameterOffset is in squared standard errors, hence the root in the text: the limit of 0.01
    // is 0.1 standard errors, and 0.04 is reported as 0.2.
    if (report.parameterOffset > 0.01)
        return fmt::format("parameters off by {:.3g} standard errors; worst single parameter {} by {:.3g}",
                           std::sqrt(report.parameterOffset), report.worstParameter, report.worstParameterOffset);
    // The limit is a fraction while the text is in percent: 0.06 is over it and prints as 6%.
    if (report.chi2RelativeDifference > 0.05)
        return fmt::format("native vs standard chi2 differ by {:.6g}%", report.chi2RelativeDifference * 100.0);
    return std::nullopt;
}

std::string fastRefinedMessage(std::string_view reason, std::string_view refinedMessage)
{
    return fmt::format("Fast accuracy check failed ({}); refined with Modern. {}", reason, refinedMessage);
}

FitResults::FastReport fastReport(const FitSession& session, const FastNoise& noise)
{
    FitResults::FastReport report;
    report.mode = "fast";
    report.accuracies = session.config.fastAccuracy;
    report.tolerances.reserve(report.accuracies.size());
    for (double a : report.accuracies) report.tolerances.push_back(xcore::fast::toleranceForAccuracy(a).atol);
    report.noise = noise.noiseLevels;
    report.noiseEstimated = noise.noiseEstimated;
    if (const FitParameterVector* v = session.paramVector.get()) {
        for (std::size_t i = 0; i < v->fittingArray.size(); ++i) {
            const FitParameter& p = v->paramByFitIndex(i);
            // The floor is a logarithm, so it is compared only with parameters whose fitting value
            // is ln k.
            if (v->lnRate(p) && v->fittingArray[i] <= kLnRateFloor) report.floorRates.push_back(p.name);
        }
    }
    return report;
}

void checkFastAccuracy(FitSession& session, std::span<const double> x, const ProblemSpec& setup,
                       FitThreadState& state, FitResults::FastReport& report, std::span<const double> nativeJacobian)
{
    if (session.system == nullptr || !session.paramVector) return;
    FitConfig config = standardCheckConfig(session.config);
    // The copy keeps the Fast transforms, so x means the same point here.
    FitParameterVector params = *session.paramVector;
    FitThreadState check(*session.system, config, session.dataPointCount, session.domain);
    // The state keeps a bare pointer, so the copy has to outlive it. Evaluating on a copy also
    // keeps the check from changing the session's parameters.
    check.params = &params;
    check.setAbortChecker(state.abortChecker());

    const auto n = static_cast<std::size_t>(std::max(session.dataPointCount, 0));
    const std::size_t m = x.size();
    std::vector<double> r(n);
    if (funcModel(check, x.data(), r.data()) != 0) return;
    double chi2 = 0.0;
    for (double v : r) chi2 += v * v;
    // Stored before the Jacobian is attempted: if that fails, chi2Standard is known but
    // parameterOffset is not, and fastRefinementReason reports the check as unavailable.
    report.chi2Standard = chi2;
    std::vector<double> J;
    // The default empty span lands here as well. J is declared outside the block because
    // nativeJacobian becomes a view of it and is read afterwards.
    if (nativeJacobian.size() != n * m) {
        J.resize(n * m);
        if (jacModel(check, x.data(), J.data()) != 0) return;
        nativeJacobian = J;
    }
    const ParameterAccuracy accuracy = parameterAccuracy(nativeJacobian, r, x, setup);
    report.parameterOffset = accuracy.parameterShift;
    // A negative index means that no worst parameter was found; the name then stays as it was.
    if (accuracy.worstIndex >= 0 && static_cast<std::size_t>(accuracy.worstIndex) < m)
        report.worstParameter = params.paramByFitIndex(static_cast<std::size_t>(accuracy.worstIndex)).name;
    report.worstParameterOffset = accuracy.worstParameterShift;
}

}  // namespace fitting
