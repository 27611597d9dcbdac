#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

void viewExperimentsCreate() {}
void viewExperimentsRemove() {}
int mixstepConcentrationsPanelPopulate(ZUI*, int, int, std::vector<ZUI*>&, int) { return 0; }
void updateExperimentLegend(int, int) {}
void updateAutoScaleValues(int, bool, bool, bool) {}
void clearExperimentPlotOverlays() {}
void plotsLayout() {}
void viewModelFSCreate() {}
void viewModelRemove() {}
void viewDataCreate(int) {}
void viewDataRemove() {}
void varidomeListCreate(int) {}
void varidomeListRemove() {}
void runAutotest() {}

void pythonInitialize() {}
void pythonShutdown() {}
PythonState pythonDependencyState() { return PythonState::Unavailable; }
std::string pythonGetStatusText() { return "Python: not available"; }
