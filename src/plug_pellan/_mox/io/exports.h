#pragma once
// The export workflows the session's commands call: the tables of a simulation
// and of an analytic fit, with their plot options and figures. Paths come from
// the user's file chooser and are only ever opened, never handed to a shell.

#include <optional>
#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/results/boundary_traces.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/settings/simulation_settings.h"
#include "kinetics/simulation/simulation_state.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/python_bridge.h"

namespace mox {

// What the simulation export reads; pointers are borrowed for the call.
struct SimulationExportState {
    const kinetics::System* model = nullptr;
    // For the SVD overlay.
    const kinetics::TraceRepository* repository = nullptr;
    // The session's current Varidome boundary traces.
    const fitting::BoundaryTraceResult* boundaryTraces = nullptr;
    // Residuals in the figure are normalised when this is off.
    bool forceHomogenousNormalization = false;
    const kinetics::SimulationSettings* settings = nullptr;
    // Steps of the exported simulation (steps + 1 points).
    const int* exportSteps = nullptr;
};

// `filespec` moved into the text-and-configuration folder of its own folder,
// which is created when missing (never through a link: a link there leaves
// it missing, and the writes into it are refused); empty for an empty `filespec`.
std::string textAndCfgPath(const std::string& filespec);

// The tables of one experiment (".data.txt", ".res.txt", ".resu.txt", ".txt", ".info.txt",
// optionally ".vdbounds.txt" and ".svd.txt"), named from `plotcfg` when given and not
// empty, else from `basePath`; with Python plotting the plot options are appended to
// `plotcfg`. Each table is written whole or not at all: a table without columns removes
// an old file of its name, and a file that cannot be written goes to the export failure
// reporter and ends the export (a Varidome or SVD table is only skipped).
void exportPellanSimulation(const SimulationExportState& state, const kinetics::SimulationState& simulation,
                            int experiment, const std::string& basePath, const std::optional<std::string>& plotcfg);

// Comma-separated plot colours, one per observable of every master experiment
// ("#RRGGBB", or "0" / the default colour with `combined`); empty when not combined
// and no observable has a custom colour.
std::string getCustomPlotColors(const kinetics::System& model, int combined);

// ".data.txt" (or ".sim.txt" without data) and ".fn.txt" of an analytic fit, named
// from `basePath`. Returns the column count of ".fn.txt", 0 when it was not written;
// the paths out receive the files written or an empty text.
int exportAnalyticFitWorkflow(const kinetics::System& model, const fitting::FitConfig& fitConfig,
                              const fitting::FitRunState& runState, bool fitRunning,
                              const fitting::FitResults& results, const kinetics::SimulationState& simulation,
                              const kinetics::SimulationSettings& settings, const std::string& basePath,
                              int experimentId, bool writeData, std::string& dataPath, std::string& curvePath);

// The analytic-fit tables of experiment `experiment` (an index) and, with Python
// plotting, their figure.
void exportPellanAnalyticFit(const kinetics::System& model, const fitting::FitConfig& fitConfig,
                             const fitting::FitRunState& runState, bool fitRunning,
                             const fitting::FitResults& results, const kinetics::SimulationState& simulation,
                             const kinetics::SimulationSettings& settings, int experiment,
                             const std::string& basePath, const std::string& figurePath,
                             const std::string& plotcfg, bool writeData, bool repository);

}  // namespace mox
