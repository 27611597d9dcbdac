#pragma once
// The spectral solves around a fit's simulations: SVD amplitude coefficients
// turned into amplitude parameters, and the component-spectra residuals of
// whole time-by-wavelength experiments.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/model/system.h"
#include "spectra/amplitudes/svd_names.h"
#include "spectra/components/component_spectra.h"

namespace fitting {

struct SVDCoefficientUpdates {
    // (amplitude parameter name, value): experiment, then row, then column order.
    std::vector<std::pair<std::string, double>> updates;
    // Experiments whose coefficients were solved, ascending.
    std::vector<std::int32_t> experiments;
    // What each name of `updates` stands for, same order; names can collide.
    std::vector<spectra::SvdNameTriple> triples;
};

// Every "amplitudesSVD" experiment that is not a series member.
SVDCoefficientUpdates computeSVDAmplitudeCoefficients(const FitSimulator& simulator,
                                                      const SimulationResults& results);

// Each value goes to the first model parameter of that name; unknown names are
// skipped. A name that two different triples share is warned about.
void applyCoefficientsToSystem(kinetics::System& model, const SVDCoefficientUpdates& updates);

// The solver settings a fit's configuration asks for.
spectra::ComponentSpectraSolverConfig componentSpectraConfig(const FitConfig& config);

// Residuals of the listed experiments: one shared set of spectra, or each
// experiment on its own with its block's start in residualOffsets; the first
// failing experiment's result is returned as it is.
spectra::ComponentSpectraResult solveSpectralResiduals(const FitSimulator& simulator,
                                                       const std::vector<int>& experiments,
                                                       const SimulationResults& results, const FitConfig& config);

}  // namespace fitting
