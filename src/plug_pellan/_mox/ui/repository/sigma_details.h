#pragma once
// The sigma detail area "repoSigmaDetails" of the repository panel: the normalisations the
// selected trace or collection offers, choosing one, and storing the sigmas of an analytic fit of
// repository data. Main thread only.

class ZHashTable;

// Refreshes the area from the repository selection.
void updateRepoSigmaDetailUI();

void handleMox_FitNormalizeTypeForTrace(ZHashTable* msg);
void handleMox_AssignSigma(ZHashTable* msg);
