#pragma once
// What an export will write for the file the user chose, so that the save
// chooser's replace question names every file already there, not only the
// chosen one: the derived tables (".data.txt", ".info.txt", ...), everything
// the export puts into "Text & cfg files", and its figures.

#include <string>
#include <string_view>
#include <vector>

namespace mox::panels {

enum class ExportWorkflow {
    Simulation,  // "Mox_ExportSim"
    Data,        // "Mox_ExportDataWithFilename"
    FitResults,  // "Mox_ExportFitResults", "Mox_ExportRepoFitResults"
    FreeEnergy,  // "Mox_ExportFreeEnergy"
    Varidome,    // "Mox_exportVaridome"
    Other,       // only the chosen file
};

ExportWorkflow exportWorkflowOfHandler(std::string_view handler);

// Every file the export may write for `chosen`, in the order it writes them.
// `plotted`: Python plotting is available, so the tables go into "Text & cfg
// files" beside a plot-configuration file and figures are drawn.
std::vector<std::string> exportFiles(ExportWorkflow kind, const std::string& chosen, bool plotted);

// Those that something already stands at (a file, or a link or folder in the way).
std::vector<std::string> existingFiles(const std::vector<std::string>& files);

}  // namespace mox::panels
