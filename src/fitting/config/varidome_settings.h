#pragma once
// The project's Varidome settings: a flat record addressed by key through a
// static schema, like the solver settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fitting/config/solver_settings.h"
#include "primitives/typed_number.h"

namespace fitting {

using VaridomeSettingSpec = SolverSettingSpec;

// Members after the first two in schema order, with the schema's defaults.
struct VaridomeSettings {
    // No schema row: include parameters other than rate constants.
    std::int32_t includeNonRateParameters = 0;
    // No schema row.
    double exportMultiple = 1.2;
    std::int32_t threadPool = 1;
    // Bounded only by its type; Varidome sanitises it where it is used.
    std::int32_t varidomeGridSteps = 10;
    std::int32_t varidome3dSmoothing = 3;
    std::int32_t varidomeBoundaryGap = 5;
    std::int32_t varidomeCalcLBoundDetail = 0;
    double varidomeColorBoundary = 0.9;
    std::int32_t varidomeColorBoundaryON = 1;
    std::int32_t varidomeColorBandSize = 1;
    double varidomeMaxParameterValue = 1e15;
    std::int32_t varidomeNonlinearChi2Map = 1;
    float varidomeNormConstrainTest = 0.5f;
    float varidomeNormPlotTolerance = 1.1f;
    std::int32_t varidomeNormPlotExpandX = 1;
    std::int32_t varidomeNormPlotSVD = 0;
    std::int32_t varidomeOpacity = 60;
    std::int32_t varidomeParamsInRange = 0;
    float varidomePlotExtraFits = 1.0f;
    std::int32_t varidomePlotLBoundDetail = 0;
    std::int32_t varidomePlotP1Fits = 1;
    std::int32_t varidomePlotP2Fits = 1;
    std::int32_t varidomeRefineFits = 0;
    std::int32_t varidomeSampleInterior = 1;
    float varidomeSearchMultiple = 1.25f;
    // The next four are bounded only by their types; Varidome sanitises them
    // where it uses them.
    std::int32_t varidomeSearchMultMax = 10;
    double varidomeSearchMultMin = 0.001;
    // The float 0.67 widened, as the settings have always stored it.
    double varidomeSSETolerance = static_cast<double>(0.67f);
    std::int32_t varidomeMaxThreads = 8;
    std::int32_t varidomeUnionBounds = 0;
};

const std::vector<VaridomeSettingSpec>& varidomeSettingsSchema();

// The SSE tolerance is the minChi2/Chi2 of the last fit a run admits: the
// best chi2 over the threshold, which is the best chi2 times 1 / tolerance.
// At 1 or above, the threshold is at or below the best chi2 and admits no fit
// but the best, so every bound would be the fitted value.
inline constexpr xcore::NumberRange kSSEToleranceRange{
    .low = 0.0, .high = 1.0, .lowExclusive = true, .highExclusive = true};
// Why a run cannot take this tolerance, as a sentence; empty when it can.
std::string sseToleranceRefusal(double tolerance);

using VaridomeSettingsOps = kinetics::SettingsRecordOps<VaridomeSettings, varidomeSettingsSchema>;

inline constexpr auto setVaridomeSettingByKey = VaridomeSettingsOps::setByKey;
inline constexpr auto varidomeSettingByKey = VaridomeSettingsOps::byKey;
inline constexpr auto varidomeSettingsToJson = VaridomeSettingsOps::toJson;
inline constexpr auto varidomeSettingsFromJson = VaridomeSettingsOps::fromJson;

}  // namespace fitting
