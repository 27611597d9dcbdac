/*
 * Predicts the files an export will write, so that those already present can be named before it
 * starts. The handler's name selects a workflow, the workflow and the chosen path give the list of
 * names, and that list is then checked against the disk. The names are built from text alone; only
 * the last step touches the file system. The list has to follow the names the export's writers
 * use, or a file would be replaced without being asked about.
 */
#include "plug_pellan/_mox/panels/frame/export_replacements.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/panels/ui_export/export_dialog_options.h"

namespace mox::panels {

namespace {

namespace fs = std::filesystem;

std::string withExtension(const std::string& path, const char* extension)
{
    // Only the last extension is replaced: "run.cfg" with ".data.txt" gives "run.data.txt", but
    // "run.a.cfg" gives "run.a.data.txt". A name without an extension gets the new one appended.
    return fs::path(path).replace_extension(extension).string();
}

void addTables(std::vector<std::string>& files, const std::string& base, std::initializer_list<const char*> extensions)
{
    for (const char* extension : extensions) files.push_back(withExtension(base, extension));
}

}  // namespace

ExportWorkflow exportWorkflowOfHandler(std::string_view handler)
{
    if (handler == "Mox_ExportSim") return ExportWorkflow::Simulation;
    if (handler == "Mox_ExportDataWithFilename") return ExportWorkflow::Data;
    if (handler == "Mox_ExportFitResults" || handler == "Mox_ExportRepoFitResults") return ExportWorkflow::FitResults;
    if (handler == "Mox_ExportFreeEnergy") return ExportWorkflow::FreeEnergy;
    if (handler == "Mox_exportVaridome") return ExportWorkflow::Varidome;
    // An unknown or empty handler name ends here, and the question then covers the chosen file
    // alone.
    return ExportWorkflow::Other;
}

std::vector<std::string> exportFiles(ExportWorkflow kind, const std::string& chosen, bool plotted)
{
    std::vector<std::string> files;
    if (chosen.empty()) return files;
    // The export dialog's configuration file; with plotting the tables are named from it, beside it.
    const bool dialog = kind == ExportWorkflow::Simulation || kind == ExportWorkflow::Data || kind == ExportWorkflow::FitResults;
    const std::string configuration = plotConfigurationPath(chosen);
    // The tables take both folder and stem from this path, so plotting moves them along with the
    // configuration file.
    const std::string base = plotted ? configuration : chosen;
    if (plotted && dialog) files.push_back(configuration);
    // The chosen name inside "Text & cfg files", where a report or a single table goes with plotting.
    const std::string inFolder =
        plotted ? (fs::path(chosen).parent_path() / kTextAndCfgFolder / fs::path(chosen).filename()).string() : chosen;
    switch (kind) {
    case ExportWorkflow::Simulation:
        addTables(files, base, {".data.txt", ".debug.txt", ".res.txt", ".resu.txt", ".txt", ".info.txt",
                                ".vdbounds.txt", ".svd.txt"});
        // Built from the chosen path and not from the base, so the figure lies beside the chosen
        // file while the tables do not.
        if (plotted) files.push_back(withExtension(chosen, ".eps"));
        break;
    case ExportWorkflow::Data:
        addTables(files, base, {".txt"});
        if (plotted) {
            addTables(files, base, {".ref.txt"});
            files.push_back(withExtension(chosen, ".eps"));
        }
        break;
    case ExportWorkflow::FitResults:
        // The analytic tables are named from the report.
        files.push_back(inFolder);
        // Unlike the simulation and data tables, these follow the report's path; without plotting
        // that is the chosen path itself.
        addTables(files, inFolder, {".data.txt", ".sim.txt", ".fn.txt"});
        if (plotted) addTables(files, chosen, {".rate.eps", ".amp.eps", ".eps"});
        break;
    case ExportWorkflow::FreeEnergy:
        files.push_back(inFolder);
        if (plotted) {
            addTables(files, inFolder, {".cfg"});
            addTables(files, chosen, {".eps"});
        }
        break;
    case ExportWorkflow::Varidome:
        files.push_back(inFolder);
        if (plotted) {
            addTables(files, inFolder, {".palette.txt"});
            addTables(files, chosen, {".1d.eps", ".contourf.eps", ".normfwd.eps"});
        }
        break;
    case ExportWorkflow::Other:
        files.push_back(chosen);
        break;
    }
    // A name met twice (a chosen name ending in ".txt" is the simulation table) is asked for once.
    std::vector<std::string> once;
    // Keeps the first occurrence and so the writing order. A free energy export to "g.cfg" with
    // plotting, for example, lists "g.cfg" in the subfolder twice, as the report and as the
    // configuration.
    for (const std::string& file : files)
        if (std::find(once.begin(), once.end(), file) == once.end()) once.push_back(file);
    return once;
}

std::vector<std::string> existingFiles(const std::vector<std::string>& files)
{
    std::vector<std::string> existing;
    for (const std::string& file : files) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link is listed too. A path
        // whose state cannot be read is left out, without an exception.
        if (fs::exists(fs::symlink_status(file, ec))) existing.push_back(file);
    }
    return existing;
}

}  // namespace mox::panels
