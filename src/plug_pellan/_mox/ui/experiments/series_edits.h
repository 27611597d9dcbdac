#pragma once
// The structural series edits of the experiments panel, one session command
// each, with the widget states an equilibrium needs, and the series-edit log
// that goes to standard output.

#include <string>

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

// Counts one series edit: the log lines that follow carry its number.
void seriesLogNext();
// "ICSE <number>: <text>" on standard output, of any length.
void seriesLog(const std::string& text);
