#pragma once
// The structural series edits of the experiments panel, one session command
// each, with the widget states an equilibrium needs, and the series-edit log
// that goes to standard output.

#include <string>
#include <vector>

#include "kinetics/model/series.h"
#include "kinetics/model/system.h"

// Dissolves the experiment's series: members, their data and the scale and
// offset constants go.
void destroySeries(int experiment);
// Makes the experiment the master of a series of `count` (members are copies).
void createSeries(int experiment, int count, int reagent, int mixstep, int seriesType);
// Dissolves an equilibrium series and clears its settings; "Plot All Mix
// Steps" becomes usable again.
void destroyEquilibrium(int experiment);
// Makes the experiment an equilibrium titration of the reagent in the step.
// An experiment that is not alone in its series is refused with a trace
// line; false then.
bool createEquilibrium(int experiment, double start, double end, int steps, int reagent, int mixstep);

// The measured data of one series member before a resize: its name and, per
// mixing step, the reference of each observable.
struct SeriesMemberData {
    std::string name;
    std::vector<std::vector<kinetics::MixstepDataRef>> steps;
};
// The data of the experiment's series, master first, in series order.
std::vector<SeriesMemberData> seriesData(int experiment);
// Gives the members of the master's series back the data the same positions held
// before a resize, and members new to the series none; members past the new end
// lose theirs, and a box names those that had any.
void restoreSeriesData(int master, const std::vector<SeriesMemberData>& before);

// What the series varies and each member's value of it, master first; no values
// when nothing varies.
struct SeriesValues {
    kinetics::SeriesParameter parameter;
    std::vector<double> values;
};
SeriesValues seriesValues(int master);
// Gives the members of the master's series that remain after a resize the values
// their positions held before it.
void restoreSeriesValues(int master, const SeriesValues& before);

// Counts one series edit: the log lines that follow carry its number.
void seriesLogNext();
// "ICSE <number>: <text>" on standard output, of any length.
void seriesLog(const std::string& text);
