#pragma once
// SVD decompositions in the repository and their assignment to experiments:
// storing a decomposition as two collections that point at each other, making
// an experiment fit its amplitude vectors, and known spectra of observables.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

// Stores the amplitude traces, the basis spectra, their two collections and the
// decomposition record; (-1, -1) and nothing stored for fewer than one component.
// Moves no session counter.
StoreSvdDecompositionResult storeSvdDecomposition(kinetics::TraceRepository& repository,
                                                  const StoreSvdDecomposition& command);

StoreSvdDecompositionResult runCommand(ProjectSession& session, StoreSvdDecomposition& command);
void runCommand(ProjectSession& session, AssignSvdToExperiment& command);
void runCommand(ProjectSession& session, SetObservableSpectraId& command);
// Nothing for an index outside the model or an id that names no spectral matrix.
void runCommand(ProjectSession& session, SetExperimentSpectralData& command);

}  // namespace mox::session
