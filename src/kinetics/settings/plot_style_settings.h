#pragma once

// Plot and model-view appearance of a project, addressed by key through a
// static schema.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinetics/settings/settings_schema.h"

namespace kinetics {

struct PlotStyleSettings {
  double drawZ = 1.0;
  float modelViewAlpha = 0.5f;
  std::int32_t plotDataLines = 0;
  std::int32_t plotBackground = 0;
  std::int32_t plotMinor = 0;
  std::int32_t plotMajor = 0;
  std::int32_t plotAxis = 0;
  std::int32_t plotLegend = 0;
  std::int32_t fitInvertSelection = 1;
  std::int32_t UIdirtyRectsDebug = 0;
  std::int32_t voltageDisplayAmplitudes = 0;
};

using PlotStyleSettingSpec = SettingSpec;

const std::vector<PlotStyleSettingSpec>& plotStyleSettingsSchema();

using PlotStyleSettingsOps = SettingsRecordOps<PlotStyleSettings, plotStyleSettingsSchema>;

// False (and no change) for a key without a row; otherwise stores the value
// clamped to the row's range.
inline constexpr auto setPlotStyleSettingByKey = PlotStyleSettingsOps::setByKey;
inline constexpr auto plotStyleSettingByKey = PlotStyleSettingsOps::byKey;

inline constexpr auto plotStyleSettingsToJson = PlotStyleSettingsOps::toJson;
inline constexpr auto plotStyleSettingsFromJson = PlotStyleSettingsOps::fromJson;

}  // namespace kinetics
