// The plots' slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"

namespace {

// Constructing this namespace-scope object is what registers the slots, so no setup call is
// needed, but this object file must be linked in. Each lambda only forwards its arguments, so
// callers of the hooks need no plot headers.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.plotsLayout = [] { plotsLayout(); };
    hooks.updateExperimentLegend = [](int experiment, int allMembers) { updateExperimentLegend(experiment, allMembers); };
    hooks.updateAutoScaleValues = [](int experiment, bool rescaleX, bool rescaleY, bool refreshCombined) {
        updateAutoScaleValues(experiment, rescaleX, rescaleY, refreshCombined);
    };
});

}  // namespace
