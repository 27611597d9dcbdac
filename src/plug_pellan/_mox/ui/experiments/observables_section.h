#pragma once
// The observables of one experiment panel: a plot check, an options button and
// an expression editor per observable, then the model's observable constants.

class ZUI;

void observablesSectionCreate(ZUI* experimentPanel, int experiment);
