#pragma once
// A finished model or analytic fit taken back from its worker: the result
// adopted by job id, the buttons restored, spectral results completed.

#include "fitting/completion/spectral_completion.h"
#include "plug_pellan/_mox/session/commands.h"

class ZHashTable;

namespace mox::session {
struct CompleteFitResult;
}

void handleMox_DataFitComplete(ZHashTable* msg);
// Completes a finished fit into the document (spectral result collections,
// overlays) and shows the outcome.
void applyFitCompletionState(int valid, int repo);
// The names, time stamps and display styles of the result collections a spectral fit completion makes:
// the styles of the current reconstruction, when there is one.
fitting::SpectralCompletionLabels spectralCompletionLabels();
void updateSpectralFitResults(const mox::session::CompleteFitResult& result);
// The repository item selected in "dataList": its collection (the selected
// collection, or the one holding the selected trace) and trace; -1 for none.
mox::session::ShowRepositoryItem selectedRepositoryItem();
