#pragma once
// The fit panel's switches that shape the next model fit: data normalisation,
// the spectra fit switches, the fitter and its four constraint switches, and
// the sums of squares refreshed after a weighting change.

class ZHashTable;

void handleMox_FitNormalize(ZHashTable* msg);
void handleMox_FitSpectraComponentsPerExperiment(ZHashTable* msg);
void handleMox_FitSpectraAllowNegativeAbsorbance(ZHashTable* msg);
void handleMox_FitSpectraTotal3D(ZHashTable* msg);
// Ignored in automatic-test mode.
void handleMox_FitUseLevmar(ZHashTable* msg);
// Ignored in automatic-test mode, and (traced) for a "which" outside 0 to 3.
void handleMox_FitLevmarOption(ZHashTable* msg);
void handleMox_UpdateChi2Computation(ZHashTable* msg);
// Recomputes the experiments' chi2 and their legends: from the current
// simulation, or, with fromShownFit, from the finished fit's simulation for
// the experiments it covered (while it waits to be accepted).
void refreshExperimentChi2(bool fromShownFit);
