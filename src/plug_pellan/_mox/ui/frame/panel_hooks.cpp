#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

void viewModelFSCreate() {}
void viewModelRemove() {}
void runAutotest() {}
