#pragma once
// The simulation facade of a fit: the model, its compiled simulator (and, in
// Fast mode, the native simulation), simulation of experiments from P vectors,
// and every question about measured data that residuals, Jacobians, covariance
// and exports ask: points, times, sigma, fit windows, normalisation, sums of
// squares.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "spectra/amplitudes/amplitude_coefficients.h"
#include "spectra/components/component_spectra.h"
#include "kinetics/fast/fast_simulation.h"

namespace fitting {

// The simulated experiment states of one evaluation.
struct SimulationResults {
    // One per experiment of the model.
    std::vector<kinetics::ExperimentState> states;
    // (experiment, observable) -> measured trace that replaces the model's own
    // for this evaluation (amplitude-adjusted SVD traces).
    std::map<std::pair<int, int>, kinetics::Trace> measuredOverrides;

    // The simulated observable at t; wholeTrace reads the whole observable
    // trace instead of the per-mixing-step ones. 0 outside the states.
    double getObservable(int experiment, int observable, double t, bool wholeTrace) const;
    // getObservable at each of `times` into out, ascending times in one walk.
    void getObservables(int experiment, int observable, std::span<const double> times, bool wholeTrace,
                        double* out) const;
};

// An observable slot of a component-spectra solve.
struct ComponentObservable {
    int observable = 0;
    // Its known spectrum in the repository; null when the solve finds it.
    const kinetics::Trace* knownSpectrum = nullptr;
};

class FitSimulator {
public:
    // Returns the P vector of experiment i.
    using PVectorSource = std::function<const double*(int)>;

    FitSimulator(const kinetics::System& model, const kinetics::TraceRepository* repository, FitDomain domain);
    ~FitSimulator();
    FitSimulator(FitSimulator&&) noexcept;
    FitSimulator& operator=(FitSimulator&&) noexcept;
    FitSimulator(const FitSimulator&) = delete;
    FitSimulator& operator=(const FitSimulator&) = delete;

    // ---- Construction and simulation ----
    // Empty on success, else why the native model was not built (nothing changes then).
    std::string enableFast(std::span<const double> accuracy);
    void setInterrupt(std::function<bool()> interrupt);
    void simulateExperiment(const double* parameters, int experiment);
    void populatePerMixstepTraces(int experiment);
    void simulateAllFromSystem();
    std::vector<double> buildPVector(int experiment) const;
    double getParameter(std::string_view name) const;
    // Throws std::logic_error: every fit simulator works on a shared model.
    kinetics::System& mutableSystem();
    int experimentCount() const;
    // Fresh states for every experiment from source(i); global values may be null.
    SimulationResults simulate(const PVectorSource& source, const double* globalValues, bool unused);
    // One experiment with forward sensitivities into a scratch state; the
    // outcome is in the request.
    void simulateSensitivities(int experiment, const double* parameterVector, const double* globalValues,
                               kinetics::ObservableSensitivities& request);

    // ---- Simulated values ----
    double getSimulatedObservable(int experiment, int observable, double t, bool wholeTrace) const;

    // ---- Measured data ----
    // The results' override when there is one, else the model's measured trace; may be null.
    std::shared_ptr<const kinetics::Trace> measuredTrace(int experiment, int observable,
                                                         const SimulationResults* results = nullptr) const;
    int measuredColumnCount(int experiment, int observable) const;
    double getMeasuredTime(int experiment, int observable, int point) const;
    double getMeasuredData(int experiment, int observable, int point, int row) const;
    double getMeasuredSigma(int experiment, int observable, int point, int row) const;
    bool measuredHasSigma(int experiment, int observable) const;
    double getFitWeight(int experiment) const;
    bool isEquilibriumOrPulseChase(int experiment) const;
    int observableCount(int experiment) const;
    bool isFitObservable(int experiment, int observable) const;
    // (first point, point count) inside the fit window.
    std::pair<int, int> computeFitDataRange(int experiment, int observable) const;
    std::pair<double, double> getFitTimeBounds(int experiment) const;
    const kinetics::Trace* resolveTrace(int id) const;
    const kinetics::TraceCollectionInfo* resolveCollection(int id) const;

    // ---- Sigma normalisation ----
    kinetics::normalizeType getBestNormalizeType(int experiment, int observable) const;
    int getTraceNormalizeTypeOverride(int experiment, int observable) const;
    kinetics::normalizeType getEffectiveNormType(const FitConfig& config, int experiment, int observable) const;
    kinetics::normalizeType getEffectiveNormType(const FitConfig& config, const kinetics::Trace* trace) const;
    double getInitialSigma(const kinetics::Trace* trace, int point, int row, kinetics::normalizeType type) const;
    double getInitialSigma(int experiment, int observable, int point, int row, kinetics::normalizeType type) const;
    double getSigmaWithNormalization(const kinetics::Trace* trace, int point, int row, kinetics::normalizeType type,
                                     double initialSigma) const;
    // getSigmaWithNormalization of points first ... first + count - 1 into out.
    void getSigmasWithNormalization(const kinetics::Trace* trace, int first, std::size_t count, int row,
                                    kinetics::normalizeType type, double initialSigma, double* out) const;
    double getSigmaWithNormalization(int experiment, int observable, int point, int row,
                                     kinetics::normalizeType type, double initialSigma) const;

    // ---- Sums of squares ----
    double computeObservableSSE(int experiment, int observable, const SimulationResults& results) const;
    double computeExperimentSSE(int experiment, const SimulationResults& results, bool applyWeight) const;
    double computeTotalSSE(const SimulationResults& results) const;

    // ---- Spectral facts ----
    bool isSpectralFitExperiment(int experiment) const;
    int getSpectralDataPointCount(int experiment) const;
    int getSVDEigenCount(int experiment) const;
    std::vector<int> getKnownSpectraIndices(int experiment) const;
    // "spectralData" set and not negative, and not an SVD-basis experiment.
    bool isTotal3DSpectralExperiment(int experiment) const;
    // The observed spectra of "spectralData": the repository trace of that id, or
    // the spectral matrix of that id read as one (times by wavelengths). Null
    // without repository or when the id names neither.
    const kinetics::Trace* observedSpectra(int experiment) const;

    // ---- Spectral solves ----
    // Simulated plotted plain observables (without a known spectrum) against the
    // measured SVD amplitudes of the transformed observables, those corrected
    // for known spectra. All empty for a bad index or no measured amplitudes.
    spectra::AmplitudeSolverInput buildAmplitudeSolverInput(int experiment, const SimulationResults& results) const;
    spectra::AmplitudeCoefficients solveAmplitudeCoefficients(int experiment, const SimulationResults& results,
                                                              const spectra::SVDSolverConfig& config) const;
    // ("svd_" id row column, value) for every coefficient.
    std::vector<std::pair<std::string, double>> coefficientsToParameters(
        int experiment, const spectra::AmplitudeCoefficients& coefficients) const;
    // Simulated concentrations against the observed spectra of "spectralData";
    // all empty for a bad index, no repository or no observed trace.
    spectra::ComponentSpectraSolverInput buildComponentSpectraInput(int experiment,
                                                                    const SimulationResults& results) const;
    // The slots the component-spectra solve uses, in slot order: plain
    // observables whose plot flag is not cleared. Whoever maps solved spectra
    // back to observables walks this list. Empty for a bad index.
    std::vector<ComponentObservable> componentSpectraObservables(int experiment) const;
    spectra::ComponentSpectraResult solveComponentSpectra(int experiment, const SimulationResults& results,
                                                          const spectra::ComponentSpectraSolverConfig& config) const;
    spectra::ComponentSpectraResult solveComponentSpectraSimultaneous(
        const std::vector<int>& experiments, const SimulationResults& results,
        const spectra::ComponentSpectraSolverConfig& config) const;

    // ---- Accessors ----
    const kinetics::System& model() const { return *model_; }
    const kinetics::TraceRepository* repository() const { return repository_; }
    const FitDomain& domain() const { return domain_; }
    int parameterVectorLength() const { return parameterVectorLength_; }
    // Start of the initial-concentration block of a P vector: R + Q + 5.
    int initialConcentrationOffset() const;
    kinetics::Simulator& simulator() { return *simulator_; }
    const kinetics::Simulator& simulator() const { return *simulator_; }
    // Null until enableFast succeeds.
    xcore::fast::FastSimulation* fastSimulation() { return fast_.get(); }
    const xcore::fast::FastSimulation* fastSimulation() const { return fast_.get(); }
    kinetics::SimulationState& state() { return state_; }
    const kinetics::SimulationState& state() const { return state_; }

private:
    const kinetics::Experiment* experimentAt(int experiment) const;

    std::unique_ptr<kinetics::System> ownedModel_;
    FitDomain domain_;
    const kinetics::System* model_ = nullptr;
    const kinetics::TraceRepository* repository_ = nullptr;
    int parameterVectorLength_ = 0;
    // Held by pointer: the simulator refers to the model and the native hooks to
    // the fast simulation's address, and both must survive a move.
    std::unique_ptr<kinetics::Simulator> simulator_;
    std::unique_ptr<xcore::fast::FastSimulation> fast_;
    kinetics::SimulationState state_;
    // Spectral matrices that experiments fit, read once as observed spectra, by matrix id.
    std::map<int, kinetics::Trace> matrixSpectra_;
};

// The best normalisation a measured trace supports; None for null.
kinetics::normalizeType bestNormalizeTypeForTrace(const kinetics::Trace* trace);

}  // namespace fitting
