#pragma once
// One table per kind of trace for the selected experiment and its series: measured
// data, simulation, residuals, Varidome boundary traces, SVD overlay and the analytic
// fit. All choose their columns the same way (exportTraces) and differ only in the
// trace getter. Each returns the number of value columns written; 0 means nothing was
// written and the caller drops the file. `indices`, when given, receives the column
// indices text of the table.

#include <cstdio>
#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/results/boundary_traces.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"
#include "plug_pellan/_mox/io/export_table.h"

namespace mox {

int exportTraces(const kinetics::System& model, std::FILE* file, int experiment,
                 const export_internal::TraceGetter& getTrace, const export_internal::ExportConfig& config,
                 bool sigmaLine, std::string* indices = nullptr);

// Plot-configuration lines naming the observables of the tables as the user typed
// them: "observable_name <experiment number> S<observable number> <expression>", one
// per plotted observable of the exported experiments, numbered as the tables'
// experiment line and default labels are (the tables keep "S<n>").
std::string observableNamePlotOptions(const kinetics::System& model, int experiment);

int exportMeasuredData(const kinetics::System& model, std::FILE* file, int experiment,
                       const export_internal::ExportConfig& config, bool sigmaLine, std::string* indices = nullptr);

int exportResiduals(const kinetics::System& model, const kinetics::SimulationState& simulation,
                    export_internal::ExportTraceCache& cache, std::FILE* file, int experiment,
                    const export_internal::ExportConfig& config, bool normalized, bool sigmaLine,
                    std::string* indices = nullptr);

// Resampled to `resamplePoints` (log-spaced with `logTimeSpacing`) when `resample` is set.
int exportSimulation(const kinetics::System& model, const kinetics::SimulationState& simulation,
                     export_internal::ExportTraceCache& cache, std::FILE* file, int experiment,
                     const export_internal::ExportConfig& config, bool sigmaLine, std::string* indices = nullptr);

int exportVaridomeBounds(const kinetics::System& model, const fitting::BoundaryTraceResult& result, std::FILE* file,
                         int experiment, const export_internal::ExportConfig& config, bool sigmaLine,
                         std::string* indices = nullptr);

int exportSVDOverlay(const kinetics::System& model, const kinetics::TraceRepository& repository,
                     export_internal::ExportTraceCache& cache, std::FILE* file, int experiment,
                     const export_internal::ExportConfig& config, bool sigmaLine, std::string* indices = nullptr);

int exportAnalyticFitData(const kinetics::System& model, const fitting::FitResults& results, std::FILE* file,
                          int experiment, const export_internal::ExportConfig& config, bool sigmaLine);

// Takes an experiment id, not an index; nothing is written while a fit runs.
int exportAnalyticFit(const kinetics::System& model, const fitting::FitConfig& fitConfig,
                      const fitting::FitRunState& runState, bool fitRunning, const fitting::FitResults& results,
                      std::FILE* file, int experimentId, const export_internal::ExportConfig& config, bool sigmaLine,
                      std::string* indices = nullptr);

}  // namespace mox
