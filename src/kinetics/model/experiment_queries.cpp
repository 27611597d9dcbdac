/*
 * Answers questions about one experiment and edits its data references, transformed observables
 * and profile traces, keeping no state outside the experiment passed in. Step times come from
 * summing durations up to a position; the equilibrium variant starts from that result and replaces
 * it with equal-width blocks. A data reference sits in its mixing step at the same position as its
 * observable, so removing an observable has to shift both lists. Counting, plotting and clearing
 * share one text test for transformed observables. The two profile builders assemble a whole trace
 * before storing it in the experiment.
 */
#include "kinetics/model/experiment_queries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <locale>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace kinetics {

namespace {

// Matches the marker anywhere in the text, so an expression such as "2*svd_1" counts as well.
bool isTransformed(const std::string& expression) { return expression.find("svd_") != std::string::npos; }

// Sum of the durations of the steps before `step` (all of them when it is past the end).
double startOfStep(const Experiment& experiment, int step) {
    // The clamp to 0 has to come before the cast: a negative step would turn into a huge unsigned
    // number, and the sum would then cover every step instead of none.
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(step, 0)), experiment.mixsteps.size());
    double start = 0.0;
    for (std::size_t m = 0; m < count; ++m) start += experiment.mixsteps[m].duration;
    return start;
}

bool isStep(const Experiment& experiment, int step) {
    return step >= 0 && static_cast<std::size_t>(step) < experiment.mixsteps.size();
}

// max - min when positive, else 1, so that equal values normalise to 0.
double rangeOf(const std::vector<double>& values, double& minimum) {
    // The values must not be empty, since both iterators would then be the end iterator and could
    // not be read. loadTitrationProfile returns before calling this when it has no pairs.
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    minimum = *lo;
    return *hi > *lo ? *hi - *lo : 1.0;
}

}  // namespace

// ---- Mixing steps ----

void mixstepInfo(const Experiment& experiment, int step, double& start, double& end, double& dilution) {
    // A step past the end starts at the total duration and a negative one at 0.
    start = startOfStep(experiment, step);
    if (isStep(experiment, step)) {
        const Mixstep& m = experiment.mixsteps[static_cast<std::size_t>(step)];
        end = start + m.duration;
        dilution = m.dilution;
    } else {
        end = start;
        dilution = 1.0;
    }
}

// Steps before the series mixing step keep their real times. With seriesMixstep 1, a first step
// lasting 5 and eqEnd 10, step 1 runs from 5 to 15 and step 2 from 15 to 25, apart from the tiny
// gaps of 1e-10. From the series step on, the index is not checked against the number of steps, so
// one past the end still gets a block.
void eqMixstepInfo(const Experiment& experiment, int step, double& start, double& end) {
    double dilution = 1.0;
    mixstepInfo(experiment, step, start, end, dilution);
    const int s = experiment.seriesMixstep;
    if (step < s) return;
    const double width = experiment.metadata.eqEnd.value_or(1.0);
    double base = s > 0 ? startOfStep(experiment, s) : 0.0;
    // The gap puts the first block strictly after the end of the earlier steps. With nothing
    // before it, the block starts at exactly 0.
    if (base != 0.0) base += 1e-10;
    start = (step - s) * (width + 1e-10) + base;
    end = start + width;
}

double simulationDuration(const Experiment& experiment, int step) {
    // Asking for the start of the position just past the last step adds up all the durations.
    if (step == -1) return startOfStep(experiment, static_cast<int>(experiment.mixsteps.size()));
    if (!isStep(experiment, step)) return 0.0;
    return experiment.mixsteps[static_cast<std::size_t>(step)].duration;
}

// ---- Observables ----

int observablesCount(const Experiment& experiment, int extra) {
    const int count = static_cast<int>(experiment.observables.size());
    return experiment.legacyEquilibrium ? count + extra : count;
}

int observablesTransformedCount(const Experiment& experiment, int* first, int* last) {
    int count = 0;
    int firstIndex = -1;
    int lastIndex = -1;
    for (std::size_t i = 0; i < experiment.observables.size(); ++i) {
        if (!isTransformed(experiment.observables[i])) continue;
        ++count;
        if (firstIndex < 0) firstIndex = static_cast<int>(i);
        lastIndex = static_cast<int>(i);
    }
    if (first) *first = firstIndex;
    if (last) *last = lastIndex;
    return count;
}

// An explicit false flag hides the observable whatever the state says; an observable without an
// entry counts as shown. States 0 and 1 then split the list at the first transformed index, which
// relies on plain observables coming before transformed ones. For A, B, svd_1, svd_2 that index is
// 2, so state 0 shows 0 and 1, and state 1 shows 2 and 3.
bool observablePlotted(const Experiment& experiment, int observable) {
    const ExperimentMetadata& md = experiment.metadata;
    const auto flag = md.plottedObservables.find(observable);
    if (flag != md.plottedObservables.end() && !flag->second) return false;
    if (!md.hasTransformedObservables.value_or(false)) return true;
    // 0 plain observables only, 1 transformed ones only, 2 both.
    const int state = md.plotTransformedObservablesState.value_or(0);
    if (state == 2) return true;
    int firstTransformed = -1;
    observablesTransformedCount(experiment, &firstTransformed, nullptr);
    if (state == 0 && observable < firstTransformed) return true;
    return observable >= firstTransformed && state == 1;
}

void clearTransformedObservables(Experiment& experiment) {
    // Going backwards, an erase moves only entries already visited, so no index is skipped. The
    // decrement inside the condition ends the loop after index 0 without the unsigned counter
    // wrapping into the body.
    for (std::size_t i = experiment.observables.size(); i-- > 0;) {
        if (!isTransformed(experiment.observables[i])) continue;
        experiment.observables.erase(experiment.observables.begin() + static_cast<std::ptrdiff_t>(i));
        // The references behind it move up with their observables.
        for (Mixstep& step : experiment.mixsteps) {
            // A step may hold fewer references than there are observables; erasing past its end
            // would be undefined.
            if (i < step.dataRefs.size())
                step.dataRefs.erase(step.dataRefs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    ExperimentMetadata& md = experiment.metadata;
    md.hasTransformedObservables = false;
    md.spectraSVD = false;
    md.amplitudesSVD = false;
    // States 1 and 2 refer to observables that are now gone, so they fall back to plain only. An
    // unset state compares unequal to both and stays unset.
    if (md.plotTransformedObservablesState == 1 || md.plotTransformedObservablesState == 2)
        md.plotTransformedObservablesState = 0;
}

// ---- Data references ----

int measuredRefsId(const Experiment& experiment, int traceId) {
    // A trace used by several observables or steps counts once per reference, so the result can
    // exceed 1.
    int count = 0;
    for (const Mixstep& step : experiment.mixsteps) {
        for (const MixstepDataRef& ref : step.dataRefs) {
            if (ref.traceId == traceId) ++count;
        }
    }
    return count;
}

int measuredRemoveRefsById(Experiment& experiment, int traceId) {
    int count = 0;
    for (Mixstep& step : experiment.mixsteps) {
        for (MixstepDataRef& ref : step.dataRefs) {
            if (ref.traceId != traceId) continue;
            ref.traceId = -1;
            ++count;
        }
    }
    // The flag is raised only when a reference was cleared, and it is not lowered here, so an
    // earlier change stays recorded.
    if (count > 0) experiment.dataChanged = true;
    return count;
}

void clearMixstepDataRefs(Experiment& experiment, int observable, int step) {
    const std::size_t observableCount = experiment.observables.size();
    for (std::size_t m = 0; m < experiment.mixsteps.size(); ++m) {
        if (step != -1 && static_cast<std::size_t>(step) != m) continue;
        std::vector<MixstepDataRef>& refs = experiment.mixsteps[m].dataRefs;
        // References beyond the last observable are left alone, and a step with a short list is
        // not read past its end.
        const std::size_t count = std::min(refs.size(), observableCount);
        for (std::size_t j = 0; j < count; ++j) {
            if (observable == -1 || static_cast<std::size_t>(observable) == j) refs[j] = MixstepDataRef{};
        }
    }
    experiment.dataChanged = true;
}

int observableSpectraRefsId(const Experiment& experiment, int id) {
    int count = 0;
    for (const auto& [observable, spectraId] : experiment.metadata.observableSpectraIds) {
        if (spectraId == id) ++count;
    }
    return count;
}

int observableSpectraRemoveRefsById(Experiment& experiment, int id) {
    // Erases whole map entries, so the observable has no spectra id afterwards. Unlike the trace
    // references above, this does not set dataChanged.
    return static_cast<int>(std::erase_if(experiment.metadata.observableSpectraIds,
                                          [id](const auto& entry) { return entry.second == id; }));
}

// ---- Profiles ----

double getTitrationProfileLERP(const Experiment& experiment, double start, double end, double t) {
    const std::optional<Trace>& profile = experiment.titrationProfileTrace;
    if (!profile || profile->columnCount() == 0) return t;
    // A window of no width maps everything onto its one point.
    if (end == start) return start;
    const double span = end - start;
    // Time becomes a fraction of the window, the profile maps it to another fraction, and that is
    // scaled back. For a window of 10 to 20 and t 15, the profile is read at 0.5; a value of 0.3
    // there gives 13.
    return start + span * profile->getElemLERP((t - start) / span, 0);
}

bool loadTitrationProfile(Experiment& experiment, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        spdlog::warn("Titration profile '{}' cannot be opened", path);
        return false;
    }
    // Keeps the decimal point a '.' whatever global locale the program runs under.
    in.imbue(std::locale::classic());
    std::vector<double> xs;
    std::vector<double> ys;
    double x = 0.0;
    double y = 0.0;
    while (in >> x) {
        // An x without a readable y is dropped, which keeps both lists the same length.
        if (!(in >> y)) break;
        xs.push_back(x);
        ys.push_back(y);
    }
    // Tells the end of the file from a parse failure: text that is not a number stops the loop
    // before the end is reached. The pairs read so far are still used.
    const bool stoppedEarly = !in.eof();
    in.close();
    if (xs.empty()) {
        spdlog::warn("Titration profile '{}' holds no pair of numbers", path);
        return false;
    }
    if (stoppedEarly)
        spdlog::warn("Titration profile '{}': reading stopped after {} pairs at text that is not a number", path,
                     xs.size());

    double minX = 0.0;
    double minY = 0.0;
    // Both axes are rescaled separately to 0..1, the form getTitrationProfileLERP looks up. The x
    // values 0, 50 and 200 become 0, 0.25 and 1. Columns keep the order of the file; nothing sorts
    // them.
    const double rangeX = rangeOf(xs, minX);
    const double rangeY = rangeOf(ys, minY);
    Trace profile(1, xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) profile.addColumn((xs[i] - minX) / rangeX, {(ys[i] - minY) / rangeY});
    profile.properties().stringProperties["source"] = path;
    profile.properties().stringProperties["name"] = "TP";
    experiment.titrationProfileTrace = std::move(profile);
    return true;
}

void buildFitWeightingProfile(Experiment& experiment, double amplitude, double rate, double baseline, double tStart,
                              double tEnd, int n) {
    // A negative n would become a huge size in the cast, so it is raised to 0; the loop then adds
    // no points.
    Trace profile(1, static_cast<std::size_t>(std::max(n, 0)));
    // An empty or reversed window is treated as having width 1, which keeps the division by span
    // defined.
    const double span = tEnd - tStart > 0.0 ? tEnd - tStart : 1.0;
    // With a single point there is no spacing to divide by: it sits at tStart.
    const double intervals = n > 1 ? static_cast<double>(n - 1) : 1.0;
    for (int i = 0; i < n; ++i) {
        const double t = tStart + span * i / intervals;
        // The rate applies to the whole window, not to a unit of time. With amplitude 2, rate 1,
        // baseline 0.5 and three points over 0 to 10, the weights are 2.5, about 1.71 and about
        // 1.24.
        profile.addColumn(t, {amplitude * std::exp(-rate * (t - tStart) / span) + baseline});
    }
    experiment.fitWeightingTrace = std::move(profile);
}

// ---- Fit results ----

double totalSSE(const Experiment& experiment) {
    // A whole-spectra value replaces the per-observable sum instead of adding to it. Without
    // either, the total is 0.
    if (experiment.wholeSpectraSSE) return *experiment.wholeSpectraSSE;
    double total = 0.0;
    for (double sse : experiment.observableSSE) total += sse;
    return total;
}

bool isSpectraFitExperiment(const Experiment& experiment) {
    const ExperimentMetadata& md = experiment.metadata;
    if (!md.spectralData || *md.spectralData < 0) return false;
    // A masterId of 0 or more marks a series member, so an equilibrium or pulse-chase master still
    // passes.
    return !(experiment.masterId >= 0 && (md.isEquilibrium || md.isPulseChase));
}

}  // namespace kinetics
