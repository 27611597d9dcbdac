#pragma once
// Whether a model fit may start, and with which final configuration: the
// observables that take part, the sigma and zero-rate warnings, an empty fit,
// and the start values of a refit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

struct ModelFitSetup {
    enum Status : std::int32_t {
        Go = 0,
        SigmaMissing = 1,
        ZeroRateInConstraint = 2,
        NothingToFit = 3,
    };

    FitConfig config;
    // A refit's start: the values of the last results.
    std::optional<kinetics::ParameterSnapshot> startValues;
    // The caller's message, moved in unchanged.
    std::string message;
    // One list per experiment of the model, ascending; empty for a refit.
    std::vector<std::vector<std::int32_t>> selectedObservables;
    std::int32_t status = Go;
    std::int32_t selectedCount = 0;
    // Why nothing is selected: the experiments the fit may take, and their
    // observables that have data (plotted or not).
    std::int32_t candidateExperiments = 0;
    std::int32_t observablesWithData = 0;
    bool hasScalingFactors = false;
};

// Per experiment: the observables that are plotted and have data (only the first
// of a spectral experiment).
std::vector<std::vector<std::int32_t>> selectModelFitObservables(const kinetics::System& system,
                                                                 const FitConfig& config);

FitConfig finalizeModelFitConfig(FitConfig config, const kinetics::System& system, const FitResults* lastResults,
                                 bool keepFixedScalingFactors);

// What a model fit would move and what it would compare: the fitted parameters and
// the data points inside the fitted time, counted as the run counts them. The
// model's fit-observable flags must already be set.
struct ModelFitSize {
    std::int32_t parameters = 0;
    std::int32_t dataPoints = 0;

    // A least-squares fit needs at least one parameter and no fewer points than parameters.
    bool canStart() const { return parameters > 0 && dataPoints >= parameters; }
};
ModelFitSize modelFitSize(const kinetics::System& system, const FitConfig& config,
                          const std::optional<kinetics::ParameterSnapshot>& startValues);

// Why a fit with total 3D spectra on cannot fit an experiment over its whole
// time-by-wavelength matrix.
struct Total3DObstacle {
    enum Kind : std::int32_t {
        // It fits SVD amplitudes and has no spectra to fit whole: its amplitude
        // coefficients would stay frozen.
        NoSpectra = 0,
        // Its spectra are no longer in the repository.
        SpectraMissing = 1,
    };
    std::int32_t experiment = -1;
    std::int32_t kind = NoSpectra;
};

// The obstacles of the experiments the configuration's domain fits, in
// experiment order; none with total 3D spectra off.
std::vector<Total3DObstacle> total3DSpectraObstacles(const kinetics::System& system, const FitConfig& config);

// The warned flags tell that the user already acknowledged that warning.
ModelFitSetup prepareModelFit(const kinetics::System& system, FitConfig config, const FitResults& lastResults,
                              const ConstraintUIData& constraints, std::string message, bool normalizationWarned,
                              bool zeroRatesWarned);

}  // namespace fitting
