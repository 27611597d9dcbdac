#pragma once
// The user's Varidome scatter plots: one panel of the plot grid per plot and
// the results list "varidomeList", where plots are selected, shown or hidden
// and deleted. Both are rebuilt from the document's plots after each change.
// Main thread only.

#include <string>

class ZHashTable;
class ZUI;
class ZUIList;
struct ListItem;

namespace fitting {
struct ScatterPlot;
}

// The plot's panel "Mox_VaridomePlotPanel_<id>" with its frame, title and 3D
// plot, unattached; a panel of that name left from before is replaced.
ZUI* createVaridomePlotUI(const fitting::ScatterPlot& plot);
// A 3D plot widget of the plot's three parameters; `name` may be empty. With
// the button it carries the maximise button.
ZUI* createZUIPlotForVaridome(const fitting::ScatterPlot& plot, const std::string& name, bool withButton);
// Axis ranges of the widget from the plot's point extents.
void setPlotDimsFromData(ZUI* widget, const fitting::ScatterPlot& plot);
// The panel's label shows the plot's name.
void updateVaridomeLegend(const fitting::ScatterPlot& plot);
// Highlights plot `id` (panel frames follow); with `selectInList` the list
// selects its row too. Nothing happens for an id the document lacks.
void setSelectedPlotData(int id, bool selectInList);
// The list's selected row and its plot id; false without a selection.
bool getVaridomeListSelection(ListItem*& item, int* id);
// One row and one panel per plot in the document's order; returns the count.
int addVaridomeDataToList(ZUIList* list, bool selectHighlighted);
// The list's row creator: check box, icon and texts of one plot.
ZUI* varidomeListZuiCreate(ZUIList* list, ListItem* item, ZUI* content);

// The GL callbacks of the plot widgets (by plot id).
void varidomeScatterPlotCallback(int id);
void varidomePlotTinyCallback(int id);

void handleMox_GenParamScatterPlot(ZHashTable* msg);
void handleMox_DelVaridomePlot(ZHashTable* msg);
void handleMox_VaridomePlotClicked(ZHashTable* msg);
void handleMox_VaridomePlotVisible(ZHashTable* msg);
void handlevaridomeListItemClick(ZHashTable* msg);
void handlevaridomeListUIUpdate(ZHashTable* msg);
// Builds the list and the plot panels, scrolled to `scrollY`, and tears them down.
void varidomeListCreate(int scrollY);
void varidomeListRemove();
