#pragma once

// Simulation, export and plot-overlay switches of a project, addressed by key
// through a static schema.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinetics/settings/settings_schema.h"

namespace kinetics {

struct SimulationSettings {
  // Offered by the experiment panels to experiments without a tolerance of
  // their own; not addressed by the schema.
  double integratorErrorTolerance = 1e-9;
  std::int32_t simExportDataSigma = 0;
  std::int32_t simExportHeader = 1;
  std::int32_t simExportUseTabs = 1;
  std::int32_t simFixedSteps = 0;
  std::int32_t simSmoothing3 = 0;
  // Non-zero: an animation key on one 3D spectra plot steps them all. Held
  // for the session only; no row addresses it.
  std::int32_t linkedSpectraAnimation = 1;
  std::int32_t simPlotObsDeriv = 0;
  std::int32_t plotVaridomeBoundsTraces = 0;
  std::int32_t plotStdErrBoundsTraces = 0;
  std::int32_t plotBestModelFit = 1;
};

using SimulationSettingSpec = SettingSpec;

const std::vector<SimulationSettingSpec>& simulationSettingsSchema();

using SimulationSettingsOps = SettingsRecordOps<SimulationSettings, simulationSettingsSchema>;

// False (and no change) for a key without a row; otherwise stores the value
// clamped to the row's range.
inline constexpr auto setSimulationSettingByKey = SimulationSettingsOps::setByKey;
inline constexpr auto simulationSettingByKey = SimulationSettingsOps::byKey;

inline constexpr auto simulationSettingsToJson = SimulationSettingsOps::toJson;
inline constexpr auto simulationSettingsFromJson = SimulationSettingsOps::fromJson;

}  // namespace kinetics
