#pragma once
// Thermodynamic cycles and user paths of the open model, kept in the session's
// constraintUI for the constraint panels and the start of a model fit, and the
// solver switches that follow what the model contains.

#include <string>

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

void runCommand(ProjectSession& session, const RebuildThermodynamicCycles& command);
void runCommand(ProjectSession& session, const RebuildEqPaths& command);
void runCommand(ProjectSession& session, const UpdateConstraintProducts& command);

// Parses the path text against the model, stores the accepted text (empty when
// no path was recognised) and the paths; true when a path was recognised.
bool updatePathConstraints(ProjectSession& session, const std::string& text);

// An index out of range does nothing.
void runCommand(ProjectSession& session, const SavePathConstraintProduct& command);

}  // namespace mox::session
