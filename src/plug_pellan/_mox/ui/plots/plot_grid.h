#pragma once
// The plot area: which experiment, data and Varidome plot panels are visible,
// where each visible one sits in a near-square grid, the maximised plot and the
// plot-single switches (kept in the project's view options, so a reopened project
// looks the same), and the frame colour of the selected experiment's panel.
// Panels are found by name; one that does not exist is skipped. Main thread only.

#include <string>

class ZHashTable;
class ZUI;

// Plot types of a maximised plot, as the "plotType" message key numbers them.
enum PlotType : int {
    kPlotNone = -1,
    kPlotExperiment = 0,
    kPlotData = 1,
    kPlotVaridome = 2,
    kPlotModelGraph = 3,
};

// The outer panel of a grid plot panel (grey, placed by the grid) and its first
// child, the frame the grid recolours on selection; the caller fills the frame.
struct PlotPanelFrame {
    ZUI* outer = nullptr;
    ZUI* frame = nullptr;
};
PlotPanelFrame createPlotPanelFrame(const std::string& name, bool highlighted);

// Recomputes which plot panels are visible, places the visible ones in the grid
// and requests a layout pass. Call after any change of panels, toggles, the
// selected experiment or the maximised plot.
void plotsLayout();
// Sets the maximise buttons' arrows for the maximised plot (type, id); (-1, -1)
// resets them all to ">".
void updateMinMaxButtons(int type, int id);
// Each sets "hidden" on its family's panels and returns the number left visible.
int experimentPlotsUpdateVisibility();
int dataPlotsUpdateVisibility();
int varidomePlotsUpdateVisibility();
// Recolours the plot frames after a selection change.
void experimentPlotsUpdateFrameColor();

// The data repository list tells the grid its selected collection id (-1 for none)
// through this reader; until one is installed no collection counts as selected.
void setRepoSelectionReader(int (*selectedCollection)());

void handleMox_PlotsLayout(ZHashTable* msg);
void handleMox_PlotSingle(ZHashTable* msg);
void handleMox_MaximizePlot(ZHashTable* msg);
