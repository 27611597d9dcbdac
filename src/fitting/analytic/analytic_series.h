#pragma once
// Analytic fits over a series of data sets: the inputs taken from the user's
// selection (repository traces, or the measured or simulated observable of
// every experiment of a series), the fit of each, the fitted curves, and the
// small texts of the result display and exports.

#include <optional>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_fit_params.h"
#include "fitting/config/analytic_types.h"
#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace fitting {

struct AnalyticFitInput {
    std::vector<double> x;
    std::vector<double> y;
    // 1/sigma and sigma per point; both empty without normalisation.
    std::vector<double> weights;
    std::vector<double> sigmas;
    std::vector<double> startValues;
    std::vector<bool> fixedMask;
    AnalyticType type = AnalyticType::None;
    bool forcePositive = false;
    // Where this data set sits in a plot of parameters across the series.
    double seriesValue = 0.0;
    int traceId = -1;
    int experimentId = -1;
    // The fitted curve is drawn over [xBegin, xEnd] and shifted by xOffset to trace time.
    double xBegin = 0.0;
    double xEnd = 0.0;
    double xOffset = 0.0;
};

struct AnalyticFitSetup {
    std::vector<AnalyticFitInput> inputs;
    bool empty = true;
};

struct AnalyticFitSelection {
    // 1 a data collection, 2 one trace; anything else selects nothing.
    int kind = 0;
    int id = -1;
    // For one trace: the collection whose fit-time settings apply.
    int collectionId = -1;
};

AnalyticFitSetup prepareAnalyticFit(const kinetics::System& system, const kinetics::TraceRepository& repository,
                                    const kinetics::SimulationState& simulation, bool rawDataMode,
                                    const AnalyticFitSelection& selection, int selectedExperiment, int observable,
                                    int functionCode, const FitConfig& config, const AnalyticFitParams* table);

// The points of one row whose times lie in [begin, end], with sigmas from the
// trace's normalisation; none for a bad row, no points or no function.
std::optional<AnalyticFitInput> extractFromTrace(const kinetics::Trace& trace, int functionCode, double begin,
                                                 double end, const FitConfig& config, int row);
std::optional<AnalyticFitInput> extractFromMeasured(const kinetics::System& system, int experiment, int observable,
                                                    int functionCode, const FitConfig& config);
void applyInitialParams(AnalyticFitInput& input, const AnalyticFitParams& table);

int resolveAnalyticNormType(const kinetics::Trace& trace, const FitConfig& config);

struct AnalyticNormalizationSummary {
    std::string text;
    bool allNormalized = false;
    bool noneNormalized = true;
};
AnalyticNormalizationSummary summarizeAnalyticNormalization(const std::vector<int>& types);

// factor * error with "{:g}", or "ND" without an error.
std::string formatAnalyticErrorForExport(const FitResults::ParameterResult& parameter, double factor);

// Fits every input in order; an empty list is refused with "Empty series".
FitResults runAnalyticFitSeries(const std::vector<AnalyticFitInput>& inputs, const FitConfig& config,
                                bool chainStartValues);

// The fitted curve of an analytic result in 200 points, stored under `id` in
// the results' fitted traces (a short data set draws 5 % past its end).
void populateFitTracesFromAnalytic(FitResults& results, AnalyticType type, int pointCount, int id, double xBegin,
                                   double xEnd, double xOffset);

}  // namespace fitting
