/*
 * Works out what a change of a fit option means, as message texts for the widgets or as an option
 * request. Nothing is sent or stored here: the results are returned, and the configuration is only
 * read. The change functions return nothing when the requested state is already set, and the
 * switch messages likewise cover only the switches that differ. The four solver switches are
 * handled by position, so the widget table and the array conversion must keep the same order.
 */
#include "plug_pellan/_mox/panels/fit/fit_options_switches.h"

#include <array>

#include <fmt/format.h>

namespace mox::panels {
namespace {

// The position is the link to asArray; swapping two names here alone would send one switch's value
// to another's widget.
constexpr std::array<const char*, 4> kSwitchWidgets = {"levmarBox", "levmarLn", "levmarCycle", "levmarLinear"};

std::array<int, 4> asArray(const LevmarSwitches& s) { return {s.box, s.ln, s.cycle, s.linear}; }

// Without cycles or paths the check box is disabled and its group hidden. Otherwise the box is
// enabled, the product update is requested and the group is shown last.
std::vector<std::string> groupMessages(bool any, const char* check, const char* productUpdate, const char* group)
{
    if (!any)
        return {fmt::format("type=ZUISet key=disabled val=1 toZUI={}", check),
                fmt::format("type=ZUIHide toZUIGroup={}", group)};
    return {fmt::format("type=ZUISet key=disabled val=0 toZUI={}", check), fmt::format("type={}", productUpdate),
            fmt::format("type=ZUIShow toZUIGroup={}", group)};
}

}  // namespace

LevmarSwitches levmarSwitches(const fitting::SolverSettings& solver)
{
    // The values are assigned by position, so they must follow the order in which LevmarSwitches
    // declares its members.
    return {solver.fitLevmarBox, solver.fitLevmarLn, solver.fitLevmarCycle, solver.fitLevmarLinear};
}

// The bound comes from the widget table, so 0 to 3 are valid now and a fifth entry would extend
// the range.
bool validLevmarOption(int which) { return which >= 0 && which < static_cast<int>(kSwitchWidgets.size()); }

// Going from 1, 0, 0, 0 to 1, 1, 0, 0 gives one message, setting levmarLn to 1; equal states give
// an empty list.
std::vector<std::string> levmarSwitchMessages(const LevmarSwitches& before, const LevmarSwitches& after)
{
    const std::array<int, 4> was = asArray(before);
    const std::array<int, 4> now = asArray(after);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kSwitchWidgets.size(); ++i) {
        if (was[i] != now[i])
            out.push_back(fmt::format("type=ZUISet toZUI={} key=selected val={}", kSwitchWidgets[i], now[i]));
    }
    return out;
}

std::vector<std::string> cycleGroupMessages(bool hasCycles)
{
    return groupMessages(hasCycles, "levmarCycle", "Mox_UpdateThermodynamicEqProduct", "levmarCycles");
}

std::vector<std::string> pathGroupMessages(bool hasPaths)
{
    return groupMessages(hasPaths, "levmarLinear", "Mox_UpdatePathsEqProduct", "levmarPaths");
}

std::optional<mox::session::SetFitOption> normalizeChange(const fitting::FitConfig& config, int val)
{
    // The sense is inverted: 0 asks for homogeneous weighting. With forceHomogeneous false, a val
    // of 1 changes nothing and 0 returns a request.
    const bool forceHomogeneous = val == 0;
    if (forceHomogeneous == config.forceHomogeneous) return std::nullopt;
    mox::session::SetFitOption option;
    // Each trace's own normalisation type decides its weighting.
    option.normalization = 0;
    option.forceHomogeneous = forceHomogeneous;
    return option;
}

// Any non-zero val counts as on. Only the field of the named switch is assigned; the others keep
// their defaults.
std::optional<mox::session::SetSpectraFitOptions> spectraSwitchChange(const fitting::FitConfig& config,
                                                                      SpectraFitSwitch which, int val)
{
    const bool on = val != 0;
    mox::session::SetSpectraFitOptions options;
    switch (which) {
    case SpectraFitSwitch::ComponentsPerExperiment:
        if (config.spectraComponentsPerExperiment == on) return std::nullopt;
        options.componentsPerExperiment = on;
        break;
    case SpectraFitSwitch::AllowNegativeAbsorbance:
        if (config.spectraAllowNegativeAbsorbance == on) return std::nullopt;
        options.allowNegativeAbsorbance = on;
        break;
    case SpectraFitSwitch::Total3D:
        if (config.spectraTotal3D == on) return std::nullopt;
        options.total3D = on;
        break;
    }
    return options;
}

// Three fixed decimals, so 1 reads "1.000" and a product of 0.0004 reads "0.000".
std::string constraintProductText(double product) { return fmt::format("{:.3f}", product); }

}  // namespace mox::panels
