#pragma once
// The selected experiment's results taken out of the program: the simulation
// export (axis labels of its figures, the file choice, the remembered output
// folder) and the reagent endpoints (the table refreshed after every
// simulation and the endpoint file). Main thread only.

#include <string>

#include "oxulib/table/zhashtable.h"

class ZUI;

void handleMox_ExportSimPanel(ZHashTable* msg);
void handleMox_exportSimEPSAxis1Label(ZHashTable* msg);
void handleMox_exportSimEPSAxis2Label(ZHashTable* msg);
void handleMox_ExportSimChooseFile(ZHashTable* msg);
void handleMox_ExportSim(ZHashTable* msg);
void handleMox_EndpointPanel(ZHashTable* msg);
void handleMox_UpdateEndpoints(ZHashTable* msg);
void handleMox_ExportEndpointsAs(ZHashTable* msg);
void handleMox_ExportEndpoints(ZHashTable* msg);

// Fills the value cells of an endpoint table (name and value cells in
// turn) with the selected experiment's endpoints of the current simulation.
void updateEndpoints(ZUI* table);
// Writes the selected experiment's endpoint file; false, after the "Failed
// Export" box, when it could not be written.
bool exportReagentEndpoints(const std::string& path);

// The exports switch formatFloat to tab-ended numbers; this puts it back
// when the scope ends, however it ends.
class FloatTabsReset {
public:
    FloatTabsReset() = default;
    ~FloatTabsReset();
    FloatTabsReset(const FloatTabsReset&) = delete;
    FloatTabsReset& operator=(const FloatTabsReset&) = delete;
};
