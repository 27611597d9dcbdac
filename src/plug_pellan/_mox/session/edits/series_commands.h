/*
 * Declares one runCommand overload per command, so the command's type picks the handler at compile
 * time. Handlers get the session to edit and the command by non-const reference, so they may move
 * data out of it; a caller should not rely on the command's contents afterwards.
 */
#pragma once
// Commands that change the structure of experiments: mixing steps and their
// domain, series and equilibrium experiments, series-wide parameter values,
// series scale and offset constants, and the scale and shift of data references.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, AddMixingStep& command);
void runCommand(ProjectSession& session, DeleteMixingStep& command);
// Not in the editsWhatJobsCompute set, unlike the other commands declared here, so it stays open
// while a fit or Varidome runs. A new command that changes what is simulated or fitted has to be
// added to that set as well.
void runCommand(ProjectSession& session, SelectMixingStep& command);
void runCommand(ProjectSession& session, SetMixstepDomain& command);
void runCommand(ProjectSession& session, SetMixstepDuration& command);
void runCommand(ProjectSession& session, SetMixstepDilution& command);
void runCommand(ProjectSession& session, SetSeriesInitialConditionValues& command);
void runCommand(ProjectSession& session, SetSeriesExperimentParameterValues& command);
void runCommand(ProjectSession& session, SetSeriesInitialConditionFit& command);
void runCommand(ProjectSession& session, CreateSeries& command);
void runCommand(ProjectSession& session, DestroySeries& command);
void runCommand(ProjectSession& session, AddSeriesExperiments& command);
void runCommand(ProjectSession& session, DeleteSeriesExperiments& command);
// The scale and offset edits hand a SeriesEditResult back to the caller; the other overloads
// return nothing.
SeriesEditResult runCommand(ProjectSession& session, SetSeriesScaling& command);
SeriesEditResult runCommand(ProjectSession& session, SetSeriesOffset& command);
void runCommand(ProjectSession& session, SetSeriesPurgeFixed& command);
void runCommand(ProjectSession& session, SyncSeriesFitTime& command);
void runCommand(ProjectSession& session, CreateEquilibrium& command);
void runCommand(ProjectSession& session, SetEquilibriumParameters& command);
void runCommand(ProjectSession& session, ClearEquilibrium& command);
void runCommand(ProjectSession& session, ScaleMixstepDataRefs& command);
void runCommand(ProjectSession& session, TranslateMixstepDataRefs& command);
void runCommand(ProjectSession& session, UnscaleMixstepDataRefs& command);
void runCommand(ProjectSession& session, UntranslateMixstepDataRefs& command);

}  // namespace mox::session
