/*
 * Rebuilds the cycles, paths and path products in the session's constraintUI from the open model
 * and, when a command asks for it, lets the solver settings follow. The operations edit a copy of
 * the solver settings, and storeLevmarSwitches then hands the result back through the session.
 * Path text takes one route, updatePathConstraints, which replaces the stored text, the paths and
 * their products together, so an index in SavePathConstraintProduct refers to the list left by the
 * latest parse.
 */
#include "plug_pellan/_mox/session/edits/constraint_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include "fitting/constraints/path_constraints.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/operations/levmar_options.h"

namespace mox::session {
namespace {

// Only these four switches reach the session; any other field changed in the edited copy is
// dropped with it.
void storeLevmarSwitches(ProjectSession& session, const fitting::SolverSettings& s)
{
    session.setLevmarConstraints(s.fitLevmarBox, s.fitLevmarLn, s.fitLevmarCycle, s.fitLevmarLinear);
}

}  // namespace

void runCommand(ProjectSession& session, const RebuildThermodynamicCycles& command)
{
    stateOf(session).constraintUI.initCycles(*editModel(session));
    if (!command.applyToSettings) return;
    // Existing cycles are switched on only by a model edit; a plain refresh
    // keeps the user's choice.
    if (!stateOf(session).constraintUI.cycles.empty() && !command.modelEdit) return;
    fitting::SolverSettings copy = stateOf(session).settings.solver;
    xcore::operations::applyThermoCycleLoadConstraints(*editModel(session), command.modelEdit, copy);
    storeLevmarSwitches(session, copy);
}

void runCommand(ProjectSession& session, const RebuildEqPaths& command)
{
    // The command's text counts only with useText, so an empty text can be given on purpose;
    // otherwise the text comes from the model.
    const std::string text = command.useText ? command.text : mox::pathConstraintsReactionText(*editModel(session));
    updatePathConstraints(session, text);
    if (!command.applyToSettings) return;
    fitting::SolverSettings copy = stateOf(session).settings.solver;
    xcore::operations::applyEQPathLoadConstraints(*editModel(session), copy);
    storeLevmarSwitches(session, copy);
}

void runCommand(ProjectSession& session, const UpdateConstraintProducts&)
{
    stateOf(session).constraintUI.updateProducts(mox::getCurrentRateValues(*editModel(session)));
}

bool updatePathConstraints(ProjectSession& session, const std::string& text)
{
    fitting::PathConstraintResult prepared = fitting::preparePathConstraints(text, *editModel(session));
    // Taken before the paths are moved out below, after which the vector no longer tells whether
    // any were found.
    const bool recognised = !prepared.paths.empty();
    // A text in which no path was recognised clears the stored one.
    editModel(session)->metadata.pathConstraintsReactionText = recognised ? prepared.text : std::string();
    stateOf(session).constraintUI.paths = std::move(prepared.paths);
    stateOf(session).constraintUI.pathProducts = std::move(prepared.products);
    session.noteCommandChanged();
    return recognised;
}

void runCommand(ProjectSession& session, const SavePathConstraintProduct& command)
{
    const int index = command.index;
    const auto& paths = stateOf(session).constraintUI.paths;
    if (index < 0 || index >= static_cast<int>(paths.size())) return;
    const fitting::ReactionCycle& path = paths[static_cast<std::size_t>(index)];
    // Keyed by description, not by index, so the saved product does not depend on the path's place
    // in the list.
    editModel(session)->metadata.eqPaths[path.description] = path.product;
    session.noteCommandChanged();
}

}  // namespace mox::session
