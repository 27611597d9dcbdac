/*
 * Runs the composite spectra command on the session's model, repository and simulation state, and
 * notes a change only when data was stored.
 */
#include "plug_pellan/_mox/session/edits/composite_spectra.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <utility>

#include "plug_pellan/_mox/session/edits/composite_generator.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"

namespace mox::session {

void runCommand(ProjectSession& session, GenerateCompositeSpectra& command)
{
    // The generator indexes the experiments unchecked, so a bad index ends here with nothing
    // changed.
    if (command.experiment < 0 || command.experiment >= static_cast<int>(editModel(session)->experiments.size())) return;
    session.ensureSimulationShape();
    // Captures the session by reference, which holds because the generator calls it before
    // returning. An id that is not filled in stays -1.
    const SpectraDecomposer decompose = [&session](int matrixId, double cutoff, int sourceCollectionId) {
        int amplitudes = -1;
        int basis = -1;
        decompSpectraToRepoFromMatrix(session, matrixId, amplitudes, basis, cutoff, sourceCollectionId);
        return std::pair<int, int>{amplitudes, basis};
    };
    const CompositeSpectraResult result = generateAndStoreCompositeSpectra(
        *editModel(session), *editRepository(session), stateOf(session).simulationState, command.experiment, command.startTime,
        command.endTime, command.timeCount, command.noiseSigma, command.subtractReference, command.referenceIsLast,
        command.gaussFolder.c_str(), command.svdCutoff, compositeSpectraRng(), decompose);
    // This note is what makes apply() move the revisions.
    if (result.generated) session.noteCommandChanged();
}

}  // namespace mox::session
