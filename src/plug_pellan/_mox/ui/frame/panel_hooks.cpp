#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

void updateExperimentLegend(int, int) {}
void updateAutoScaleValues(int, bool, bool, bool) {}
void clearExperimentPlotOverlays() {}
ZUI* createExperimentPlotUI(int, int) { return nullptr; }
void experimentSubPanelsCreate(ZUI*, int) {}
void createVaridomeUI() {}
void viewModelFSCreate() {}
void viewModelRemove() {}
void viewDataCreate(int) {}
void viewDataRemove() {}
void updateDataRepositoryItemText() {}
void varidomeListCreate(int) {}
void varidomeListRemove() {}
void runAutotest() {}

void pythonInitialize() {}
void pythonShutdown() {}
PythonState pythonDependencyState() { return PythonState::Unavailable; }
std::string pythonGetStatusText() { return "Python: not available"; }
