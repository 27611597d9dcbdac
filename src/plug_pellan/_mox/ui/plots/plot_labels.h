#pragma once
// The label of a master experiment's plot, the test whether the observables'
// chi-square line fits its information block with their expressions, and the
// refresh of every legend after the window or the plot grid changed size.
// Main thread only.

#include <string>

class ZHashTable;

// Sets "Mox_ExperimentPlotLabel{experiment}" to the experiment's label; the
// text goes into the widget as it is (a description or file name may hold
// quotes). Nothing happens without the widget or the experiment.
void setExperimentPlotLabel(int experiment);
// True when "Obs Chi2:" with each plotted ordinary observable's expression and
// chi-square fits into the width of "Mox_ExperimentPlotInfo{experiment}" in
// the font "verdana8"; false without the widget, the font or the experiment.
bool experimentLegendIncludeObservableInstructions(int experiment);

// True when the text fits into the width of "Mox_ExperimentPlotInfo{experiment}"
// in the font "verdana8"; false without the widget, the font or the experiment.
// The text as the experiment legend's font can draw it: a micro sign it has no
// glyph for becomes "u" ("L = 1 uM"), never a missing letter.
std::string legendDrawableText(std::string text);
bool experimentLegendFits(int experiment, const std::string& text);

// Updates the legend of every master experiment.
void handleMox_ExperimentPlotsChangedSize(ZHashTable* msg);
// The window changed size: the legends are redone a frame later, once the
// toolkit has laid the plots out again.
void handleZUIReshape(ZHashTable* msg);
