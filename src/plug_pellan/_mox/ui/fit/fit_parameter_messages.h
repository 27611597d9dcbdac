#pragma once
// What the widgets of the fit panel's parameter tables send: holding a
// constant fixed, bound edits, the boundary and fit-status switches, and the
// sub-panel toggles with their effect on the minimal interface.

#include "oxulib/table/zhashtable.h"

// "index" outside the observable constants is logged and ignored.
void handleMox_HoldOutputFactorFixedChanged(ZHashTable* msg);
void handleMox_ConstantBoundaryEdit(ZHashTable* msg);
void handleMox_ScaleOffsetBoundaryEdit(ZHashTable* msg);
void handleMox_fitConcentrationBoundaryPercent(ZHashTable* msg);
void handleMox_constantBoundariesDisplay(ZHashTable* msg);
void handleMox_ShowInitConcFitStatus(ZHashTable* msg);
// Shows or hides the panel; records the choice only when it changed.
void handleMox_ConstantSubpanelToggle(ZHashTable* msg);
void handleMox_AdjustMinimalUIForPanelToggle(ZHashTable* msg);
