#pragma once
// The rate versus concentration dialog: the rate constants of each point of
// the last series analytic fit (the linear coefficient of a polynomial), with
// error bars.

class ZHashTable;
class ConcentrationDialog;

ConcentrationDialog& rateVsConcDialog();
// The plot's drawing callback.
void ratevconcPlotCallback(int userid);

// "Mox_RateVsConcDialog": collects the points and opens the dialog.
void handleMox_RateVsConcDialog(ZHashTable* msg);
// "Mox_RateVsConcRatePlot" "which" (rates 0..2) "plot" 0 or 1.
void handleMox_RateVsConcRatePlot(ZHashTable* msg);
// "Mox_RateVsConcClick" "x" "y" "shift" "alt": a shift-click hides one point.
void handleMox_RateVsConcClick(ZHashTable* msg);
// "Mox_PlotRateVsConcLog" "plotLog".
void handleMox_PlotRateVsConcLog(ZHashTable* msg);
// "Mox_CopyRateVsConcToRepo": the shown points as a new collection.
void handleMox_CopyRateVsConcToRepo(ZHashTable* msg);
