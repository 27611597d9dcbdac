#pragma once
// The fit results panel: the statistics and fitted-parameter tables of the
// last model fit, its title and status line, and "Mox_UpdateFitResults".

#include "oxulib/table/zhashtable.h"

class ZUI;

// The outer panel of one results view, not yet attached: the statistics table
// "{prefix}FitResults{index}Table", the parameter header and the empty
// parameter table "lmParamTable{index}{prefix}" ('m' is the model fit).
ZUI* createResultsPanel(char prefix, int index);
// Rebuilds the model-fit results in "fitResultsContainer_model" from the
// document's last fit, and shows them.
void updateModelFitResults();

void handleMox_UpdateFitResults(ZHashTable* msg);
