#pragma once
// The fit report, simulation table and Python check that the session's export
// commands call. Plain stand-ins: the report is a short text, the simulation a
// tab-separated table; neither draws figures nor writes plot configurations.
// Paths come from the user's file chooser and are only ever opened, never
// handed to a shell.

#include <optional>
#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/results/boundary_traces.h"
#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"
#include "kinetics/settings/simulation_settings.h"
#include "kinetics/simulation/simulation_state.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "xcore/document/project_document.h"
#include "xcore/document/settings_codec.h"

namespace mox {

// The session's record of the fit being shown, whatever its home.
using ExportFitRunState = decltype(session::ProjectSession::fitRun);

// Everything the fit report may read; pointers are borrowed for the call.
struct FitExportInput {
    const kinetics::System* model = nullptr;
    const fitting::FitConfig* fitConfig = nullptr;
    const fitting::FitResults* fitResults = nullptr;
    const fitting::ConstraintUIData* constraints = nullptr;
    const ExportFitRunState* runState = nullptr;
    const kinetics::SimulationState* simulation = nullptr;
    const xcore::Settings* settings = nullptr;
    bool fitRunning = false;
    bool autotest = false;
    // Write the fitter configuration block.
    bool withConfiguration = true;
    std::string configName;
};

struct SimulationExportState {
    const kinetics::SimulationSettings* settings = nullptr;
    const kinetics::System* model = nullptr;
    const xcore::document::ProjectDocument* document = nullptr;
    const fitting::BoundaryTraceResult* boundaryTraces = nullptr;
    bool forceHomogenousNormalization = false;
    int exportSteps = 0;
};

// The name of the folder beside an export that takes its text files when
// Python plotting is available.
inline constexpr const char* kTextAndCfgFolder = "Text & cfg files";

// `filespec` moved into the text-and-configuration folder of its own folder,
// which is created when missing; empty for an empty `filespec`.
std::string textAndCfgPath(const std::string& filespec);

// Writes the report of the last fit (fit-to-model 0: an analytic fit); the path
// written, or empty when `filespec` is empty or the file cannot be written.
std::string exportFitResults(const FitExportInput& input, int fitToModel, int repo, const std::string& filespec,
                             const std::string& plotcfg);

// Writes the simulated observables of one experiment as a tab-separated table
// named from `filespec` with the extension ".txt"; nothing for an experiment
// without a simulation.
void exportPellanSimulation(const SimulationExportState& state, const kinetics::SimulationState& simulation,
                            int experiment, const std::string& filespec, const std::optional<std::string>& plotcfg);

// Whether an executable "python3" lies in an absolute folder of PATH; the
// answer is kept after the first search.
bool pythonEnsureAvailable();
// The interpreter found, empty when none.
std::string pythonInterpreterPath();
// Forgets the answer, so that the next question searches again.
void pythonForgetSearch();

}  // namespace mox
