#pragma once
// Measured data handed to an experiment: a row of the data list dragged onto an observable
// (or named by repository id) becomes the observable's measured trace, one trace per member
// of a series, the observed spectra, or the amplitude vectors of a decomposition. Every
// assignment is checked before anything changes; a refused one leaves the model as it was.
// Main thread only.

class ZHashTable;

// One trace of the collection per series member, resizing the series to the trace count.
// True when the references were set; false when refused (a box or a trace says why).
bool assignDataToExperimentObservableSeries(int collectionId, int experiment, int observable, double timeOrigin);
// Amplitude vectors of a decomposition; only an experiment outside a series takes them.
bool assignSVDDataToExperimentObservables(int collectionId, int experiment);
// The collection's spectra become the observed spectra of the plain observables, in order.
bool assignSpectralDataToExperimentObservables(int collectionId, int experiment);
// Marks the experiment as having observed spectra and rebuilds its decomposition terms.
void postAssignSpectra(int experiment);
void updateSystemParameterizationForSVDAndSpectra(int collectionId, int experiment);
// The amplitude collection the experiment's decomposition observables came from; -1 when none.
int experimentAmplitudesCollection(int experiment);

void handleMox_RepoDataDragInitHandler(ZHashTable* msg);
void handleMox_RepoDataDragEndHandler(ZHashTable* msg);
void handleMox_RepoDataDragAcceptHandler(ZHashTable* msg);
void handleMox_AssignData(ZHashTable* msg);
void handleMox_AssignConcFromData(ZHashTable* msg);
void handleMox_ClearDataPreview(ZHashTable* msg);
