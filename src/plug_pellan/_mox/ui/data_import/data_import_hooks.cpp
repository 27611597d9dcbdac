// The measured-data import's slots in the panel hooks.

#include "plug_pellan/_mox/ui/data_import/import_job.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

namespace {

const PanelHookRegistration registration([](PanelHooks& hooks) {
    // An import also counts as busy while its table merely waits in the dialog for the user.
    hooks.importBusy = [] { return importJobActive() || pendingImport() != nullptr; };
    // An empty answer means the import succeeded. The note covers the last import, so a different
    // path means this file's import did not begin.
    hooks.importProblem = [](const std::string& path) -> std::string {
        const ImportOutcomeNote& note = lastImportOutcome();
        if (note.path != path) return "its import never began";
        if (note.imported) return {};
        return note.reason.empty() ? "its import was stopped before it stored any data" : note.reason;
    };
});

}  // namespace
