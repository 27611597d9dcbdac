// The project commands' slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/project/project_files.h"

namespace {

const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.openProjectFile = [](const std::string& path) { return openProjectFile(path); };
    hooks.modelSave = [](const std::string& path) { return modelSave(path); };
});

}  // namespace
