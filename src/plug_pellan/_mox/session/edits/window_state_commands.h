#pragma once
// What the session keeps for the window and the program: view options, the
// mirrored program options, the queue of simulations held while the
// calculation is suspended, and the last fit's standard-error envelope.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, SetViewOptions& command);
void runCommand(ProjectSession& session, const SetProgramOptions& command);
void runCommand(ProjectSession& session, const UpdateStdErrBoundaryTraces& command);
void runCommand(ProjectSession& session, const SetCalculationSuspended& command);
void runCommand(ProjectSession& session, const QueueSuspendedExperiment& command);
void runCommand(ProjectSession& session, const ArmFirstSimulation& command);

}  // namespace mox::session
