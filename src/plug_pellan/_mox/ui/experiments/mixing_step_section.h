#pragma once
// The mixing-step section of one experiment panel: the step buttons, one tab
// per mixing step with its reagent table and conditions, and the titration
// options of an equilibrium experiment.

class ZUI;

void mixingStepSectionCreate(ZUI* experimentPanel, int experiment);
