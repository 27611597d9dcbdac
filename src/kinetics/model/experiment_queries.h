#pragma once
// Questions about one experiment: mixing-step windows, observable counts and
// plotting, data-reference bookkeeping, and its two profile traces (titration and
// fit weighting). Everything read or changed is a field of the experiment.

#include <string>

#include "kinetics/model/system.h"

namespace kinetics {

// ---- Mixing steps ----

// Start (sum of earlier durations), end and dilution of a step. An index that
// names no step gives end = start and dilution 1.
void mixstepInfo(const Experiment& experiment, int step, double& start, double& end, double& dilution);
// The same on the time axis of an equilibrium experiment, where each step from the
// series mixing step on is one block of width eqEnd (1 when unset).
void eqMixstepInfo(const Experiment& experiment, int step, double& start, double& end);
// Duration of one step, or of all of them for -1; 0 for any other index.
double simulationDuration(const Experiment& experiment, int step);

// ---- Observables ----

// The number of observable expressions, plus extra on a legacy equilibrium experiment.
int observablesCount(const Experiment& experiment, int extra);
// Observables whose text contains "svd_". first and last (when not null) get the
// index of the first and of the last of them, -1 when there is none.
int observablesTransformedCount(const Experiment& experiment, int* first, int* last);
bool observablePlotted(const Experiment& experiment, int observable);
// Removes every transformed observable with the data references at its position.
void clearTransformedObservables(Experiment& experiment);

// ---- Data references ----

// Number of data references, over all mixing steps, that name the trace.
int measuredRefsId(const Experiment& experiment, int traceId);
// Points those references at no trace (shift, scale and offset stay); returns how
// many were cleared.
int measuredRemoveRefsById(Experiment& experiment, int traceId);
// Resets references of one observable (-1 all) in one step (-1 all) to their
// defaults. Always marks the experiment's data as changed.
void clearMixstepDataRefs(Experiment& experiment, int observable, int step);

// Number of per-observable spectra references with that repository id.
int observableSpectraRefsId(const Experiment& experiment, int id);
int observableSpectraRemoveRefsById(Experiment& experiment, int id);

// ---- Profiles ----

// t mapped through the titration profile between start and end; t itself when
// there is no profile, start when start equals end.
double getTitrationProfileLERP(const Experiment& experiment, double start, double end, double t);
// Reads pairs of numbers (x y) from a text file into a normalised profile. False,
// with the previous profile kept, when the file cannot be read or holds no pair.
bool loadTitrationProfile(Experiment& experiment, const std::string& path);
// amplitude * exp(-rate * (t - tStart) / span) + baseline at n times evenly
// spaced over [tStart, tEnd]; one point at tStart for n 1, none below that.
void buildFitWeightingProfile(Experiment& experiment, double amplitude, double rate, double baseline, double tStart,
                              double tEnd, int n);

// ---- Fit results ----

double totalSSE(const Experiment& experiment);

// Fits spectra: a non-negative spectral data id, unless it is an equilibrium or
// pulse-chase series member (those fit with their master).
bool isSpectraFitExperiment(const Experiment& experiment);

}  // namespace kinetics
