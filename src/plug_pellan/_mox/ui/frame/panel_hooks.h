#pragma once
// Builders and refreshers of the panels that the frame calls at fixed points
// (start-up, New, Open, the simulation cycle). Each panel family moves its
// own out of here when it is built; until then they do nothing.

#include <string>
#include <vector>

class ZUI;

// Experiment plots.
void updateExperimentLegend(int experiment, int flag);
void updateAutoScaleValues(int experiment, bool x, bool y, bool keepUser);
void clearExperimentPlotOverlays();
// The plot panel of one experiment in the plot grid, with the maximise button
// when asked; null until the plot panels are built.
ZUI* createExperimentPlotUI(int experiment, int maximizeButton);
// The export, data-generation and endpoint sub-panels of one experiment panel.
void experimentSubPanelsCreate(ZUI* experimentPanel, int experiment);
// The Varidome views, made whenever the experiments panel is built.
void createVaridomeUI();
// Reaction-network view.
void viewModelFSCreate();
void viewModelRemove();
// Data repository list.
void viewDataCreate(int flag);
void viewDataRemove();
// Refreshes the list's description texts, which name the experiments using a collection.
void updateDataRepositoryItemText();
// Varidome list.
void varidomeListCreate(int flag);
void varidomeListRemove();
// Automatic test harness (-t).
void runAutotest();

// Python bridge: the background check for an interpreter and its state.
enum class PythonState { Checking, Ready, Unavailable };
void pythonInitialize();
void pythonShutdown();
PythonState pythonDependencyState();
std::string pythonGetStatusText();
