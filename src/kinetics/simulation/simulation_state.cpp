/*
 * Holds simulation results per experiment and answers value lookups at a given time. Each slot
 * keeps one trace over the whole experiment and, from two mixing steps upwards, one trace per step
 * with times counted from that step's start. create lays out the slots, adoptTraces moves new
 * results in, and populatePerMixstepTraces cuts the whole trace into the per-step ones. Lookups go
 * through oneTraceAnswers, which chooses between the two forms. The per-step traces are copies, so
 * they have to be rebuilt whenever the whole trace changes.
 */
#include "kinetics/simulation/simulation_state.h"

#include <algorithm>
#include <utility>

namespace kinetics {

namespace {

// Negative sizes become 0; a plain cast would turn them into huge unsigned values.
std::size_t count(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

}  // namespace

ExperimentState::ExperimentState(int species, int parameters, int observables)
    : concentrations(count(species)),
      concentrationGradients(count(parameters), Trace(count(species))),
      observables(count(observables)),
      observableGradients(count(parameters), Trace(count(observables)))
{
}

void ExperimentState::clear()
{
    concentrations.clear();
    observables.clear();
    concentrationGradients.clear();
    observableGradients.clear();
    // The traces are cleared one by one and the list keeps its length, since oneTraceAnswers
    // compares that length with the number of durations.
    for (Trace& trace : mixstepObservables) trace.clear();
    integrationFailed = false;
    integrationFailureReason.clear();
    unsettledEndpoint.reset();
}

// Picks the trace that covers t and converts t to that trace's own clock. With durations 2 and 3,
// t = 2 falls in the second step at local time 0, because a boundary belongs to the later step. A
// time of 7 stays in the last step at local time 5, beyond its end. The returned reference points
// into this state.
const Trace& ExperimentState::observablesAt(double t, bool wholeTrace, double& local) const
{
    local = t;
    if (oneTraceAnswers(wholeTrace)) return observables;
    const std::size_t n = mixstepDurations.size();

    // The first step whose end lies beyond t, else the last one.
    double end = 0.0;
    std::size_t step = 0;
    for (; step < n; ++step) {
        end += mixstepDurations[step];
        if (end > t) break;
    }
    // At least two steps exist here, since oneTraceAnswers has dealt with fewer, so n - 1 cannot
    // wrap around.
    if (step == n) step = n - 1;
    local = t - (end - mixstepDurations[step]);
    return mixstepObservables[step];
}

double ExperimentState::getTraceOCSLERP(double t, std::size_t row, bool wholeTrace) const
{
    double local = 0.0;
    const Trace& trace = observablesAt(t, wholeTrace, local);
    return trace.getElemSLERP(local, row);
}

void ExperimentState::getTracesOCSLERP(double t, std::size_t firstRow, std::size_t count, bool wholeTrace,
                                       double* out) const
{
    double local = 0.0;
    const Trace& trace = observablesAt(t, wholeTrace, local);
    trace.getElemsSLERP(local, firstRow, count, out);
}

// Per-step lookup needs two or more steps and exactly one trace per duration. The size comparison
// also keeps the index chosen in observablesAt within mixstepObservables.
bool ExperimentState::oneTraceAnswers(bool wholeTrace) const
{
    const std::size_t n = mixstepDurations.size();
    return wholeTrace || n < 2 || mixstepObservables.size() != n;
}

void ExperimentState::getTraceOCSLERPAt(std::span<const double> times, std::size_t row, bool wholeTrace,
                                        double* out) const
{
    // One trace can take all times in a single call; otherwise each time may fall in a different
    // step and is looked up separately.
    if (oneTraceAnswers(wholeTrace)) {
        observables.getElemSLERPAt(times, row, out);
        return;
    }
    for (std::size_t j = 0; j < times.size(); ++j) out[j] = getTraceOCSLERP(times[j], row, wholeTrace);
}

// The separate lookups write the rows of one time next to each other, so out needs room for
// times.size() * count values. With count 3, the time at index 2 fills out[6] to out[8].
void ExperimentState::getTracesOCSLERPAt(std::span<const double> times, std::size_t firstRow, std::size_t count,
                                         bool wholeTrace, double* out) const
{
    if (oneTraceAnswers(wholeTrace)) {
        observables.getElemsSLERPAt(times, firstRow, count, out);
        return;
    }
    for (std::size_t j = 0; j < times.size(); ++j) getTracesOCSLERP(times[j], firstRow, count, wholeTrace, out + j * count);
}

SimulationState SimulationState::create(const System& system)
{
    const int species = static_cast<int>(system.species.size());
    const int parameters = static_cast<int>(system.parameters.size());
    SimulationState state;
    state.experiments.reserve(system.experiments.size());
    for (const Experiment& experiment : system.experiments) {
        const int observables = static_cast<int>(experiment.observables.size());
        ExperimentState& slot = state.experiments.emplace_back(species, parameters, observables);
        // Experiments with fewer than two steps keep both per-step lists empty, which sends their
        // lookups to the whole trace.
        if (experiment.mixsteps.size() < 2) continue;
        for (const Mixstep& step : experiment.mixsteps) {
            slot.mixstepObservables.emplace_back(count(observables));
            slot.mixstepDurations.push_back(step.duration);
        }
    }
    return state;
}

// Compares sizes alone, not names or duration values. An experiment with no step or one step is
// expected to have no durations, just as create leaves it.
bool SimulationState::matches(const System& system) const
{
    if (experiments.size() != system.experiments.size()) return false;
    for (std::size_t i = 0; i < experiments.size(); ++i) {
        const ExperimentState& slot = experiments[i];
        const Experiment& experiment = system.experiments[i];
        const std::size_t steps = experiment.mixsteps.size();
        if (slot.concentrations.rowCount() != system.species.size() ||
            slot.concentrationGradients.size() != system.parameters.size() ||
            slot.observables.rowCount() != experiment.observables.size() ||
            slot.mixstepDurations.size() != (steps >= 2 ? steps : 0))
            return false;
    }
    return true;
}

// Takes the results out of fresh but keeps the slot's own durations, by which the new trace is
// then divided. The experiment index has to be valid, as it is not checked.
void SimulationState::adoptTraces(int experiment, ExperimentState&& fresh)
{
    ExperimentState& slot = experiments[static_cast<std::size_t>(experiment)];
    slot.concentrations = std::move(fresh.concentrations);
    slot.concentrationGradients = std::move(fresh.concentrationGradients);
    slot.observables = std::move(fresh.observables);
    slot.observableGradients = std::move(fresh.observableGradients);
    // The failure describes the traces, so it travels with them.
    slot.integrationFailed = fresh.integrationFailed;
    slot.integrationFailureReason = std::move(fresh.integrationFailureReason);
    slot.unsettledEndpoint = fresh.unsettledEndpoint;
    // Has to come last, because it reads the observables moved in above.
    populatePerMixstepTraces(*this, experiment);
}

// Walks through the steps with t0 as the running start and first as the next column to hand out,
// so no column goes to two steps. The binary searches need ascending times. With durations 2 and 3
// and times 0, 1, 2, 2, 3, 5, the first step gets 0, 1, 2 and the second gets 2, 3, 5, stored as
// 0, 1, 3.
void SimulationState::populatePerMixstepTraces(SimulationState& state, int experiment)
{
    ExperimentState& slot = state.experiments[static_cast<std::size_t>(experiment)];
    const std::size_t n = std::min(slot.mixstepDurations.size(), slot.mixstepObservables.size());
    const std::vector<double>& time = slot.observables.time();
    const auto columnsBefore = [&](double t) {
        return static_cast<std::size_t>(std::lower_bound(time.begin(), time.end(), t) - time.begin());
    };
    const auto columnsUpTo = [&](double t) {
        return static_cast<std::size_t>(std::upper_bound(time.begin(), time.end(), t) - time.begin());
    };
    double t0 = 0.0;
    std::size_t first = columnsBefore(t0);
    for (std::size_t k = 0; k < n; ++k) {
        const double t1 = t0 + slot.mixstepDurations[k];
        std::size_t end = 0;
        if (k + 1 == slot.mixstepDurations.size()) {
            // The final point lies exactly at the end of the last step.
            end = columnsBefore(t1 + 1.0);
        } else {
            // Without a gap a step ends on the time the next one starts at: of the columns at
            // that time the last is the next step's start, the ones before it end this step.
            end = columnsBefore(t1);
            const std::size_t atBoundary = columnsUpTo(t1) - end;
            // A single column at the boundary goes to the next step; with two, the first of them
            // closes this step.
            if (atBoundary > 1) end += atBoundary - 1;
        }
        // Keeps end - first from wrapping around when a step has no columns; such a step gets an
        // empty range.
        end = std::max(end, first);
        Trace& local = slot.mixstepObservables[k];
        local.copyColumns(slot.observables, first, end - first, t0);
        local.polyFit();
        first = end;
        t0 = t1;
    }
}

void SimulationState::clear()
{
    // The slots themselves remain, so experiment indices stay valid.
    for (ExperimentState& slot : experiments) slot.clear();
}

// Unlike matches, this compares the step counts directly, so an experiment with no step differs
// from one with a single step. Names and values are not compared.
bool sameShape(const System& a, const System& b)
{
    if (a.experiments.size() != b.experiments.size() || a.species.size() != b.species.size() ||
        a.parameters.size() != b.parameters.size())
        return false;
    for (std::size_t i = 0; i < a.experiments.size(); ++i) {
        if (a.experiments[i].observables.size() != b.experiments[i].observables.size() ||
            a.experiments[i].mixsteps.size() != b.experiments[i].mixsteps.size())
            return false;
    }
    return true;
}

}  // namespace kinetics
