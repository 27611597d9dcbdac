#pragma once
// The model panel's switches: the network view and what it shows, the
// repeated units of a macro-built mechanism, continuous simulation while a
// value is dragged, and the program-wide display optimisation, which stays
// only once the user confirms that the window still looks right.

class ZHashTable;

void handleMox_VisualizeModel(ZHashTable* msg);
void handleMox_ModelFitIcons(ZHashTable* msg);
void handleMox_ModelReactionNumbers(ZHashTable* msg);
void handleMox_RepeatReactionUI(ZHashTable* msg);
void handleMox_RealtimeSimulation(ZHashTable* msg);
void handleMox_DisplayOptimize(ZHashTable* msg);
void handleMox_DisplayOptimizeVerified(ZHashTable* msg);
