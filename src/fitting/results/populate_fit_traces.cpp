// The simulated observables of a result, recomputed from the model (a loaded
// project keeps no traces).
#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/results/fit_results.h"
#include "kinetics/simulation/endpoint_settling.h"

namespace fitting {

// Works on a clone, so the caller's model keeps its own parameter values. The old traces are
// cleared first, and a result without parameters therefore ends with none.
void FitResults::populateFitTraces(const kinetics::System& system, std::optional<double> tolerance)
{
    fitTraces.clear();
    unsettledTitrations.clear();
    if (parameters.empty()) return;
    kinetics::System clone = system.clone();
    applyToSystem(clone);
    FitSimulator simulator(clone, nullptr, FitDomain::wholeSystem(clone));
    // Has to be set before the simulation runs.
    simulator.simulator().endpointTolerance = tolerance;
    simulator.simulateAllFromSystem();
    const auto& states = simulator.state().experiments;
    // Stops at the shorter list, so an experiment without a simulated state gets no entry.
    for (std::size_t i = 0; i < clone.experiments.size() && i < states.size(); ++i) {
        fitTraces[clone.experiments[i].id] = states[i].observables;
    }
    unsettledTitrations = kinetics::unsettledTitrationsText(clone, states);
}

}  // namespace fitting
