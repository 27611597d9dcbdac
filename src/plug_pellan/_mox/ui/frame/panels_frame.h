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
// Scrolls the panel column the least that shows the named widget (its top
// when it is taller than the window): a panel a button opened comes into
// view. Nothing when the widget is missing, hidden or already in view.
// Also the message "Mox_ZuiBringIntoView zui=<name>".
void zuiBringIntoView(const char* name);
// Sets the panel column's width for the window's width (narrower in a narrow
// window, so that the plug-in view beside it keeps room) and docks the
// plug-in view at its right; again whenever the window's width has changed,
// or `always` (the plug-in view given back to the column).
void placePanelColumn(bool always = false);
