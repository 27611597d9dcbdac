#pragma once
// Display options of the Varidome views and the handlers that react to edits
// of the Varidome settings: solid panels, grey scale, boundary features in the
// 3D surfaces, the nonlinear chi2 map, stepping through the parameter pairs of
// the 2D view, the scatter-plot panel, cycle detection on load, and the
// switches that go to the session. Main thread.

struct ZHashTable;

// "val=0|1": the views' panels opaque black, else at the opacity setting.
void handleMox_VaridomeSolid(ZHashTable* msg);
// "val=0|1": grey chi2 ramps from the next frame.
void handleMox_VaridomeGrayscale(ZHashTable* msg);
// "val=0|1": boundary trials merged into the height fields (rebuilt unless a run goes on).
void handleMox_VaridomeInsertBoundaryFeatures(ZHashTable* msg);
// "val=N": the session's nonlinear chi2 colour map (clamped there).
void handleMox_VaridomeNonlinearChi2Map(ZHashTable* msg);
// The previous pair in the 2D view, wrapping to the last; only while the views show.
void handleMox_viewPrevVaridome(ZHashTable* msg);
// "[index=I]": that pair, else the next one, wrapping to the first; only while the views show.
void handleMox_viewNextVaridome(ZHashTable* msg);
// Shows or hides "genParamScatterPanel".
void handleMox_GenParamScatterPanel(ZHashTable* msg);
// "val=0|1": cycle detection on load; switching it on offers to reload the project.
void handleMox_findCyclesInReactions(ZHashTable* msg);
// The reload was declined: the option goes off again.
void handleMox_findCyclesInReactionsCancel(ZHashTable* msg);
// "[changed=0|1]": a search setting was edited; the results become stale unless "changed" is 0.
void handleMox_SSEThreshold(ZHashTable* msg);
void handleMox_Gridsteps(ZHashTable* msg);
void handleMox_VaridomeParamMult(ZHashTable* msg);
// "val=0|1": non-rate parameters in the next run; ignored while a run goes on.
void handleMox_varidomeNonRateParams(ZHashTable* msg);
// "val=0|1": the stored user bounds switched on or off (the session refuses it during a run).
void handleMox_varidomeUserBounds(ZHashTable* msg);
