#pragma once
// Concentration-series scaling factors ("scale_" + experiment label): left free
// together they trade off against the rate constants, so the fit driver fixes
// them all in a first pass, then anchors one per series at 1.0 and frees the rest.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"

namespace fitting {

struct SeriesScalingInfo {
    std::int32_t master = -1;
    // Master first, then the members.
    std::vector<std::int32_t> experiments;
    // One per experiment.
    std::vector<std::string> factorNames;
    // One per experiment; 0 until computePerExperimentSSE.
    std::vector<double> sumsOfSquares;
};

struct ScalingFactorConstraints {
    // Held fixed at 1.0.
    std::set<std::string> anchors;
    std::set<std::string> free;
};

// "scale_", decimal digits, one lower-case letter, as the whole name.
bool isScalingFactorName(std::string_view name);
bool hasScalingFactors(const kinetics::System& system);
// Model order.
std::vector<std::string> getScalingFactorNames(const kinetics::System& system);
// One record per series master, in model order.
std::vector<SeriesScalingInfo> identifyConcentrationSeries(const kinetics::System& system);
// Each experiment's sum of squares from the first pass, or chi2 / experiment count
// where the results hold none.
void computePerExperimentSSE(const kinetics::System& system, const FitResults& results,
                             std::vector<SeriesScalingInfo>& series);
ScalingFactorConstraints computeScalingFactorAnchors(const std::vector<SeriesScalingInfo>& series);
// Anchors enter at 1.0 unless already fixed; free names leave the map.
void applyScalingConstraints(FitConfig& config, const ScalingFactorConstraints& constraints);
FitConfig withAllScalingFactorsFixed(const FitConfig& config, const kinetics::System& system);

}  // namespace fitting
