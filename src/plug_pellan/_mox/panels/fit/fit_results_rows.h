#pragma once
// What the model-fit results panel shows: the normalisation label, the
// statistics rows, one row per listed fitted parameter with its colours, the
// title and the status line, all from the last fit's results.

#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"

namespace mox::panels {

struct FitNormalization {
    std::string label;
    bool allNormalized = true;
    bool noneNormalized = true;
};

// The effective types of the fitted observables, in any order.
FitNormalization combineFitNormalizationTypes(const std::vector<kinetics::normalizeType>& types);
// Over the experiments of the results and their fitted observables.
FitNormalization getCombinedFitNormalizationModern(const kinetics::System& model, const fitting::FitConfig& config,
                                                   const fitting::FitResults& results);

inline constexpr const char* kErrorHighlightColor = "darkRedText";

struct FitStatisticsRow {
    std::string label;
    std::string value;
    // A sentence rather than a number: wrapped to the column.
    bool wrap = false;
};

struct FitParameterRow {
    std::string name;
    std::string value;
    std::string error;
    // Empty for the default colour.
    std::string errorColor;
    // The value's unit (`parameterUnitOf`); empty when none is known.
    std::string unit;
};

struct FitResultsRowsInput {
    const fitting::FitResults* results = nullptr;
    const fitting::FitConfig* config = nullptr;
    const kinetics::System* model = nullptr;
    FitNormalization normalization;
    // 0 Classic, 1 Modern, 2 Fast.
    int fitSolver = 0;
    int lastFitDomain = 0;
    bool settingsChangedSinceFit = false;
};

struct FitResultsRows {
    std::vector<FitStatisticsRow> statistics;
    std::vector<FitParameterRow> parameters;
    double errorScale = 1.0;
    std::string title;
    std::string status;
};

FitResultsRows fitResultsRows(const FitResultsRowsInput& input);

}  // namespace mox::panels
