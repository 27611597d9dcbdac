#include "plug_pellan/_mox/ui/experiments/simulation_export.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/simulation_failure.h"
#include "plug_pellan/_mox/panels/experiments/reagent_endpoints.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/frame/export_replacements.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/settings/simulation_settings_panel.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

FloatTabsReset::~FloatTabsReset() { FF_USETABS = 0; }

namespace {

namespace fs = std::filesystem;

constexpr const char* kOutputPathKey = "Mox_outputSimPath";



std::string indexedName(const char* stem, int experiment) { return fmt::format("{}{}", stem, experiment); }

// A key's whole text read as an integer; none when absent or anything else.
std::optional<int> integerKey(ZHashTable* msg, const char* key)
{
    const char* text = msg->getS(key, nullptr);
    if (!text || !*text) return std::nullopt;
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

void setExportAxisLabel(ZHashTable* msg, int axis)
{
    const std::optional<int> experiment = integerKey(msg, "ei");
    if (!experiment || !validExperiment(*experiment)) {
        trace("Export axis %d label: no experiment %s\n", axis, msg->getS("ei", "(none)"));
        return;
    }
    theSession().apply(mox::session::SetExperimentExportSimAxisLabel{*experiment, axis, msg->getS("text", "")});
}

// The files a simulation export writes first: the figure at the chosen path and the
// tables named after the output base (the plot configuration when one is given).
std::vector<fs::path> exportedFiles(const std::string& filespec, const std::string& plotcfg)
{
    const fs::path base(plotcfg.empty() ? filespec : plotcfg);
    fs::path simulation = base;
    fs::path data = base;
    simulation.replace_extension(".txt");
    data.replace_extension(".data.txt");
    return {fs::path(filespec), simulation, data};
}

// Modification times of the files; none for a file that does not exist.
std::vector<std::optional<fs::file_time_type>> stamps(const std::vector<fs::path>& files)
{
    std::vector<std::optional<fs::file_time_type>> out;
    for (const fs::path& file : files) {
        std::error_code ec;
        const fs::file_time_type time = fs::last_write_time(file, ec);
        out.push_back(ec ? std::nullopt : std::optional(time));
    }
    return out;
}

// The first file the export wrote (present now and not as it was before);
// empty when it wrote none of them.
std::string writtenFile(const std::vector<fs::path>& files,
                        const std::vector<std::optional<fs::file_time_type>>& before)
{
    const std::vector<std::optional<fs::file_time_type>> after = stamps(files);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (after[i] && after[i] != before[i]) return files[i].string();
    return {};
}

std::string extensionOrTxt(const std::string& filespec)
{
    std::string extension = fs::path(filespec).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return extension.empty() ? std::string("txt") : extension;
}

// The folder of the chosen path, also when the tables went to a subfolder of it; the
// folder is taken with a trailing separator, as only an existing path is remembered.
std::string rememberedPath(const std::string& filespec, const std::string& written)
{
    const fs::path folder = fs::path(filespec).parent_path();
    if (fs::path(written).parent_path() == folder) return written;
    return (folder / "").string();
}

std::string proposedExportPath(const char* suffix, const std::string& extension)
{
    return mox::panels::composeExportFilename(AppConfig::instance().mox.getS(kOutputPathKey, "./"),
                                              mox::filename(theDocument().model), suffix, extension);
}

// Shows or hides the selected experiment's sub-panel named by the stem and
// remembers the choice; false without a selected experiment.
bool toggleSubPanel(ZHashTable* msg, const char* stem, std::int32_t xcore::ViewOptions::*viewOption)
{
    const int selected = selectedExperiment();
    if (selected < 0) return false;
    const int shown = msg->getI("show", 0);
    changeViewOptions([viewOption, shown](xcore::ViewOptions& view) { view.*viewOption = shown; });
    if (ZUI* panel = findWidget(indexedName(stem, selected))) panel->putI("hidden", shown == 0);
    return true;
}

}  // namespace

void handleMox_ExportSimPanel(ZHashTable* msg)
{
    if (toggleSubPanel(msg, "Mox_ExportSimPanel", &xcore::ViewOptions::Mox_ExportSimPanel)) ZUI::layoutRequest();
}

void handleMox_exportSimEPSAxis1Label(ZHashTable* msg) { setExportAxisLabel(msg, 1); }

void handleMox_exportSimEPSAxis2Label(ZHashTable* msg) { setExportAxisLabel(msg, 2); }

void handleMox_ExportSimChooseFile(ZHashTable*)
{
    if (selectedExperiment() < 0) return;
    const std::string start = proposedExportPath("-sim", "");
    // Without the export dialog, so without Python plotting: the tables beside the chosen file.
    zuiChooseSaveFile("Export Simulation", start.c_str(), "type=Mox_ExportSim", [](const std::string& path) {
        return mox::panels::existingFiles(mox::panels::exportFiles(mox::panels::ExportWorkflow::Simulation, path, false));
    });
}

namespace {

// A failed simulation gives no table worth writing: the export says so and writes nothing.
bool refuseFailedSimulation()
{
    const kinetics::System& model = theDocument().model;
    for (const int member : kinetics::getSeriesExperimentIndices(model, selectedExperiment(), true)) {
        const std::string failure = mox::simulationFailure(model, theSession().simulation(), member);
        if (failure.empty()) continue;
        const std::string text =
            fmt::format("The simulation of experiment {} failed: {}.  Nothing was exported.", member + 1, failure);
        trace("Mox_ExportSim: %s\n", text.c_str());
        zuiMessageBox("Simulation Failed", text.c_str(), 1, nullptr, nullptr);
        return true;
    }
    return false;
}

}  // namespace

void handleMox_ExportSim(ZHashTable* msg)
{
    const FloatTabsReset tabsOff;
    const std::string filespec = msg->getS("filespec", "");
    if (filespec.empty() || selectedExperiment() < 0) return;
    if (refuseFailedSimulation()) return;
    mox::session::ExportSimulation command;
    command.filespec = filespec;
    command.plotcfg = msg->getS("plotcfg", "");
    command.exportOptions = *simulationExportOptions();
    const std::vector<fs::path> files = exportedFiles(filespec, command.plotcfg);
    const auto before = stamps(files);
    const ExportFinishedNotice notice(filespec);
    theSession().apply(command);
    // Remembered once written: the folder of a file that does not exist yet
    // would not be taken.
    const std::string written = writtenFile(files, before);
    if (!written.empty())
        rememberExportFolder(rememberedPath(filespec, written), kOutputPathKey, extensionOrTxt(filespec));
}

void handleMox_EndpointPanel(ZHashTable* msg)
{
    if (!toggleSubPanel(msg, "Mox_EndpointPanel", &xcore::ViewOptions::Mox_EndpointPanel)) return;
    const int selected = selectedExperiment();
    if (theViewOptions().Mox_EndpointPanel != 0) {
        if (ZUI* table = emptiedPanel(indexedName("Mox_EndpointPanelTable", selected).c_str())) {
            for (const kinetics::ParameterInfo* condition : mox::getInitialConditions(
                     static_cast<const kinetics::System&>(theDocument().model), selected, 0)) {
                addText(table, condition->name);
                addText(table, "");
            }
            updateEndpoints(table);
        }
    }
    ZUI::layoutRequest();
}

void handleMox_UpdateEndpoints(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    ZUI* table = findWidget(indexedName("Mox_EndpointPanelTable", selected));
    // A hidden endpoint panel keeps its table current; only a table hidden itself is skipped.
    if (table && !table->getI("hidden", 0)) updateEndpoints(table);
}

void updateEndpoints(ZUI* table)
{
    if (!table) return;
    const kinetics::System& model = theDocument().model;
    std::vector<int> experiments;
    bool equilibrium = false;
    mox::getExperimentIndicesForEndpoints(model, selectedExperiment(), experiments, equilibrium);
    if (experiments.empty()) return;
    const kinetics::SimulationState& state = theSession().simulation();
    ZUI* name = table->headChild;
    for (int species = 0; species < static_cast<int>(model.species.size()) && name && name->next; ++species) {
        ZUI* value = name->next;
        const double endpoint = mox::reagentEndpointValue(model, state, experiments.front(), species);
        value->putS("text", fmt::format("{:g}", endpoint).c_str());
        value->dirty();
        name = value->next;
    }
}

bool exportReagentEndpoints(const std::string& path)
{
    const std::string text =
        mox::reagentEndpointsText(theDocument().model, theSession().simulation(), selectedExperiment());
    // The chosen name, its links followed only where the system would; a failure says why.
    return mox::writeExportText(path, path, text);
}

void handleMox_ExportEndpointsAs(ZHashTable* msg)
{
    if (selectedExperiment() < 0) return;
    const std::string start = proposedExportPath("-end", msg->getS("fileExt", ""));
    zuiChooseFile("Export Endpoints", start.c_str(), 0, "type=Mox_ExportEndpoints", nullptr);
}

void handleMox_ExportEndpoints(ZHashTable* msg)
{
    const FloatTabsReset tabsOff;
    if (selectedExperiment() < 0) return;
    const std::string filespec = msg->getS("filespec", "");
    if (filespec.empty())
        zMsgQueue("type=Mox_ExportEndpointsAs");
    else {
        const ExportFinishedNotice notice(filespec);
        exportReagentEndpoints(filespec);
    }
}

namespace {
const ZMsgRegister registerSimulationExport{
    {"Mox_ExportSimPanel", handleMox_ExportSimPanel},
    {"Mox_exportSimEPSAxis1Label", handleMox_exportSimEPSAxis1Label},
    {"Mox_exportSimEPSAxis2Label", handleMox_exportSimEPSAxis2Label},
    {"Mox_ExportSimChooseFile", handleMox_ExportSimChooseFile},
    {"Mox_ExportSim", handleMox_ExportSim},
    {"Mox_EndpointPanel", handleMox_EndpointPanel},
    {"Mox_UpdateEndpoints", handleMox_UpdateEndpoints},
    {"Mox_ExportEndpointsAs", handleMox_ExportEndpointsAs},
    {"Mox_ExportEndpoints", handleMox_ExportEndpoints},
};
}  // namespace
