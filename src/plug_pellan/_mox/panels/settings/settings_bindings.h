#pragma once
// Which layout widget shows which field of the solver and Varidome settings
// copies, and which session setter an edited field goes to.

#include <string_view>
#include <vector>

#include "fitting/config/solver_settings.h"
#include "fitting/config/varidome_settings.h"
#include "kinetics/settings/simulation_settings.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::panels {

// A check widget takes `selected` (0 or 1); a value editor takes `value` as
// its "valPtr". Exactly one of the two is set.
struct SettingsWidgetBinding {
    std::string_view widget;
    int selected = -1;
    void* value = nullptr;
};

// The eight check widgets, then the four value editors and the two polynomial
// degree editors of the analytic panels.
std::vector<SettingsWidgetBinding> solverWidgetBindings(fitting::SolverSettings& copy);
std::vector<SettingsWidgetBinding> varidomeWidgetBindings(fitting::VaridomeSettings& copy);

// Hands the copy's value(s) of the edited field to the session's clamping
// setter; false, with nothing changed, for a field these panels do not edit.
bool applyVaridomeFieldEdit(mox::session::ProjectSession& session, const fitting::VaridomeSettings& copy,
                            std::string_view field);
bool applySimulationFieldEdit(mox::session::ProjectSession& session, const kinetics::SimulationSettings& copy,
                              std::string_view field);

}  // namespace mox::panels
