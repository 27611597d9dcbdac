#pragma once
// The Varidome boundary table ("varidomeBoundariesTable") with the results
// title and the two status lines, the export multiple the table and the
// exports use, and the bounding-fit overlay of the experiment plots.
// Main thread only.

class ZHashTable;

// Rebuilds the table now, whatever frame it is.
void rebuildVaridomeBoundaryTable();
// How often the table was rebuilt since the last reset; for tests.
int varidomeBoundaryTableBuilds();
// Forgets the frame of the last rebuild and the count; for tests.
void resetVaridomeBoundaryTable();

// "type=Mox_UpdateVaridomeBoundaryTable": a rebuild, at most one per frame.
void handleMox_UpdateVaridomeBoundaryTable(ZHashTable* msg);
// "type=Mox_UpdateColorBoundaries val=F": the export multiple from a minChi2/Chi2 fraction.
void handleMox_UpdateColorBoundaries(ZHashTable* msg);
// "type=Mox_PlotVaridomeBoundingFits val=0|1": the bounding-fit overlay.
void handleMox_PlotVaridomeBoundingFits(ZHashTable* msg);
// "type=Mox_UpdateVaridomeBoundaries": the bounding-fit traces recomputed.
void handleMox_UpdateVaridomeBoundaries(ZHashTable* msg);
