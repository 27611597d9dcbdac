#include "plug_pellan/_mox/ui/experiments/experiment_sub_panels.h"

void experimentSubPanelsCreate(ZUI*, int) {}
