/*
 * Builds the table that ties each text key to a range, a default and a byte offset in
 * PlotStyleSettings, so fields can be reached without naming them.
 */
#include "kinetics/settings/plot_style_settings.h"

namespace kinetics {

const std::vector<PlotStyleSettingSpec>& plotStyleSettingsSchema() {
  using P = PlotStyleSettings;
  // Integer rows share a minimum of 0 and a flag of 1.
  auto intRow = [](std::string_view key, double max, double def, std::size_t member) {
    return intSettingRow(key, 0.0, max, def, 1, member);
  };
  // Built on the first call and shared afterwards. Each row's builder must match its member's
  // type, and the defaults repeat the struct's initialisers, so change both together.
  static const std::vector<PlotStyleSettingSpec> rows = {
      doubleSettingRow("Mox_drawZ", -100000.0, 1000000.0, 1.0, 1, offsetof(P, drawZ)),
      // The bound is the float 0.1, widened.
      floatSettingRow("Mox_modelViewAlpha", static_cast<double>(0.1f), 1.0, 0.5, 1,
                      offsetof(P, modelViewAlpha)),
      intRow("Mox_plotDataLines", 1, 0, offsetof(P, plotDataLines)),
      intRow("Mox_plotBackground", 255, 0, offsetof(P, plotBackground)),
      intRow("Mox_plotMinor", 255, 0, offsetof(P, plotMinor)),
      intRow("Mox_plotMajor", 255, 0, offsetof(P, plotMajor)),
      intRow("Mox_plotAxis", 255, 0, offsetof(P, plotAxis)),
      intRow("Mox_plotLegend", 255, 0, offsetof(P, plotLegend)),
      intRow("Mox_fitInvertSelection", 1, 1, offsetof(P, fitInvertSelection)),
      intRow("Mox_UIdirtyRectsDebug", 1, 0, offsetof(P, UIdirtyRectsDebug)),
      intRow("Mox_voltageDisplayAmplitudes", 1, 0, offsetof(P, voltageDisplayAmplitudes)),
  };
  return rows;
}

}  // namespace kinetics
