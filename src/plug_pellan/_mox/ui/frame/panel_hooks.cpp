#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

void createVaridomeUI() {}
void viewModelFSCreate() {}
void viewModelRemove() {}
void varidomeListCreate(int) {}
void varidomeListRemove() {}
void runAutotest() {}
