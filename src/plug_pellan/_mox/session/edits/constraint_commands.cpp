#include "plug_pellan/_mox/session/edits/constraint_commands.h"

#include "fitting/constraints/path_constraints.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/operations/levmar_options.h"

namespace mox::session {
namespace {

void storeLevmarSwitches(ProjectSession& session, const fitting::SolverSettings& s)
{
    session.setLevmarConstraints(s.fitLevmarBox, s.fitLevmarLn, s.fitLevmarCycle, s.fitLevmarLinear);
}

}  // namespace

void runCommand(ProjectSession& session, const RebuildThermodynamicCycles& command)
{
    session.constraintUI.initCycles(*session.model());
    if (!command.applyToSettings) return;
    // Existing cycles are switched on only by a model edit; a plain refresh
    // keeps the user's choice.
    if (!session.constraintUI.cycles.empty() && !command.modelEdit) return;
    fitting::SolverSettings copy = session.settings.solver;
    xcore::operations::applyThermoCycleLoadConstraints(*session.model(), command.modelEdit, copy);
    storeLevmarSwitches(session, copy);
}

void runCommand(ProjectSession& session, const RebuildEqPaths& command)
{
    const std::string text = command.useText ? command.text : mox::pathConstraintsReactionText(*session.model());
    updatePathConstraints(session, text);
    if (!command.applyToSettings) return;
    fitting::SolverSettings copy = session.settings.solver;
    xcore::operations::applyEQPathLoadConstraints(*session.model(), copy);
    storeLevmarSwitches(session, copy);
}

void runCommand(ProjectSession& session, const UpdateConstraintProducts&)
{
    session.constraintUI.updateProducts(mox::getCurrentRateValues(*session.model()));
}

bool updatePathConstraints(ProjectSession& session, const std::string& text)
{
    fitting::PathConstraintResult prepared = fitting::preparePathConstraints(text, *session.model());
    const bool recognised = !prepared.paths.empty();
    // A text in which no path was recognised clears the stored one.
    session.model()->metadata.pathConstraintsReactionText = recognised ? prepared.text : std::string();
    session.constraintUI.paths = std::move(prepared.paths);
    session.constraintUI.pathProducts = std::move(prepared.products);
    session.noteCommandChanged();
    return recognised;
}

void savePathConstraintProduct(ProjectSession& session, int index)
{
    const auto& paths = session.constraintUI.paths;
    if (index < 0 || index >= static_cast<int>(paths.size())) return;
    const fitting::ReactionCycle& path = paths[static_cast<std::size_t>(index)];
    session.model()->metadata.eqPaths[path.description] = path.product;
    ++session.modelRevision;
}

}  // namespace mox::session
