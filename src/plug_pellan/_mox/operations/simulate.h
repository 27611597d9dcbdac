#pragma once
// Headless simulation of a model's experiments: the work of a simulation job,
// usable on any thread because it only reads the model.

#include <optional>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace xcore {
struct Settings;
namespace document {
class ProjectDocument;
}
}  // namespace xcore

namespace fitting {
struct FitConfig;
}

namespace xcore::operations {

struct SimulateOptions {
    double absoluteTolerance = 0.0;
    double relativeTolerance = 0.0;
    // Integration tolerance of every experiment without a tolerance of its own.
    std::optional<double> toleranceOverride;
};

struct SimulationResult {
    // One per experiment, shaped by SimulationState::create.
    std::vector<kinetics::ExperimentState> states;
    // Ascending, no repeats; series masters ride along with their members.
    std::vector<int> simulated;
    // Experiments skipped because an observable does not compile, in processing order.
    std::vector<int> failed;
};

// Simulates the listed experiments (all of them for an empty list); indices
// outside the model are skipped. Exceptions of the simulator propagate.
SimulationResult simulate(const kinetics::System& model, const std::vector<int>& experiments,
                          const SimulateOptions& options);

// The options a simulation of the project uses: the override is the
// configuration's integration tolerance when its solver is 1 or 2.
SimulateOptions simulateOptionsFor(const fitting::FitConfig& configWithSolverSettings);

// Points the model at the document's repository, copies series masters' fit
// times to their members and simulates every experiment.
SimulationResult simulateDocument(xcore::document::ProjectDocument& document, const xcore::Settings& settings);

// True when some experiment's results stay incomplete until the settle step
// has solved its SVD amplitudes.
bool requiresAppSettlement(const kinetics::System& model);

}  // namespace xcore::operations
