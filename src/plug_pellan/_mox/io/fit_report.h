#pragma once
// The plain-text report of the last fit: run information, fitter description,
// statistics, one table per parameter kind, machine-readable blocks that programs
// read back, and the covariance. An analytic fit gets one section per fitted data
// trace, a series summary and the analytic-fit tables and figures.

#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/config/solver_settings.h"
#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "kinetics/model/system.h"
#include "kinetics/settings/simulation_settings.h"
#include "kinetics/simulation/simulation_state.h"
#include "project/document/settings_codec.h"

namespace mox {

// Everything the fit report may read; pointers are borrowed for the call.
struct FitExportInput {
    const kinetics::System* model = nullptr;
    const fitting::FitConfig* fitConfig = nullptr;
    const fitting::FitResults* fitResults = nullptr;
    const fitting::ConstraintUIData* constraints = nullptr;
    const fitting::FitRunState* runState = nullptr;
    const kinetics::SimulationState* simulation = nullptr;
    // Solver settings, then the simulation settings.
    const xcore::Settings* settings = nullptr;
    // A fit is running or being cancelled.
    bool fitRunning = false;
    // The export comes from the automatic test harness.
    bool autotest = false;
    // The test configuration named on the command line; may be empty.
    std::string configName;
};

// Writes the report (fit-to-model 0: the analytic-fit report; `repo` marks an analytic
// fit of repository data). With Python plotting, and not for the automatic tests, the
// report goes into the text-and-configuration folder beside `path`. Returns the path
// written; empty when `path` is empty, there are no results, or the report could not be
// written (the export failure reporter is then told and no partial file is left).
// Tables people read give three significant digits, more where a value's standard error
// needs them, and name the references of a rate dependence; the blocks that programs
// read back carry every digit.
std::string exportFitResults(const FitExportInput& input, int fitToModel, int repo, const std::string& path,
                             const std::string& plotcfg);

// The fitter description block ("Config", "Fitter" and the Levmar lines).
std::string testConfigurationDescription(bool withConfiguration, const fitting::ConstraintUIData& constraints,
                                         const fitting::SolverSettings& solver,
                                         const kinetics::SimulationSettings& simulation,
                                         const std::string& configName);

}  // namespace mox
