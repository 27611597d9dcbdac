#pragma once
// The thermodynamic cycles and equilibrium paths of the fit panel: rebuilding
// them from the model, their lists with the current products, and the
// editable target product of each path.

class ZHashTable;

void handleMox_UpdateThermodynamicCyclesForSystem(ZHashTable* msg);
void handleMox_UpdateThermodynamicEqProduct(ZHashTable* msg);
void handleMox_UpdateEQPathsForSystem(ZHashTable* msg);
void handleMox_UpdatePathsEqProduct(ZHashTable* msg);
void handleMox_EqProductConstraintEdit(ZHashTable* msg);
void handleMox_PathConstraintReactionsUpdate(ZHashTable* msg);
void handleMox_ClearPathConstraintReactions(ZHashTable* msg);

// Empties the cycle and path lists. The path editors point into the
// session's paths, so they must go before the paths are rebuilt.
void clearConstraintPanels();
