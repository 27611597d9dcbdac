#pragma once
// Weighted sums of squares between a simulation of the model and its measured
// data, per experiment and observable, as shown outside a fit. SVD-basis
// experiments with known spectra first get their measured amplitudes corrected
// for the known species, and keep the corrected traces. Built here rather than
// with the model because the correction runs a fit simulator.

#include <optional>
#include <vector>

#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace fitting {
struct FitConfig;
}

namespace kinetics {

// Fills the experiment's SSE and type vectors, one per simulated observable
// (type -1: no data; 0: the requested sigma was missing). A type above 6 takes
// each trace's "sigmaNormalizeTypeForFit" property or its best type.
// sigmaOut (may be null) gets the first point's sigma for type 1, else the scale.
void computeSSEPerObservable(Experiment& experiment, const ExperimentState& state, int normalizeType,
                             std::vector<double>* sigmaOut, const System& model, int experimentIndex);

// The measured amplitude traces of the transformed observables corrected for
// known spectra; empty when the experiment has no "amplitudesSVD" flag or no
// known-spectrum ids, or when data is missing.
std::optional<std::vector<Trace>> adjustedSvdAmplitudes(const System& model, const SimulationState& state,
                                                        int experimentIndex);

// Stores the adjusted amplitudes (clearing them when absent), then the SSE.
void computeSSEPerObservable(System& model, const SimulationState& state, int experimentIndex, int normalizeType);

// Sets `wholeSpectraSSE` of every experiment a fit of `config` takes as a whole
// spectral matrix ("Fit total 3D spectra" on, spectra assigned): the sum over
// every absorbance of the matrix less its reconstruction from the simulated
// concentrations, the spectra solved by least squares as the fit solves them.
// Clears it on every other experiment, and on all when the solve fails.
void computeWholeSpectraSSE(System& model, const SimulationState& state, const fitting::FitConfig& config);

// Recomputes every experiment's SSE (members of equilibrium and pulse-chase
// series keep theirs) and returns the total over the series.
double computeAllSSE(System& model, const SimulationState& state, int normalizeType);

}  // namespace kinetics
