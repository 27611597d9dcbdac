#pragma once
// Synthetic spectral data of one experiment from the session's simulation.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

// An experiment index outside the model does nothing.
void runCommand(ProjectSession& session, GenerateCompositeSpectra& command);

}  // namespace mox::session
