#pragma once
// The plot panels of the data repository in the plot grid: one framed panel
// per trace collection with its three text lines and a 2D or 3D plot with its
// buttons, the list's thumbnail plots, and the messages of those panels and
// buttons (selection, the fit-time window set by shift-clicks, log axes,
// singular-value scaling, residuals, the 3D view mode and the animation).
// Widgets are named by collection id; a number in a message never stands for
// a widget's address unless it equals a live widget's. Main thread only.

#include <string>

class ZHashTable;
class ZUI;

// 3D view modes by number.
inline constexpr const char* kViewModeNames[3] = {"Ortho", "Time", "Wave"};
// The name of a mode; a number outside 0..2 reads as 0.
const char* viewModeName(long long mode);

// The unattached panel "Mox_DataPlotPanel{id}" with the plot "Mox_DataPlot{id}";
// null when the id names no trace collection.
ZUI* createDataPlotUI(int collectionId);
// An unattached 2D plot, or 3D plot for "dimensions" 3, of a trace or spectral
// collection, its ranges set; null when the id names neither. An empty name
// lets the toolkit name it.
ZUI* createZUIPlotForCollection(int collectionId, const std::string& name, int interactive, int vsWavelength,
                                int withButtons);
// An unattached 2D plot of one repository trace or spectral matrix; null when it names neither.
ZUI* createZUIPlotForTrace(int itemId, const std::string& name, int pannable);

// True when any trace collection in display order, archived ones left out, animates.
bool updateAnimationState();
// Selects the experiment's tab as a click does and brings the experiment editor up
// when the data panel is already on top; nothing for an id naming no experiment.
void selectExpPlotAndAssociated(int experimentId);
// Copies a series master's fit-time window to its members.
void syncFitTimeToSeries(int experiment);

void handleMox_Plot3DViewMode(ZHashTable* msg);
void handleMox_PlotSVScaleMode(ZHashTable* msg);
void handleMox_PlotSpectraResidual(ZHashTable* msg);
void handleMox_PlotDataLog(ZHashTable* msg);
void handleMox_DataPlotPanelClicked(ZHashTable* msg);
void handleMox_DataPlotClicked(ZHashTable* msg);
void handleMox_SpectraAnimate(ZHashTable* msg);
