#pragma once
// The observables of one experiment panel: a plot check, an options button and
// an expression editor per observable, then the model's observable constants.

class ZUI;

void observablesSectionCreate(ZUI* experimentPanel, int experiment);

// The options button of an observable: "aFit" opens its options, "Back" (the
// button selected) closes them, by a click as by its "sendMsg".
void setObservableOptionsButton(ZUI* button, int observable, bool open);
