#pragma once
// Between the mixing steps and the observables of an experiment panel: the
// toggles "Export Sim", "Gen/Clear Data" and "Endpoints" and the three framed
// sub-panels they open (all built hidden). Main thread only.

class ZUI;

void experimentSubPanelsCreate(ZUI* experimentPanel, int experiment);
