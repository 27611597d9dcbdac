/*
 * Supplies the table that ties setting keys to members of the record, which the shared by-key and
 * JSON operations search row by row.
 */
#include "kinetics/settings/simulation_settings.h"

namespace kinetics {

const std::vector<SimulationSettingSpec>& simulationSettingsSchema() {
  using S = SimulationSettings;
  auto row = [](std::string_view key, double def, std::uint8_t flag, std::size_t member) {
    // The 0 to 1 range makes these rows switches: a stored 0.5 rounds up to 1, and 7 clamps to 1.
    return intSettingRow(key, 0.0, 1.0, def, flag, member);
  };
  // Reading JSON starts from the struct's own initialisers, not from these defaults, so change
  // both together.
  static const std::vector<SimulationSettingSpec> rows = {
      row("Mox_simExportDataSigma", 0, 0, offsetof(S, simExportDataSigma)),
      row("Mox_simExportHeader", 1, 1, offsetof(S, simExportHeader)),
      row("Mox_simExportUseTabs", 1, 0, offsetof(S, simExportUseTabs)),
      row("Mox_simFixedSteps", 0, 1, offsetof(S, simFixedSteps)),
      row("Mox_simSmoothing3", 0, 1, offsetof(S, simSmoothing3)),
      row("Mox_simPlotObsDeriv", 0, 1, offsetof(S, simPlotObsDeriv)),
      row("Mox_PlotVaridomeBoundsTraces", 0, 0, offsetof(S, plotVaridomeBoundsTraces)),
      row("Mox_PlotStdErrBoundsTraces", 0, 0, offsetof(S, plotStdErrBoundsTraces)),
      row("Mox_PlotBestModelFit", 1, 0, offsetof(S, plotBestModelFit)),
  };
  return rows;
}

}  // namespace kinetics
