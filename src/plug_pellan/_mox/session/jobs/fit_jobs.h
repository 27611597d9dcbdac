#pragma once
// Model fit jobs: start, apply by job id, cancel, accept, revert, discard,
// reset and complete, and the read accessors the plots and exports use.

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

StartModelFitResult runCommand(ProjectSession& session, StartModelFit& command);
ApplyOutcome runCommand(ProjectSession& session, ApplyFit& command);
void runCommand(ProjectSession& session, CancelFit& command);
void runCommand(ProjectSession& session, AcceptFit& command);
RevertParamsResult runCommand(ProjectSession& session, RevertParams& command);
DiscardFitResult runCommand(ProjectSession& session, DiscardFit& command);
ResetFitResult runCommand(ProjectSession& session, ResetFit& command);
CompleteFitResult runCommand(ProjectSession& session, CompleteFit& command);
ShowRepositoryItemResult runCommand(ProjectSession& session, ShowRepositoryItem& command);

}  // namespace mox::session

namespace mox {

// A model fit is configured and a fit job is busy.
bool isModelFitInProgress(const fitting::FitConfig& config, bool running);

// The fitted trace of a finished model fit for the experiment, keyed as the
// results key it (by experiment id); null while a model fit runs, for other fit
// kinds, for results never produced by a run, and for experiments not fitted.
const kinetics::Trace* getModelFitTrace(const fitting::FitConfig& config, bool running,
                                        const fitting::FitResults& results, int experiment);

}  // namespace mox
