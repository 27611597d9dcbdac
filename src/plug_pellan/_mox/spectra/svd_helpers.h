#pragma once
// SVD state of a model's spectral experiments: amplitude coefficients of the
// transformed observables, known-spectra projection, amplitude and basis
// traces and the amplitude overlay. Main thread only; no state of their own.

#include <vector>

#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

bool updateSVDAmplitudeCoefficientsModern(kinetics::System& model, const kinetics::SimulationState& state,
                                          int experiment);
// Number of experiments updated.
int updateAllSVDAmplitudeCoefficientsModern(kinetics::System& model, const kinetics::SimulationState& state);

// No-op for an index outside the model.
void clearTransformedObservables(kinetics::System& model, int experiment);
// One entry per model observable (null: no known spectrum); empty for an index outside the model.
std::vector<const kinetics::Trace*> getKnownObservableSpectra(const kinetics::System& model,
                                                              const kinetics::TraceRepository& repository,
                                                              int experiment);
bool hasKnownSpectraProjection(const kinetics::System& model, int experiment);
bool hasSVDDecomposition(const kinetics::System& model, const kinetics::TraceRepository& repository,
                         int experiment);
bool computeKnownSpectraProjection(kinetics::System& model, const kinetics::TraceRepository& repository,
                                   int experiment);

std::vector<kinetics::Trace> getSVDAmplitudes(const kinetics::System& model,
                                              const kinetics::TraceRepository& repository, int experiment);
std::vector<kinetics::Trace> getRawSvdAmplitudesModern(const kinetics::System& model,
                                                       const kinetics::TraceRepository& repository, int experiment);
std::vector<kinetics::Trace> getSVDBasisSpectra(const kinetics::System& model,
                                                const kinetics::TraceRepository& repository, int experiment);
kinetics::Trace computeSVDAmplitudeOverlay(const kinetics::System& model,
                                           const kinetics::TraceRepository& repository, int experiment);

// Complementary error function, Chebyshev fit (fractional error below 1.2e-7).
double erfcc(double x);

}  // namespace mox
