/*
 * Runs the requested experiments of a model on a fresh simulation state and returns the states
 * with the indices simulated and failed. simulate widens and orders the request, then runs it one
 * experiment at a time. simulateDocument prepares a document's model and options before handing
 * over to it, and requiresAppSettlement tells whether a model has transformed observables or SVD
 * amplitudes.
 */
#include "plug_pellan/_mox/operations/simulate.h"

#include <algorithm>
#include <set>

#include "fitting/config/fit_config.h"
#include "fitting/config/solver_settings.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulator.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"

namespace xcore::operations {

SimulationResult simulate(const kinetics::System& model, const std::vector<int>& experiments,
                          const SimulateOptions& options)
{
    SimulationResult result;
    kinetics::SimulationState state = kinetics::SimulationState::create(model);
    kinetics::Simulator simulator(model, options.absoluteTolerance, options.relativeTolerance, -1);
    simulator.endpointTolerance = options.toleranceOverride;

    const int n = static_cast<int>(model.experiments.size());
    std::vector<int> list = experiments;
    if (list.empty()) {
        list.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) list[static_cast<std::size_t>(i)] = i;
    }
    // The members of an equilibrium or pulse-chase master write its points into its traces:
    // they run whenever it does, after it (members follow their master in the model).
    for (std::size_t k = 0, asked = list.size(); k < asked; ++k) {
        const int i = list[k];
        if (i < 0 || i >= n) continue;
        const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(i)];
        if (e.masterId != -1 || !(e.metadata.isEquilibrium || e.metadata.isPulseChase)) continue;
        const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, i, true);
        // Skips the first entry, the master itself, which is already in the list.
        list.insert(list.end(), series.begin() + 1, series.end());
    }
    // Ascending order puts a master before its members, and duplicates go so nothing runs twice.
    // With 2 as master of 3 and 4, a request for 4, 2 grows to 4, 2, 3, 4 and ends as 2, 3, 4.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());

    std::set<int> simulated;
    for (int i : list) {
        if (i < 0 || i >= n) continue;
        // Such an experiment is reported as failed and not run, and the rest of the list goes on.
        if (simulator.hasObservableCompileErrors(i)) {
            result.failed.push_back(i);
            continue;
        }
        const std::vector<double> p = kinetics::buildPVector(model, i);
        simulator.runExperiment(i, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
        kinetics::ExperimentState& slot = state.experiments[static_cast<std::size_t>(i)];
        slot.concentrations.polyFit();
        slot.observables.polyFit();
        kinetics::SimulationState::populatePerMixstepTraces(state, i);
        simulated.insert(i);
        const int masterId = model.experiments[static_cast<std::size_t>(i)].masterId;
        if (masterId >= 0) {
            // masterId is an id rather than an index, so it is looked up first. The master is
            // listed as simulated along with its member, even when it was not requested; the set
            // keeps it from appearing twice.
            if (std::optional<int> master = kinetics::findExperimentIndex(model, masterId)) simulated.insert(*master);
        }
    }
    result.simulated.assign(simulated.begin(), simulated.end());
    // The states stay indexed by experiment, not by position in the request.
    result.states = std::move(state.experiments);
    return result;
}

SimulateOptions simulateOptionsFor(const fitting::FitConfig& config)
{
    SimulateOptions options;
    // Only solvers 1 and 2 take the configured integrator tolerance; others keep the default
    // options.
    if (config.solver == 1 || config.solver == 2) options.toleranceOverride = config.integratorTolerance;
    return options;
}

SimulationResult simulateDocument(xcore::document::ProjectDocument& document, const xcore::Settings& settings)
{
    // The model only points at the document's repository, so the document must outlive any use of
    // that pointer.
    document.model.repository = &document.repository;
    // Has to come before simulate, which takes the model as const and cannot bring the fit times
    // in line itself.
    kinetics::syncSeriesFitTimeFromMaster(document.model);
    const fitting::FitConfig config = fitting::withSolverSettings(document.fitSetup.config, settings.solver);
    return simulate(document.model, {}, simulateOptionsFor(config));
}

bool requiresAppSettlement(const kinetics::System& model)
{
    for (const kinetics::Experiment& experiment : model.experiments) {
        if (kinetics::observablesTransformedCount(experiment, nullptr, nullptr) > 0) return true;
        if (experiment.metadata.amplitudesSVD.value_or(false)) return true;
    }
    return false;
}

}  // namespace xcore::operations
