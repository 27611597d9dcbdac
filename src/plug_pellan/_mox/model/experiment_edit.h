#pragma once
// Structural edits of experiments on a model: adding, copying and deleting
// experiments, creating and dissolving series, deleting mixing steps, and the
// references from mixing steps to measured data. Each structural edit rebuilds
// the parameter list and renames the experiments from their position; series
// scale and offset constants keep their values when master ordinals move.
// An experiment index out of range makes every function do nothing.

#include "kinetics/model/system.h"

namespace mox {

// Duration of a first mixing step that has no step to copy its length from: long
// enough to see and change, as a step without data is simulated.
inline constexpr double kFirstMixstepDuration = 1.0;

// ---- Experiments and series ----

// Appends a default experiment; returns its index (the last one).
int addExperiment(kinetics::System& model);
// Appends a concentration-series member copied from the experiment (the master's
// series type becomes Concentration); returns the index of the last experiment.
int addSeriesExperiment(kinetics::System& model, int experiment, int mixstep, int reagent);
void deleteSeriesExperiments(kinetics::System& model, int experiment);
// True when the scale (offset) constants were switched, false when they already
// were in the requested state. Re-parameterises either way.
bool setSeriesScaling(kinetics::System& model, int experiment, bool on);
bool setSeriesOffset(kinetics::System& model, int experiment, bool on);
// Drops scale and offset constants and members, and every data reference of the experiment.
void destroySeries(kinetics::System& model, int experiment);
// count - 1 members of the given series type; nothing for a count below 2.
void createSeries(kinetics::System& model, int experiment, int count, int reagent, int mixstep, int seriesType);
// Removes the step from every experiment of the series.
void deleteMixstep(kinetics::System& model, int experiment, int mixstep);
// Deletes the experiment (with its series) and carries the series scale and offset
// values of the masters whose ordinal moved to their renamed constants.
void deleteExperimentWithRenaming(kinetics::System& model, int experiment);
// Copies the experiment's series as a new series; index of the new master, -1 when
// nothing was copied.
int copySeriesExperiments(kinetics::System& model, int experiment);
// "Experiment {n}{suffix}" for every experiment, n the master ordinal.
void renameExperimentsModern(kinetics::System& model);

// ---- Mixing-step data references ----

// Points the observable's reference of one mixing step (-1 all) at a trace, with
// *timeOffset when given and the experiment has a mixing-step domain, else the
// step's start time. A step of no length takes the trace's span from that time as
// its duration. An observable outside the experiment's observables writes
// nothing. Returns whether a reference was written.
bool mixstepDataRefsSet(kinetics::System& model, int experiment, int mixstep, int observable, int traceId,
                        const double* timeOffset);
// Removes the observable's reference, and where it came from, in one mixing step
// (-1 all). Returns whether the experiment held one there.
bool mixstepDataRefsClear(kinetics::System& model, int experiment, int mixstep, int observable);
// The scale and shift family: references with a trace, of one observable (-1 all),
// in every mixing step; qualifying data sources follow.
void mixstepDataRefsScale(kinetics::System& model, int experiment, double factor, int observable);
void mixstepDataRefsUnscale(kinetics::System& model, int experiment, int observable);
void mixstepDataRefsTranslate(kinetics::System& model, int experiment, double shift, int observable);
void mixstepDataRefsUntranslate(kinetics::System& model, int experiment, int observable);

}  // namespace mox
