#pragma once
// Analytic fit jobs (sharing the fit job slot with model fits), the analytic
// parameter tables and evaluated curves.

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "kinetics/data/trace.h"
#include "plug_pellan/_mox/model/analytic_fit_values.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, StartAnalyticFit& command);
void runCommand(ProjectSession& session, SetAnalyticParamConstraint& command);
void runCommand(ProjectSession& session, StoreAnalyticEvaluation& command);
void runCommand(ProjectSession& session, const InitAnalyticParams& command);

}  // namespace mox::session
