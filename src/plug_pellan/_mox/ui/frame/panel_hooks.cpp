#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

void createVaridomeUI() {}
void viewModelFSCreate() {}
void viewModelRemove() {}
void varidomeListCreate(int) {}
void varidomeListRemove() {}
void runAutotest() {}

std::string pythonVersions() { return {}; }
void pythonInitialize() {}
void pythonShutdown() {}
PythonState pythonDependencyState() { return PythonState::Unavailable; }
std::string pythonGetStatusText() { return "Python: not available"; }
