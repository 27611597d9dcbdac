#pragma once
// The project's solver settings: a flat record addressed by key through a
// static schema (range, kind, default, member), and how a fit configuration is
// completed from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fitting/config/fit_config.h"
#include "kinetics/settings/settings_schema.h"

namespace fitting {

using SolverSettingSpec = kinetics::SettingSpec;

// Members after the first two in schema order, with the schema's defaults.
struct SolverSettings {
    // No schema row: set by the session, copied into userDefinedRange.
    std::int32_t userTimeRange = 0;
    // No schema row: copied into fitConcentrationBoundaryPercent.
    double concentrationBoundaryPercent = 5.0;
    double fitMaxFitTime = 30.0;
    std::int32_t fitWhichFitter = 1;
    std::int32_t fitLevmarMaxIter = 500;
    float fitFiniteDiffScale = 0.1f;
    double fitMinParamDelta = 1e-4;
    std::int32_t fitUseSLERP = 1;
    std::int32_t fitVerbose = 0;
    std::int32_t fitLevmarBox = 0;
    std::int32_t fitLevmarLn = 0;
    double fitLevmarInitialMu = 1e-4;
    double fitLevmarTol1 = 1e-8;
    double fitLevmarTol2 = 1e-8;
    double fitLevmarTol3 = 1e-12;
    std::int32_t fitSmallRateScaling = 1;
    double fitSampleFudge = 1.0;
    std::int32_t fitPolynomialDegree = 3;
    std::int32_t fitLevmarCycle = 0;
    std::int32_t fitLevmarLinear = 0;
    std::int32_t fitSolver = 0;
};

const std::vector<SolverSettingSpec>& solverSettingsSchema();

using SolverSettingsOps = kinetics::SettingsRecordOps<SolverSettings, solverSettingsSchema>;

// False, with nothing changed, for a key without a row (byte-wise, same
// length); otherwise stores the value clamped by the row's kind and range.
inline constexpr auto setSolverSettingByKey = SolverSettingsOps::setByKey;
inline constexpr auto solverSettingByKey = SolverSettingsOps::byKey;

// One entry per row in schema order; the two leading members are not written.
inline constexpr auto solverSettingsToJson = SolverSettingsOps::toJson;
// Defaults, then every numeric schema key of a JSON object, clamped.
inline constexpr auto solverSettingsFromJson = SolverSettingsOps::fromJson;

// The configuration completed from the settings.
FitConfig withSolverSettings(FitConfig config, const SolverSettings& settings);
// The same, warning about constraint settings dropped for want of ln rates,
// and with the fit domain and selected experiment set.
FitConfig withSolverSettings(FitConfig config, const SolverSettings& settings, FitConfig::FitDomain domain,
                             int selectedExperiment);

// Varidome trial fits: no cycle or path constraints without ln rates, and box
// bounds only together with one of them.
SolverSettings solverSettingsForVaridome(SolverSettings settings);

}  // namespace fitting
