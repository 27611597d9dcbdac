#include "plug_pellan/_mox/ui/experiments/observables_section.h"

void observablesSectionCreate(ZUI*, int) {}
