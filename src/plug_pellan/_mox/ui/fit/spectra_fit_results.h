#pragma once
// The spectra-fit result collections that model fits (selfModel 0) and self-modelling leave
// in the repository, as the fit panel inspects and restores them. Main thread only.

#include <cstdint>

// Whether a reconstructed spectra-fit collection of that selfModel value exists; when one
// does, its residual switch (0 or 1), 3-D view mode and log-Z flag. The outputs are left
// alone otherwise.
bool spectraFitResultsDisplayStyles(int selfModel, int& displayResidual, int& viewMode, int& logZ);
// Brings back the archived spectra-fit collections of the model fit with that time stamp;
// nothing when it is the stamp of the current ones.
void revertSpectraFitResultsToRepo(std::uint32_t fitUtc);
// The time stamp of the current spectra-fit collections of model fits; 0 when there are none.
std::uint32_t getSpectraFitUTCFromRepo();

// Destroys the plot panel of a collection when there is one.
void destroyDataPlotPanel(int collectionId);
// After records left the repository: the list is rebuilt at once, so that no check box
// stays bound to a removed record, and the plots rescale.
void rebuildDataListAfterRemoval();
