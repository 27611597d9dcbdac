#pragma once
// The amplitude versus concentration dialog: amplitudes, offset and their sum
// of each point of the last series analytic fit, with error bars.

class ZHashTable;
class ConcentrationDialog;

ConcentrationDialog& amplitudeVsConcDialog();
// The plot's drawing callback.
void ampvconcPlotCallback(int userid);

// "Mox_AmpVsConcDialog": collects the points and opens the dialog.
void handleMox_AmpVsConcDialog(ZHashTable* msg);
// "Mox_AmpVsConcRatePlot" "which" (amplitudes 0..3, offset 4, sum 5) "plot" 0 or 1.
void handleMox_AmpVsConcRatePlot(ZHashTable* msg);
// "Mox_AmpVsConcClick" "x" "y" "shift" "alt": a shift-click hides one point.
void handleMox_AmpVsConcClick(ZHashTable* msg);
// "Mox_PlotAmpVsConcLog" "plotLog".
void handleMox_PlotAmpVsConcLog(ZHashTable* msg);
// "Mox_CopyAmpVsConcToRepo": the shown points as a new collection.
void handleMox_CopyAmpVsConcToRepo(ZHashTable* msg);
