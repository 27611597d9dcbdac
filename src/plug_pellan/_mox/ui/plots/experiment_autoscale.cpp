#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"

void updateAutoScaleValues(int, bool, bool, bool) {}
void handleMox_CombinedPlotsRefresh(ZHashTable*) {}
void handleMox_ResidualPlotUpdate(ZHashTable*) {}
