// The data repository's slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/repository/data_assignment.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"

namespace {

// Each slot is a captureless lambda that forwards its arguments unchanged, so code that knows just
// the hooks table can reach the repository. The plot panels' click handling selects a collection
// through setSelectedCollection this way, without including repository_selection.h.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.viewDataCreate = [](int flag) { viewDataCreate(flag); };
    hooks.viewDataRemove = [] { viewDataRemove(); };
    hooks.updateDataRepositoryItemText = [] { updateDataRepositoryItemText(); };
    hooks.updateSystemParameterizationForSVDAndSpectra = [](int collectionId, int experiment) {
        updateSystemParameterizationForSVDAndSpectra(collectionId, experiment);
    };
    // Unlike the slots around it, this one passes the function's result back to the caller.
    hooks.experimentAmplitudesCollection = [](int experiment) { return experimentAmplitudesCollection(experiment); };
    hooks.handleMox_UpdateProjectDataList = [](ZHashTable* msg) { handleMox_UpdateProjectDataList(msg); };
    hooks.setSelectedCollection = [](int collectionId, int selectEntry) { setSelectedCollection(collectionId, selectEntry); };
});

}  // namespace
