/*
 * Subtracts the simulation from the measured points of an observable and finds the span of those
 * differences over a series. seriesResidualRange calls observableResidualTrace for each observable
 * of each series member and folds the values into one minimum and maximum. Missing data or
 * simulation comes back as an empty trace, which adds nothing to the range.
 */
#include "plug_pellan/_mox/model/experiment_residuals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "kinetics/model/series.h"

namespace mox {

kinetics::Trace observableResidualTrace(const kinetics::System& model, const kinetics::SimulationState& state,
                                        int experiment, int observable)
{
    const int count = static_cast<int>(model.experiments.size());
    // The state may hold fewer experiments than the model, so the index is checked against both
    // before either is read.
    if (experiment < 0 || experiment >= count || experiment >= static_cast<int>(state.experiments.size()) ||
        observable < 0)
        return {};
    const kinetics::ExperimentState& sim = state.experiments[static_cast<std::size_t>(experiment)];
    if (sim.observables.columnCount() == 0 || static_cast<std::size_t>(observable) >= sim.observables.rowCount())
        return {};
    const std::shared_ptr<const kinetics::Trace> measured = model.getMeasuredTrace(experiment, observable);
    if (!measured || measured->rowCount() == 0 || measured->columnCount() == 0) return {};

    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // Equilibrium and pulse-chase experiments read one trace across their steps.
    const bool whole = e.metadata.isEquilibrium || e.metadata.isPulseChase;
    kinetics::Trace residual(1, measured->columnCount());
    for (std::size_t j = 0; j < measured->columnCount(); ++j) {
        const double t = measured->getTime(j);
        // Positive means measured above simulated: 5.0 measured against 4.6 simulated gives 0.4.
        residual.addColumn(t, {measured->getData(j, 0) -
                               sim.getTraceOCSLERP(t, static_cast<std::size_t>(observable), whole)});
    }
    return residual;
}

bool seriesResidualRange(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                         double& lo, double& hi)
{
    bool seen = false;
    for (int member : kinetics::getSeriesExperimentIndices(model, experiment, false)) {
        const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(member)];
        for (int k = 0; k < static_cast<int>(e.observables.size()); ++k) {
            const kinetics::Trace r = observableResidualTrace(model, state, member, k);
            for (double v : r.data()) {
                if (!std::isfinite(v)) continue;
                // The first finite value replaces whatever the caller passed, so lo and hi need no
                // starting value; they stay untouched when the result is false.
                lo = seen ? std::min(lo, v) : v;
                hi = seen ? std::max(hi, v) : v;
                seen = true;
            }
        }
    }
    return seen;
}

}  // namespace mox
