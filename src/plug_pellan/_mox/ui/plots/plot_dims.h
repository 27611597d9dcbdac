#pragma once
// Axis ranges written into a plot widget: from a collection of the repository
// (kept in the collection, so the project reopens with them) or from a list
// of traces.

#include <vector>

#include "plug_pellan/_mox/model/plot_ranges.h"

class ZUI;

// A collection id naming no collection, or nothing drawable, leaves the plot alone
// and returns invalid ranges.
mox::PlotDims setPlotDimsFromData(ZUI* plot, int collectionId, int boundsSourceId);
mox::PlotDims setPlotDimsFromTraces(ZUI* plot, const std::vector<int>& traceIds, int dims);
