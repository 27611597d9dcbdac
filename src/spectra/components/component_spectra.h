#pragma once
// Component spectra of time-resolved spectra: observed = concentrations x
// spectra + known concentrations x known spectra, solved wavelength by
// wavelength (non-negative unless negative absorbance is allowed), with the
// residuals of the reconstruction.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace.h"

namespace kinetics {
struct Experiment;
struct ExperimentState;
}

namespace spectra {

// Matrices are vectors of rows; a matrix over time has one row per time point.
struct ComponentSpectraSolverInput {
    std::vector<std::string> observableNames;
    // Time points x solved components.
    std::vector<std::vector<double>> concentrations;
    // Time points x known components.
    std::vector<std::vector<double>> knownConcentrations;
    // Known components x wavelengths.
    std::vector<std::vector<double>> knownSpectra;
    // Measured minus the known contribution: what the solve explains.
    std::vector<std::vector<double>> targetSpectra;
    // Measured: residuals are taken against these.
    std::vector<std::vector<double>> observedSpectra;
    std::vector<double> times;
    std::vector<double> wavelengths;
    // Leading rows used by the solve; 0 or more than there are: all.
    std::uint64_t solveRowCount = 0;
};

struct ComponentSpectraSolverConfig {
    bool allowNegativeAbsorbance = false;
    // Read by the callers: own spectra per experiment, or one shared set.
    bool componentsPerExperiment = true;
    bool reservedFlag = false;
    // true: observed - reconstructed; false: reconstructed - observed.
    bool observedMinusCalculated = false;
};

struct ComponentSpectraResult {
    // Components x wavelengths (known ones first in a single-experiment solve).
    std::vector<std::vector<double>> spectra;
    // Time-major, experiment blocks one after another.
    std::vector<double> residuals;
    // Start of each experiment's block (simultaneous solve only).
    std::vector<std::int32_t> residualOffsets;
    double sumOfSquares = 0.0;
    // Empty on success; otherwise every other field is empty.
    std::string error;
};

// Errors: "No observed spectra data", "Failed to create concentration matrix",
// "Failed to create observed spectra matrix", and for input the callers never
// build: "Matrix rows differ in length", "Concentration and target spectra row
// counts differ", "Observed spectra larger than the reconstruction".
ComponentSpectraResult solveComponentSpectra(const ComponentSpectraSolverInput& input,
                                             const ComponentSpectraSolverConfig& config);

// Time points x wavelengths; empty when the shapes do not agree.
std::vector<std::vector<double>> reconstructSpectra(const std::vector<std::vector<double>>& concentrations,
                                                    const std::vector<std::vector<double>>& spectra);

struct SpectralResiduals {
    std::vector<double> residuals;
    double sumOfSquares = 0.0;
};

// Over the shape of observed, time-major. Empty when either is empty or the
// reconstruction does not cover the observed shape.
SpectralResiduals computeSpectralResiduals(const std::vector<std::vector<double>>& observed,
                                           const std::vector<std::vector<double>>& reconstructed,
                                           bool observedMinusCalculated);

// Rows are time points (row coordinates = times), columns wavelengths; empty
// when the shapes do not agree.
kinetics::Trace reconstructSpectraTrace(const ComponentSpectraSolverInput& input, const ComponentSpectraResult& result);

// Input from the plotted plain observables of a simulated experiment and a
// measured matrix, on the matrix's times up to the end of the simulation.
ComponentSpectraSolverInput buildInputFromExperiment(const kinetics::Experiment& experiment,
                                                     const kinetics::ExperimentState& state,
                                                     const SpectralMatrix& matrix);

namespace detail {
// Adds known concentrations x known spectra to r when both exist and their
// product has r's shape.
void addKnownContribution(const ComponentSpectraSolverInput& input, std::vector<std::vector<double>>& r);
// The text of the first structural fault of an input, or empty.
std::string shapeError(const ComponentSpectraSolverInput& input);
// Appends to out the residuals computeSpectralResiduals gives for the input's
// observed spectra against concentrations x spectra plus the known
// contribution, without building the reconstruction; returns their sum of
// squares (0 and nothing appended where that gives nothing).
double appendResiduals(const ComponentSpectraSolverInput& input, const std::vector<std::vector<double>>& spectra,
                       bool observedMinusCalculated, std::vector<double>& out);
} // namespace detail

} // namespace spectra
