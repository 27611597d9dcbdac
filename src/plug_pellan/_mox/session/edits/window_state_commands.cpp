/*
 * Writes window and program state into the session: view options, mirrored program options, the
 * suspended-simulation queue and the standard-error traces. Only a real change of the view options
 * is reported through noteCommandChanged; the other handlers store their value silently.
 */
#include "plug_pellan/_mox/session/edits/window_state_commands.h"

#include <utility>

#include "fitting/results/boundary_traces.h"
#include "plug_pellan/_mox/session/session_state.h"

namespace mox::session {

void runCommand(ProjectSession& session, SetViewOptions& command)
{
    xcore::ViewOptions& view = stateOf(session).viewOptions;
    // Resending the options already held returns here and doesn't count as a change.
    if (view == command.options) return;
    view = std::move(command.options);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const SetProgramOptions& command)
{
    ProgramOptions& options = stateOf(session).programOptions;
    options.findCyclesInReactions = command.findCyclesInReactions;
    options.lastMecLoaded = command.lastMecLoaded;
    options.modelPath = command.modelPath;
}

void runCommand(ProjectSession& session, const UpdateStdErrBoundaryTraces&)
{
    // Both the model and the last fit's results are dereferenced, so a fit result must exist
    // before this command is sent.
    stateOf(session).stdErrBoundaryTraces =
        fitting::computeBoundaryTraces(*session.model(), *session.lastFitResults());
}

void runCommand(ProjectSession& session, const SetCalculationSuspended& command)
{
    auto& state = stateOf(session);
    state.calculationSuspended = command.suspended != 0 ? 1 : 0;
    // Resuming empties the queue without simulating what it held.
    if (state.calculationSuspended == 0) state.suspendedExperiments.clear();
}

void runCommand(ProjectSession& session, const QueueSuspendedExperiment& command)
{
    stateOf(session).suspendedExperiments.insert(command.experiment);
}

void runCommand(ProjectSession& session, const ArmFirstSimulation&) { stateOf(session).firstSimulationArmed = 1; }

}  // namespace mox::session
