#pragma once
// The frame of the built views: tearing the model, experiment, data and
// Varidome-list views down and building them again from the open project,
// and copying the view state between the widgets and the session.

// Tears the built views down.
void clearModelUI();
// Builds them from the open project and synchronises the widgets.
void createModelUI();
// Writes the view state into the widgets.
void syncUIToModelState();
// Reads the section toggles and plot modes back into the view options.
void syncProjectOptionsToUIState();
// Scrolls the named widget to just below the project container panel; with
// `out`, only stores and returns the distance. 0 when there is no such widget.
int zuiControlPanelTop(const char* name, int* out = nullptr);
