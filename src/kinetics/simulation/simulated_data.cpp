/*
 * Turns a finished simulation into noisy data points that resemble a measurement. For each
 * observable, sampleRange first decides where to sample: the whole trace, one mixing step or an
 * equilibrium axis. The main loop then places points there, looks up the simulated value at each
 * and adds noise. Two coordinates run side by side: t, at which the state is read, and u, which is
 * stored in the result and is measured from the range's base. The generator is reseeded per
 * observable, so the order of the draws within one observable determines its noise.
 */
#include "kinetics/simulation/simulated_data.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"

namespace kinetics {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Duration of a step less the gap that every step but the last leaves at its end;
// 0 for an index that names no step.
double windowLength(const Experiment& experiment, int step)
{
    const int steps = static_cast<int>(experiment.mixsteps.size());
    if (step < 0 || step >= steps) return 0.0;
    const double duration = experiment.mixsteps[static_cast<std::size_t>(step)].duration;
    return step + 1 < steps ? duration - experiment.mixstepGap : duration;
}

double stepStart(const Experiment& experiment, int step)
{
    // mixstepInfo fills three outputs, of which the start is the one needed here.
    double start = 0.0;
    double end = 0.0;
    double dilution = 1.0;
    mixstepInfo(experiment, step, start, end, dilution);
    return start;
}

// Where one observable's samples lie: range start, length, the base the column
// times are measured from, and the number of windows (mixing steps) sampled.
struct SampleRange {
    double start = 0.0;
    double length = 0.0;
    double base = 0.0;
    int windows = 0;
};

SampleRange sampleRange(const Experiment& experiment, const Trace& observables,
                        const std::vector<std::string>& speciesNames)
{
    // Without simulated columns both limits are 0, as there is no first or last time to read.
    const bool simulated = observables.columnCount() > 0;
    const double t0 = simulated ? observables.getTime(0) : 0.0;
    const double tLast = simulated ? observables.getLastTime() : 0.0;
    const int domain = experiment.mixstepDomain;
    const ExperimentMetadata& md = experiment.metadata;

    SampleRange range;
    // Domain -1 covers the whole experiment. The base stays 0, so stored times are experiment
    // times, and each mixing step becomes a window of its own.
    if (domain == -1) {
        range.start = t0;
        range.length = tLast - t0;
        range.windows = static_cast<int>(experiment.mixsteps.size());
        return range;
    }
    range.windows = 1;
    // The equilibrium axis applies from the series step onwards; earlier steps are sampled in time
    // like any other step.
    if (md.isEquilibrium && domain >= experiment.seriesMixstep) {
        const double eqStart = md.eqStart.value_or(0.0);
        const double eqEnd = md.eqEnd.value_or(1.0);
        range.start = eqStart;
        range.length = eqEnd - eqStart;
        double end = 0.0;
        eqMixstepInfo(experiment, domain, range.base, end);
        const int reagent = experiment.seriesReagent;
        if (reagent >= 0 && static_cast<std::size_t>(reagent) < speciesNames.size() &&
            speciesNames[static_cast<std::size_t>(reagent)] == "pH") {
            // Concentrations in micromolar become a pH axis.
            range.length = std::log10(eqEnd / 1e6) - std::log10(eqStart / 1e6);
            // The highest concentration is the lowest pH, so the axis starts at eqEnd. For 0.1 to
            // 1 micromolar the start is 6 and the length -6 - (-7) = 1, which covers pH 6 to 7.
            range.start = -std::log10(eqEnd / 1e6);
        }
        return range;
    }
    range.start = t0;
    range.length = windowLength(experiment, domain);
    range.base = stepStart(experiment, domain);
    return range;
}

// Start for logarithmic spacing when the range begins at 0.
double logSpacingStart(const Experiment& experiment, const Trace& observables)
{
    const std::optional<double> exponent = experiment.metadata.minLogscaleExponentX;
    double start = exponent ? std::pow(10.0, *exponent) : 0.001;
    // Zero times are passed over because they have no logarithm. The smallest remaining time
    // lowers the start if it lies below the default.
    for (double t : observables.time())
        if (t != 0.0) start = std::min(start, t);
    return start;
}

}  // namespace

std::vector<Trace> generateFakeMeasuredData(const Experiment& experiment, const ExperimentState& state,
                                            const std::vector<std::string>& speciesNames, xcore::Rng& rng,
                                            const FakeDataConfig& config)
{
    const Trace& simulated = state.observables;
    const bool ownTimes = config.pointCount < 0;
    const double deadTime = config.deadTime;
    // Equilibrium and pulse-chase axes are not the time of the per-step traces.
    const bool wholeTrace = experiment.metadata.isEquilibrium || experiment.metadata.isPulseChase;

    std::vector<Trace> result;
    result.reserve(experiment.observables.size());
    for (std::size_t i = 0; i < experiment.observables.size(); ++i) {
        // Computed afresh for each observable, because S and L are references into it and are
        // changed below.
        SampleRange range = sampleRange(experiment, simulated, speciesNames);
        double& S = range.start;
        double& L = range.length;
        const double B = range.base;
        int W = range.windows;

        int n = 0;
        std::size_t first = 0;
        if (ownTimes) {
            // Column times are experiment times, so the limits include the base here. The matching
            // columns are later read as first + k, which relies on the times being in ascending
            // order.
            S = B + deadTime;
            L -= deadTime;
            bool found = false;
            for (std::size_t c = 0; c < simulated.columnCount(); ++c) {
                const double t = simulated.getTime(c);
                if (t < S || t > S + L) continue;
                if (!found) first = c;
                found = true;
                ++n;
            }
            W = 1;
        } else {
            n = config.pointCount;
        }
        const int total = W * n;

        Trace& trace = result.emplace_back(1, static_cast<std::size_t>(total));
        trace.sigma().reserve(static_cast<std::size_t>(total));

        // One of a fixed set of noise sequences, picked at random per observable.
        rng.seedFromTime();
        // The time seed serves just to draw the number that picks the sequence; a draw of 3 gives
        // the seed 2008. Observables that draw the same number share a sequence.
        rng.seed(static_cast<unsigned>(13 * rng.uniformInt(0, 20) + 1969));

        trace.properties().stringProperties["source"] =
            fmt::format("Generated: (sigma {:.3f}, N={})", config.sigma, total);

        // An experiment without mixing steps still gets its empty trace, so results stay aligned
        // with the observables.
        if (W == 0) continue;
        L -= deadTime;
        S += deadTime;
        bool phaseDrawn = false;
        double phase = 0.0;
        for (int w = 0; w < W; ++w) {
            // With several windows the range computed above is replaced by that of each step, and
            // the dead time comes off the first one alone.
            if (W != 1) {
                L = windowLength(experiment, w);
                S = stepStart(experiment, w);
                if (w == 0) {
                    S += deadTime;
                    L -= deadTime;
                }
            }

            double x0 = S;
            // Both ends are sampled: length 10 with 5 points gives steps of 2.5. A single point
            // sits at the start, and the test avoids a division by zero.
            double dx = n >= 2 ? L / (n - 1) : 0.0;
            if (config.logSpacing && !ownTimes) {
                // The logarithm of 0 is minus infinity, so a positive start takes its place. From
                // 0.001 with length 10, 5 points fall near 0.001, 0.01, 0.1, 1 and 10.
                if (S == 0.0) S = logSpacingStart(experiment, simulated);
                x0 = std::log10(S);
                dx = n >= 2 ? (std::log10(S + L) - std::log10(S)) / (n - 1) : 0.0;
            }

            for (int k = 0; k < n; ++k) {
                // From the start and the step, not summed: a running sum drifts (0.8999999999999999).
                const double x = x0 + k * dx;
                double u = config.logSpacing ? std::pow(10.0, x) : x;
                double t = B + u;
                // The simulation's own times replace the computed grid, whose x and dx then have
                // no effect.
                if (ownTimes) {
                    t = simulated.getTime(first + static_cast<std::size_t>(k));
                    u = t - B;
                }

                double noise = 0.0;
                // A sigma of 0 switches off the periodic part too, and nothing is drawn from the
                // generator.
                if (config.sigma != 0.0) {
                    if (config.noiseType == 0) {
                        noise = static_cast<double>(rng.gaussian()) * config.sigma;
                    } else if (config.noiseType == 1) {
                        // The phase is drawn once per observable, before its first Gaussian value,
                        // and shared by its windows. As k restarts in each window, so does the
                        // sine: with 2 cycles and 100 points it repeats after 50.
                        if (!phaseDrawn) {
                            phase = rng.uniformDouble(0.0, kTwoPi);
                            phaseDrawn = true;
                        }
                        const double periodic =
                            std::sin(k * config.periodicCycles * kTwoPi / n + phase) * config.periodicAmplitude;
                        noise = periodic + static_cast<double>(rng.gaussian()) * config.sigma;
                    }
                }

                const double value = state.getTraceOCSLERP(t, i, wholeTrace);
                trace.addColumn(u, {value + noise});
                trace.sigma().push_back(config.sigma);
            }
        }
    }
    return result;
}

}  // namespace kinetics
