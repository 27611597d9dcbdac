#pragma once
// What the fit options and constraint handlers decide: whether a switch
// message changes anything, which check boxes follow the session's
// constraint cascade, and the messages that show or hide the cycle and path
// groups.

#include <optional>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/solver_settings.h"
#include "plug_pellan/_mox/session/commands.h"

namespace mox::panels {

// The four Levenberg-Marquardt constraint switches, in "which" order.
struct LevmarSwitches {
    int box = 0;
    int ln = 0;
    int cycle = 0;
    int linear = 0;
    bool operator==(const LevmarSwitches&) const = default;
};

LevmarSwitches levmarSwitches(const fitting::SolverSettings& solver);

// "which" of a constraint-switch message: 0 box, 1 ln, 2 cycle, 3 linear.
bool validLevmarOption(int which);

// "type=ZUISet toZUI=<check> key=selected val=<v>" for each switch that
// changed, in box, ln, cycle, linear order.
std::vector<std::string> levmarSwitchMessages(const LevmarSwitches& before, const LevmarSwitches& after);

// After a cycle rebuild: enable or disable "levmarCycle" and show or hide the
// cycle group ("Mox_UpdateThermodynamicEqProduct" redraws the list first).
std::vector<std::string> cycleGroupMessages(bool hasCycles);
// The same for paths, "levmarLinear" and the path group.
std::vector<std::string> pathGroupMessages(bool hasPaths);

// The normalisation switch is the inverse of forceHomogeneous; nothing when
// "val" already matches the configuration.
std::optional<mox::session::SetFitOption> normalizeChange(const fitting::FitConfig& config, int val);

enum class SpectraFitSwitch { ComponentsPerExperiment, AllowNegativeAbsorbance, Total3D };
// Only that switch set; nothing when it already equals (val != 0).
std::optional<mox::session::SetSpectraFitOptions> spectraSwitchChange(const fitting::FitConfig& config,
                                                                      SpectraFitSwitch which, int val);

// A cycle or path product as the constraint lists show it.
std::string constraintProductText(double product);

}  // namespace mox::panels
