#pragma once
// Builders and refreshers of the panels that the frame calls at fixed points
// (start-up, New, Open, the simulation cycle). Each panel family moves its
// own out of here when it is built; until then they do nothing.

#include <string>
#include <vector>

class ZUI;

// Experiments panel.
void viewExperimentsCreate();
void viewExperimentsRemove();
// Reagent table of one mixing step into `parent`, its concentration editors
// appended to `editors`; 1 when a shown hold-fixed toggle has its reagent fitted.
int mixstepConcentrationsPanelPopulate(ZUI* parent, int experiment, int mixstep, std::vector<ZUI*>& editors,
                                       int holdFixedColumn);
// Experiment plots.
void updateExperimentLegend(int experiment, int flag);
void updateAutoScaleValues(int experiment, bool x, bool y, bool keepUser);
void clearExperimentPlotOverlays();
void plotsLayout();
// Reaction-network view.
void viewModelFSCreate();
void viewModelRemove();
// Data repository list.
void viewDataCreate(int flag);
void viewDataRemove();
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
