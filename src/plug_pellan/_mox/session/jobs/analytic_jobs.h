#pragma once
// Analytic fit jobs (sharing the fit job slot with model fits), the analytic
// parameter tables and evaluated curves, and the read accessors of the plots.

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "kinetics/data/trace.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, StartAnalyticFit& command);
void runCommand(ProjectSession& session, SetAnalyticParamConstraint& command);
void runCommand(ProjectSession& session, StoreAnalyticEvaluation& command);

}  // namespace mox::session

namespace mox {

// Analytic results may be shown: no fit runs, a fit was started and the
// configured function is analytic (1 to 17).
bool hasAnalyticFitResults(const fitting::FitConfig& config, const fitting::FitRunState& run, bool running,
                           const fitting::FitResults& results);

// The fitted curve of the data set, keyed as the results key it; null when no
// analytic results may be shown or the data set was not fitted.
const kinetics::Trace* getAnalyticFitTrace(const fitting::FitConfig& config, const fitting::FitRunState& run,
                                           bool running, const fitting::FitResults& results, int index);

}  // namespace mox
