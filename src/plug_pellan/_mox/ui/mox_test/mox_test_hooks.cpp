// The test harness's slot in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/mox_test/autotest.h"

namespace {

const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.runAutotest = [] { runAutotest(); };
});

}  // namespace
