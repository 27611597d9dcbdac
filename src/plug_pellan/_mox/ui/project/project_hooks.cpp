// The project commands' slots in the panel hooks.

#include <utility>

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/project/project_files.h"

namespace {

// Runs at static initialisation, so panels can open and save projects through PanelHooks without
// including project_files.h. The document is moved along, not copied.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.openReadProjectFile = [](const std::string& path, xcore::document::ProjectDocument&& document) {
        return openReadProjectFile(path, std::move(document));
    };
    hooks.modelSave = [](const std::string& path) { return modelSave(path); };
});

}  // namespace
