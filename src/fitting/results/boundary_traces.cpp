/*
 * Shifts one fitted parameter at a time inside a cloned model, simulates every experiment after
 * each shift and collects the observables per experiment. Each record that qualifies adds its
 * lower curve and then its upper one, so traces line up in pairs in record order.
 */
#include "fitting/results/boundary_traces.h"

#include <algorithm>

#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

namespace {

void appendObservables(const FitSimulator& simulator, BoundaryTraceResult& out)
{
    const auto& states = simulator.state().experiments;
    // Stops at the shorter list, so neither index can run past its end.
    for (std::size_t e = 0; e < out.experiments.size() && e < states.size(); ++e) {
        out.experiments[e].traces.push_back(states[e].observables);
    }
}

}  // namespace

BoundaryTraceResult computeBoundaryTraces(const kinetics::System& system, const FitResults& results)
{
    BoundaryTraceResult out;
    if (results.parameters.empty()) return out;
    kinetics::System clone = system.clone();
    out.experiments.resize(clone.experiments.size());
    for (std::size_t e = 0; e < out.experiments.size(); ++e) {
        out.experiments[e].experimentIndex = static_cast<std::int32_t>(e);
    }
    FitSimulator simulator(clone, nullptr, FitDomain::wholeSystem(clone));
    for (const auto& r : results.parameters) {
        // The negated comparison also drops a NaN error.
        if (!r.wasFit || !r.errorAvailable || !(r.error > 0.0)) continue;
        kinetics::ParameterInfo* p = kinetics::findParameterByNameAndExperiment(clone, r.name, r.experiment, r.mixstep);
        if (p == nullptr) continue;
        const double remembered = p->value;
        p->value = std::max(0.0, r.value - r.error);
        simulator.simulateAllFromSystem();
        appendObservables(simulator, out);
        p->value = r.value + r.error;
        simulator.simulateAllFromSystem();
        appendObservables(simulator, out);
        // Restores the clone's own value, so the next record again varies a single parameter.
        p->value = remembered;
    }
    return out;
}

}  // namespace fitting
