// The fit panel's slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/fit/analytic_fit_panel.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"
#include "plug_pellan/_mox/ui/fit/fit_results_panel.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"

namespace {

// Gives the panel hooks, during static initialisation, a function that fills five slots with thin
// forwarders to the fit panel's functions, so that callers can go through the hooks and need not
// include the fit headers.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.rebuildFitParameterTables = [] { rebuildFitParameterTables(); };
    hooks.updateModelFitResults = [] { updateModelFitResults(); };
    hooks.resetDatafit = [](int clearResults) { resetDatafit(clearResults); };
    hooks.updateFitUIButtons = [] { updateFitUIButtons(); };
    hooks.userDirectedAFitIsActive = [](int repo) { return userDirectedAFitIsActive(repo); };
});

}  // namespace
