#pragma once
// Varidome job commands: start, progress, end, cancel and clear of a run, user
// bounds, copying a grid fit into the model, boundary traces, scatter plots.

#include <functional>
#include <thread>

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

StartVaridomeResult runCommand(ProjectSession& session, StartVaridome& command);
ApplyOutcome runCommand(ProjectSession& session, ApplyVaridome& command);
VaridomeProgressApplied runCommand(ProjectSession& session, ApplyVaridomeProgress& command);
void runCommand(ProjectSession& session, CancelVaridome& command);
void runCommand(ProjectSession& session, ClearVaridome& command);
void runCommand(ProjectSession& session, SetVaridomeUserBounds& command);
void runCommand(ProjectSession& session, CopyGridFitToModel& command);
void runCommand(ProjectSession& session, UpdateVaridomeBoundaryTraces& command);
AddScatterPlotResult runCommand(ProjectSession& session, AddScatterPlot& command);
void runCommand(ProjectSession& session, SetScatterPlotVisible& command);
void runCommand(ProjectSession& session, SetScatterPlotHighlighted& command);
void runCommand(ProjectSession& session, RemoveScatterPlot& command);
void runCommand(ProjectSession& session, PrepareVaridomeConfig& command);

// Starts the Varidome worker thread; replaceable so tests can make the start fail.
using VaridomeThreadLauncher = std::function<std::thread(std::function<void()>)>;
// An empty launcher restores the default (a plain std::thread).
void setVaridomeThreadLauncher(VaridomeThreadLauncher launcher);

}  // namespace mox::session
