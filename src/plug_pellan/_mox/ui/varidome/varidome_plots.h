#pragma once
// What the 2D, 1D and normalised Varidome views draw, and their axes: render
// callbacks of the views' plots ("unrangedCallback", data coordinates) and of
// the multi-plots ("userRender", pixels). Everything is read from the session
// each frame; nothing is cached.

class ZUI;
class ZUIMultiPlots;

// Boundary trials of pair `varidomeViewIndex` in their chi2 colours.
void varidomeCallback(int userid);
// Grid cells of that pair: the stored grid, else the running job's live grid.
void varidomeGridCallback(int userid);
// minChi2/Chi2 of the userid-th parameter's boundary trials, with the dashed
// line at 1 / export multiple.
void varidome1DCallback(int userid);
// All other fitted parameters, normalised, against one rate.
void normalizedPlotCallback(int userid);
// Parameter names of the normalised view in their plot colours, in a corner
// of the top plot ("unrangedCallback2", the plot's pixels).
void normalizedPlotRatesLegend(int userid);
// The chi2 ramp bar with its labels beside the 3D view.
void spectralLegendMox(ZUIMultiPlots* multiPlot);
// Width of that bar with its widest label for the current results, pixels.
float varidomeRampLegendWidth();

// Axes and legends of the views from the current results.
void updateVaridome1DPlotBounds(const char* multiPlotName);
void updateVaridome2DPlotBounds();
void updateVaridomeNormalizedPlotBounds();
// Forgets the one-shot range resets (a run starts).
void resetVaridome2DRenderState();
