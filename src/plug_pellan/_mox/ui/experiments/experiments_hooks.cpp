// The experiments panel's slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/experiments/reagent_table.h"

namespace {

// A namespace-scope object, so its constructor receives this lambda during static initialisation.
// The lambda captures nothing and depends on no local state.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.viewExperimentsCreate = [] { viewExperimentsCreate(); };
    hooks.viewExperimentsRemove = [] { viewExperimentsRemove(); };
    // The editors vector passes through by reference, so changes the builder makes reach the
    // caller's list.
    hooks.mixstepConcentrationsPanelPopulate = [](ZUI* parent, int experiment, int mixstep, std::vector<ZUI*>& editors,
                                                  int holdFixedColumn) {
        return mixstepConcentrationsPanelPopulate(parent, experiment, mixstep, editors, holdFixedColumn);
    };
});

}  // namespace
