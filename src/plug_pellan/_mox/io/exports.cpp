/*
 * Writes the text tables of a simulation export or an analytic fit and, when Python is available,
 * hands their paths to the plotting calls. Tables go through writeTable, which prints into memory
 * and then commits or removes the file on disk. The TableFile it returns says whether a file
 * exists, and that decides what the plot options and the figure mention. An ExperimentFigure
 * gathers the paths, with "none" for an absent table, and drawFigure picks the script. Tables come
 * first, then the options appended to the plot configuration, then the figure, because each step
 * relies on the results of the one before.
 */
#include "plug_pellan/_mox/io/exports.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/io/export_table.h"
#include "plug_pellan/_mox/io/trace_exports.h"
#include "project/io/own_file.h"

namespace mox {
namespace {

namespace fs = std::filesystem;
using export_internal::ExportConfig;
using export_internal::ExportTraceCache;

// The last extension (after the last "." behind the last "/" or "\\", a leading "."
// not counting) replaced by `extension`, or `extension` appended without one.
std::string replaceExtension(const std::string& path, std::string_view extension)
{
    std::string result = path;
    // The loop body sees the indices from size - 1 down to 1. Index 0 is not looked at, so ".cfg"
    // keeps its whole name, and an empty path does not enter the loop. "run/a.b.mec" with ".txt"
    // is cut at the last dot and becomes "run/a.b.txt".
    for (std::size_t i = result.size(); i-- > 1;) {
        const char c = result[i];
        if (c == '/' || c == '\\') break;
        if (c == '.') {
            result.resize(i);
            break;
        }
    }
    // A missing dot is supplied, so "eps" and ".eps" give the same name; an empty extension leaves
    // a name that ends in a dot.
    if (extension.empty() || extension.front() != '.') result += '.';
    result += extension;
    return result;
}

// The folder `name` made beside the file `path` (in the working folder for a bare name),
// never through a link.
void createFolderBeside(const std::string& path, const char* name)
{
    pellan::io::makeOwnFolder((fs::path(path).parent_path() / name).string());
}

// One table of an export: written only when it has columns.
struct TableFile {
    std::string path;
    int columns = 0;
    // Filled by the print callback beside the table itself; simulationPlotOptions turns it into
    // the index lines.
    std::string indices;
    // Keeps a table that could not be stored apart from one that had no columns: the simulation
    // export stops at a failed main table but carries on after an empty one.
    bool failed = false;

    // Both tests are needed, since a failed commit leaves the column count positive. A
    // default-constructed TableFile counts as not written, which is how an optional table that was
    // never tried reads as absent.
    bool written() const { return columns > 0 && !failed; }
};

// Prints the table into memory and writes it in one piece; a table without columns
// removes an old file of its name instead. A failed write is reported and leaves an
// old file as it was. `chosen` is the file the user chose.
template <class Print>
TableFile writeTable(const std::string& path, const std::string& chosen, Print print)
{
    TableFile table;
    table.path = path;
    MemoryExportFile file;
    if (!file.get()) {
        reportExportFailure({path, ExportFailure::Kind::Failed, "the export could not be held in memory"});
        table.failed = true;
        return table;
    }
    table.columns = print(file.get(), &table.indices);
    if (table.columns <= 0) {
        // A negative count from the printer is folded into 0, so that later code meets one value
        // for "no table".
        table.columns = 0;
        removeOldExportFile(path, chosen);
    } else {
        table.failed = !file.commit(path, chosen);
    }
    return table;
}

// The ".debug.txt" trace of a simulation export, asked for by MOX_SIM_EXPORT_DEBUG
// set to a number other than 0; written when the export ends, however it ends.
class DebugLog {
public:
    DebugLog(std::string path, std::string chosen) : chosen_(std::move(chosen))
    {
        // The file is created only when the setting is on, and the null pointer turns line() and
        // the destructor into no-ops otherwise. Text that does not start with a number, such as
        // "yes", is 0 to atoi and leaves the trace off.
        const char* setting = std::getenv("MOX_SIM_EXPORT_DEBUG");
        if (setting && std::atoi(setting) != 0) {
            path_ = std::move(path);
            file_ = std::make_unique<MemoryExportFile>();
        }
    }
    ~DebugLog()
    {
        if (file_) file_->commit(path_, chosen_);
    }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void line(std::string_view text)
    {
        // The memory file can exist without a usable stream, the same case writeTable tests for;
        // the line is then dropped.
        if (file_ && file_->get()) std::fwrite(text.data(), 1, text.size(), file_->get());
    }

private:
    std::string path_;
    std::string chosen_;
    std::unique_ptr<MemoryExportFile> file_;
};

const kinetics::Experiment* experimentAt(const kinetics::System& model, int experiment)
{
    // A negative index is refused before the cast to an unsigned type. The pointer returned refers
    // into model.experiments and holds only as long as that vector is not changed.
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model.experiments.size()) return nullptr;
    return &model.experiments[static_cast<std::size_t>(experiment)];
}

// Start of the experiment's mixing-step domain on the time axis of its plots.
double domainStartTime(const kinetics::Experiment& e)
{
    // A negative domain selects no single mixing step, so there is no offset to apply.
    if (e.mixstepDomain < 0) return 0.0;
    double start = 0.0;
    double end = 0.0;
    double dilution = 1.0;
    kinetics::mixstepInfo(e, e.mixstepDomain, start, end, dilution);
    // This call has to come second: for an equilibrium experiment, from its series mixing step
    // onwards, the start it delivers takes the place of the one from mixstepInfo.
    if (e.metadata.isEquilibrium && e.mixstepDomain >= e.seriesMixstep)
        kinetics::eqMixstepInfo(e, e.mixstepDomain, start, end);
    return start;
}

// An option that was not set counts as a linear axis.
bool plotLogX(const kinetics::Experiment& e) { return e.metadata.plotLogX.value_or(false); }

// An experiment is a master here only if some other experiment points to it through masterId;
// having no master of its own is not enough.
bool namedAsSeriesMaster(const kinetics::System& model, const kinetics::Experiment& e)
{
    for (const kinetics::Experiment& other : model.experiments)
        if (other.masterId == e.id) return true;
    return false;
}

// "<name> <mixing step> exported from file '<model file>'.", the name without a
// trailing letter (the series position of "Titration 1a").
std::string infoLine(const kinetics::System& model, const kinetics::Experiment& e)
{
    std::string name = e.metadata.name.value_or("(Unknown)");
    // isalpha needs the cast, because a negative char is undefined for it. A missing name stays
    // "(Unknown)", as its last character is not a letter.
    if (!name.empty() && std::isalpha(static_cast<unsigned char>(name.back()))) name.pop_back();
    // Stored steps count from 0 and printed ones from 1: "Titration 1a" with domain 0 starts the
    // line with "Titration 1 Mixstep 1". Without a domain this part is empty.
    const std::string mixstep = e.mixstepDomain >= 0 ? fmt::format("Mixstep {}", e.mixstepDomain + 1) : std::string();
    return fmt::format("{} {} exported from file '{}'.\n\n", name, mixstep,
                       kinetics::getS(model.metadata, "filename", ""));
}

// What a figure is drawn from: the experiment script, or with `repositoryData` the data
// script (points marked "."); "none" marks a table not written.
struct ExperimentFigure {
    // May stay empty, because drawFigure turns an empty path into "none" for this table.
    std::string simulationTable;
    // The experiment script gets this text as it stands, so an absent table has to be "none" here
    // and not empty. Only the data-script branch of drawFigure converts an empty path.
    std::string dataTable = "none";
    std::string fitTable = "none";
    std::string figurePath;
    std::string xLabel;
    std::string yLabel;
    // A number built up in steps from 2: figureBase adds one for a series master and takes one off
    // without sigma, and the simulation export adds one for a combined plot.
    int arrangement = 2;
    double minLogExponent = -99.0;
    std::string boundsTable = "none";
    std::string svdTable = "none";
    std::string plotcfg;
    bool repositoryData = false;
};

// Fills the part that simulation and fit figures share. The tables keep their defaults, so the
// caller sets those it has before calling drawFigure.
ExperimentFigure figureBase(const kinetics::System& model, const kinetics::Experiment& e,
                            const kinetics::SimulationSettings& settings, const std::string& figurePath,
                            const std::string& plotcfg)
{
    ExperimentFigure figure;
    figure.figurePath = figurePath;
    figure.xLabel = kinetics::getS(e.metadata, "exportSimEPSAxis1Label", "Time (s)");
    figure.yLabel = kinetics::getS(e.metadata, "exportSimEPSAxis2Label", "Concentration (uM)");
    // The two adjustments are independent and can cancel out: a series master exported without
    // sigma ends at 2 + 1 - 1 = 2.
    if (namedAsSeriesMaster(model, e)) ++figure.arrangement;
    if (settings.simExportDataSigma == 0) --figure.arrangement;
    // The exponent matters only with a logarithmic axis, where an unset value becomes -3; a linear
    // axis passes -99 whatever the experiment stores.
    figure.minLogExponent = plotLogX(e) ? e.metadata.minLogscaleExponentX.value_or(-3.0) : -99.0;
    figure.plotcfg = plotcfg;
    return figure;
}

std::string orNone(const std::string& path) { return path.empty() ? std::string("none") : path; }

// The data script takes neither a simulation, a bounds nor an SVD table, so these fields have no
// effect when repositoryData is set.
void drawFigure(const ExperimentFigure& figure)
{
    const std::string configuration = orNone(figure.plotcfg);
    if (figure.repositoryData)
        plotData(orNone(figure.dataTable), figure.fitTable, figure.figurePath, figure.xLabel, figure.yLabel,
                 figure.arrangement, figure.minLogExponent, ".", configuration);
    else
        plotExperiment(orNone(figure.simulationTable), figure.dataTable, figure.fitTable, figure.figurePath,
                       figure.xLabel, figure.yLabel, figure.arrangement, figure.minLogExponent, figure.boundsTable,
                       figure.svdTable, configuration);
}

// The plot options of a simulation export, in the order the plotting script expects.
std::string simulationPlotOptions(const SimulationExportState& state, int experiment, const TableFile& data,
                                  const TableFile& simulation, const TableFile& residuals)
{
    // Model, settings and index are used without a test. The caller must have checked them, as
    // exportPellanSimulation does before it writes its first table.
    const kinetics::System& model = *state.model;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    std::string text;
    text += fmt::format("plot_sigma {}\n", state.settings->simExportDataSigma);
    text += fmt::format("plot_residuals {}\n", e.metadata.plotResiduals.value_or(false) ? 1 : 0);
    // The sense is inverted: forcing homogenous normalization writes 0.
    text += fmt::format("norm_residuals {}\n", state.forceHomogenousNormalization ? 0 : 1);
    const int transformedState = e.metadata.plotTransformedObservablesState.value_or(0);
    const int eigenCount = e.metadata.eigenCountSVD.value_or(0);
    // The line is written only when both numbers are set. With 6 observables, 2 of them
    // transformed, and an eigen count of 3, it reads "color_offset 4,3".
    if (transformedState != 0 && eigenCount != 0) {
        const int plain = static_cast<int>(e.observables.size()) -
                          kinetics::observablesTransformedCount(e, nullptr, nullptr);
        text += fmt::format("color_offset {},{}\n", plain, eigenCount);
    }
    // The indices of a table that was not written are dropped, because its printer may have filled
    // them before the commit failed and the options must not refer to an absent file.
    const std::string dataIndices = data.written() ? data.indices : std::string();
    const std::string simIndices = simulation.written() ? simulation.indices : std::string();
    const std::string resIndices = residuals.written() ? residuals.indices : std::string();
    const bool anyIndices = !dataIndices.empty() || !simIndices.empty() || !resIndices.empty();
    bool indexLines = true;
    // Mode 0 returns an empty list when no observable has a custom colour, so the combined list
    // below replaces it only if at least one was chosen.
    std::string colors = getCustomPlotColors(model, 0);
    if (!colors.empty() && e.metadata.plotCombined.value_or(false) && anyIndices) {
        // The script colours every plotted master's observables from this list instead.
        colors = getCustomPlotColors(model, 1);
        indexLines = false;
    }
    if (!colors.empty()) text += fmt::format("custom_colors {}\n", colors);
    if (indexLines) {
        if (!dataIndices.empty()) text += fmt::format("data_indices {}\n", dataIndices);
        if (!simIndices.empty()) text += fmt::format("sim_indices {}\n", simIndices);
        if (!resIndices.empty()) text += fmt::format("res_indices {}\n", resIndices);
    }
    return text + observableNamePlotOptions(model, experiment);
}

// The plot-configuration file is the one export file added to rather than replaced.
void appendToPlotConfiguration(const std::string& path, std::string_view text)
{
    std::FILE* file = openExportFileAt(path, {}, false);
    if (!file) return;
    // The flush belongs to the test, since a full disk may show up only when the buffered text
    // leaves the process.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    // Saved now because fclose can change errno.
    const int error = errno;
    // fclose stands first in the condition so that it runs whether or not the write succeeded. The
    // message then uses its errno if the write was good, and the saved one if the write had
    // already failed.
    if (std::fclose(file) != 0 || !written)
        reportExportFailure({path, ExportFailure::Kind::Failed, std::strerror(written ? errno : error)});
}

// The settings the tables of one simulation export start from. Each table copies them and changes
// its own fields, so a change here reaches all those tables.
ExportConfig simulationTableConfig(const kinetics::SimulationSettings& settings, const kinetics::Experiment& e)
{
    ExportConfig config;
    config.useTabs = settings.simExportUseTabs != 0;
    config.logTimeSpacing = plotLogX(e);
    config.mixstepDomain = e.mixstepDomain;
    config.cellWidth = 13;
    config.significantDigits = 0;
    // Equals the default of 200 export steps plus one; the simulated and the bounds table replace
    // it with the requested number of points.
    config.resamplePoints = 201;
    return config;
}

// A null result and one without experiments and trial values both mean that there is no bounds
// table to write.
bool hasBoundaryTraces(const fitting::BoundaryTraceResult* result)
{
    return result && (!result->experiments.empty() || !result->trialValues.empty());
}

}  // namespace

std::string textAndCfgPath(const std::string& filespec)
{
    if (filespec.empty()) return {};
    const fs::path path(filespec);
    // A bare file name has an empty parent, so the folder is then relative to the working folder.
    // The file name itself is kept, extension included.
    const fs::path folder = path.parent_path() / kTextAndCfgFolder;
    pellan::io::makeOwnFolder(folder.string());
    return (folder / path.filename()).string();
}

void exportPellanSimulation(const SimulationExportState& state, const kinetics::SimulationState& simulation,
                            int experiment, const std::string& basePath, const std::optional<std::string>& plotcfg)
{
    // Model and settings are required. The repository, the boundary traces and the export steps
    // may be null, and each is tested before it is used.
    if (!state.model || !state.settings) return;
    const kinetics::System& model = *state.model;
    const kinetics::Experiment* found = experimentAt(model, experiment);
    if (!found) return;
    const kinetics::Experiment& e = *found;
    const kinetics::SimulationSettings& settings = *state.settings;

    // An empty plot configuration is treated like one that was not given.
    const bool withPlotcfg = plotcfg && !plotcfg->empty();
    // Without a chosen file every name would be a bare extension in the working folder.
    if (basePath.empty() && !withPlotcfg) return;
    // The folder goes beside the chosen file, not beside the plot configuration, which may lie
    // elsewhere.
    if (withPlotcfg) createFolderBeside(basePath, "Histograms");
    // Tables take their names from the plot configuration when there is one: "cfg/run.cfg" gives
    // "cfg/run.data.txt" and "cfg/run.res.txt". The figure is still named from basePath.
    const std::string outputBase = withPlotcfg ? *plotcfg : basePath;
    const auto named = [&outputBase](std::string_view extension) { return replaceExtension(outputBase, extension); };
    const double startTime = domainStartTime(e);
    const bool dataSigma = settings.simExportDataSigma != 0;
    // Both ends of the range are points, so 500 steps give 501 points, and a null pointer stands
    // for 200 steps.
    const int exportPoints = (state.exportSteps ? *state.exportSteps : 200) + 1;
    const ExportConfig common = simulationTableConfig(settings, e);

    ExportConfig dataConfig = common;
    dataConfig.timeOffset = startTime;
    dataConfig.exportSigma = dataSigma;
    // The callback runs inside writeTable and is not kept, so capturing locals by reference is
    // fine.
    const TableFile data = writeTable(named(".data.txt"), basePath, [&](std::FILE* file, std::string* indices) {
        return exportMeasuredData(model, file, experiment, dataConfig, dataSigma, indices);
    });
    // Only a failed write ends the export. An experiment without measured data has no columns here
    // and goes on to its residuals and simulation.
    if (data.failed) return;

    // Created after the data table, so an export that stops there leaves no trace file. From here
    // on the destructor writes the trace on each return path.
    DebugLog debug(named(".debug.txt"), basePath);
    debug.line(fmt::format("sim export debug: startTime={:g} mixstepDomain={} plotLogX={}\n", startTime,
                           e.mixstepDomain, plotLogX(e) ? 1 : 0));
    // Shared by the residual, simulation and SVD tables of this one call. It must not outlive the
    // call, because it belongs to this model and this simulation.
    ExportTraceCache cache;

    ExportConfig residualConfig = common;
    residualConfig.timeOffset = startTime;
    // Both residual tables come from here and differ only in their extension and the normalisation
    // flag.
    const auto writeResiduals = [&](std::string_view extension, bool normalized) {
        return writeTable(named(extension), basePath, [&](std::FILE* file, std::string* indices) {
            return exportResiduals(model, simulation, cache, file, experiment, residualConfig, normalized, false,
                                   indices);
        });
    };
    // Kept until the end because the plot options list the indices of the normalised residuals,
    // not those of the unnormalised ones.
    const TableFile residuals = writeResiduals(".res.txt", true);
    if (residuals.failed) return;
    debug.line(fmt::format("residuals-normalized: {} columns\n", residuals.columns));
    const TableFile unnormalized = writeResiduals(".resu.txt", false);
    if (unnormalized.failed) return;
    debug.line(fmt::format("residuals-unnormalized: {} columns\n", unnormalized.columns));

    const std::string simulationPath = named(".txt");
    const std::string infoPath = named(".info.txt");
    // The index is tested first, as the simulation may hold fewer experiments than the model.
    const bool simulated = static_cast<std::size_t>(experiment) < simulation.experiments.size() &&
                           simulation.experiments[static_cast<std::size_t>(experiment)].observables.columnCount() > 0;
    if (!simulated) {
        // Old files of both names go, so that an earlier simulation does not stay beside the new
        // data. The return also means that no figure is drawn, even if a data table was written.
        removeOldExportFile(simulationPath, basePath);
        removeOldExportFile(infoPath, basePath);
        return;
    }
    ExportConfig simulationConfig = common;
    // The simulated curve is written at the requested number of points, independent of the 201 in
    // the common settings.
    simulationConfig.resample = true;
    simulationConfig.resamplePoints = exportPoints;
    const TableFile simulationTable = writeTable(simulationPath, basePath, [&](std::FILE* file, std::string* indices) {
        return exportSimulation(model, simulation, cache, file, experiment, simulationConfig, false, indices);
    });
    // The info text is written only once its table has been stored, and a failure of either ends
    // the export before any optional table or figure.
    if (simulationTable.failed || !writeExportText(infoPath, basePath, infoLine(model, e))) return;

    // Stays unwritten unless the block below runs. A failure there is not tested for, so the
    // export continues and the figure simply gets "none".
    TableFile bounds;
    if (settings.plotVaridomeBoundsTraces != 0 && hasBoundaryTraces(state.boundaryTraces)) {
        ExportConfig boundsConfig = common;
        // A negative domain selects no single mixing step, unlike in the tables above, which keep
        // the experiment's own.
        boundsConfig.mixstepDomain = -1;
        boundsConfig.resamplePoints = exportPoints;
        bounds = writeTable(named(".vdbounds.txt"), basePath, [&](std::FILE* file, std::string* indices) {
            return exportVaridomeBounds(model, *state.boundaryTraces, file, experiment, boundsConfig, dataSigma,
                                        indices);
        });
    }
    debug.line(fmt::format("varidome-bounds: {} columns\n", bounds.written() ? bounds.columns : 0));

    TableFile svd;
    // The order of the tests matters: the repository is dereferenced in the last one, which also
    // spares an experiment without overlay observables the table.
    if (settings.plotBestModelFit != 0 && state.repository &&
        export_internal::getSVDOverlayObservableCount(cache, model, *state.repository, experiment) > 0) {
        ExportConfig svdConfig = common;
        svdConfig.timeOffset = startTime;
        svdConfig.mixstepDomain = -1;
        // Switched off even when the plot has a logarithmic time axis, for which the common
        // settings switch it on.
        svdConfig.logTimeSpacing = false;
        svd = writeTable(named(".svd.txt"), basePath, [&](std::FILE* file, std::string* indices) {
            return exportSVDOverlay(model, *state.repository, cache, file, experiment, svdConfig, dataSigma, indices);
        });
        debug.line(fmt::format("svd-overlay: {} columns\n", svd.written() ? svd.columns : 0));
    }

    // Without Python the tables written so far remain the whole result, and the plot configuration
    // is left as it was.
    if (pythonEnsureAvailable()) {
        // The options have to be in the file before drawFigure, which passes the same file to the
        // plotting call as its configuration.
        if (withPlotcfg)
            appendToPlotConfiguration(*plotcfg,
                                      simulationPlotOptions(state, experiment, data, simulationTable, residuals));
        ExperimentFigure figure =
            figureBase(model, e, settings, replaceExtension(basePath, ".eps"), withPlotcfg ? *plotcfg : "");
        // Comes on top of the steps in figureBase: a combined plot of a series master with sigma
        // ends at 2 + 1 + 1 = 4.
        if (e.metadata.plotCombined.value_or(false)) ++figure.arrangement;
        // An empty path is enough here, while the tables below keep their "none" unless a file was
        // written.
        figure.simulationTable = simulationTable.written() ? simulationTable.path : std::string();
        if (data.written()) figure.dataTable = data.path;
        if (bounds.written()) figure.boundsTable = bounds.path;
        if (svd.written()) figure.svdTable = svd.path;
        drawFigure(figure);
    }

    debug.line(fmt::format("data_file={}\n", data.written() ? data.path : "(none)"));
    debug.line(fmt::format("sim_file={}\n", simulationTable.written() ? simulationTable.path : "(none)"));
    debug.line(fmt::format("res_file={}\n", data.written() ? named(".res.txt") : "(none)"));
}

std::string getCustomPlotColors(const kinetics::System& model, int combined)
{
    // Default colours for the combined list, taken by observable index and repeated after twelve,
    // so index 12 gets the first colour again.
    static constexpr std::array<std::uint32_t, 12> plotColors = {
        0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
        0x00AA00, 0x9966FF, 0xFF6600, 0x3399FF, 0xFF99FF, 0x009966,
    };
    std::string list;
    bool anyCustom = false;
    for (const kinetics::Experiment& e : model.experiments) {
        // Only experiments without a master contribute; those that name a master are passed over
        // and add no entries.
        if (e.masterId != -1) continue;
        for (int i = 0; i < static_cast<int>(e.observables.size()); ++i) {
            if (combined) {
                // Only an explicit false hides an observable; one without an entry counts as
                // plotted. Without `combined`, hidden ones keep their place, so that positions in
                // the list still match the observables.
                const auto plotted = e.metadata.plottedObservables.find(i);
                if (plotted != e.metadata.plottedObservables.end() && !plotted->second) continue;
            }
            const auto stored = e.metadata.observableColors.find(i);
            // Red, green, blue and alpha from the high byte down; 0 is no colour.
            const std::uint32_t rgba =
                stored != e.metadata.observableColors.end() ? static_cast<std::uint32_t>(stored->second) : 0;
            // Dropping the alpha byte turns 0x3366CCFF into 0x3366CC, printed as "#3366CC". The
            // tests below look at rgba and not at rgb, so opaque black, 0x000000FF, still counts
            // as a custom colour.
            std::uint32_t rgb = rgba >> 8;
            if (rgba != 0)
                anyCustom = true;
            else if (combined)
                rgb = plotColors[static_cast<std::size_t>(i) % plotColors.size()];
            if (!list.empty()) list += ',';
            list += rgba != 0 || combined ? fmt::format("#{:02X}{:02X}{:02X}", rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)
                                          : std::string("0");
        }
    }
    // A list of nothing but "0" says nothing, and the empty text lets the caller leave out its
    // colour line. The combined list is returned even if it holds only default colours.
    if (!combined && !anyCustom) return {};
    return list;
}

int exportAnalyticFitWorkflow(const kinetics::System& model, const fitting::FitConfig& fitConfig,
                              const fitting::FitRunState& runState, bool fitRunning,
                              const fitting::FitResults& results, const kinetics::SimulationState& simulation,
                              const kinetics::SimulationSettings& settings, const std::string& basePath,
                              int experimentId, bool writeData, std::string& dataPath, std::string& curvePath)
{
    // Cleared before the first return, so that the caller does not take paths from an earlier call
    // for new files.
    dataPath.clear();
    curvePath.clear();
    if (basePath.empty()) return 0;
    // Takes an experiment id, not an index. The data and simulation tables need the index found
    // here, while exportAnalyticFit is given the id.
    const std::optional<int> experiment = kinetics::findExperimentIndex(model, experimentId);
    if (!experiment) return 0;
    ExportConfig config;
    config.exportSigma = true;
    config.useTabs = settings.simExportUseTabs != 0;
    config.significantDigits = 0;

    if (writeData) {
        const TableFile data = writeTable(replaceExtension(basePath, ".data.txt"), basePath, [&](std::FILE* file, std::string*) {
            return exportAnalyticFitData(model, results, file, *experiment, config, true);
        });
        if (data.written()) dataPath = data.path;
    }
    // The simulated table is the fallback in three cases: data was not asked for, it had no
    // columns, or its file could not be written.
    if (dataPath.empty()) {
        ExportTraceCache cache;
        const TableFile simulated = writeTable(replaceExtension(basePath, ".sim.txt"), basePath, [&](std::FILE* file,
                                                                                             std::string* indices) {
            return exportSimulation(model, simulation, cache, file, *experiment, config, false, indices);
        });
        if (simulated.written()) dataPath = simulated.path;
    }
    const TableFile curve = writeTable(replaceExtension(basePath, ".fn.txt"), basePath, [&](std::FILE* file,
                                                                                   std::string* indices) {
        return exportAnalyticFit(model, fitConfig, runState, fitRunning, results, file, experimentId, config, false,
                                 indices);
    });
    // A return of 0 speaks only of the curve; dataPath may still name a table that was written.
    if (!curve.written()) return 0;
    curvePath = curve.path;
    return curve.columns;
}

void exportPellanAnalyticFit(const kinetics::System& model, const fitting::FitConfig& fitConfig,
                             const fitting::FitRunState& runState, bool fitRunning,
                             const fitting::FitResults& results, const kinetics::SimulationState& simulation,
                             const kinetics::SimulationSettings& settings, int experiment,
                             const std::string& basePath, const std::string& figurePath,
                             const std::string& plotcfg, bool writeData, bool repository)
{
    const kinetics::Experiment* e = experimentAt(model, experiment);
    if (!e) return;
    std::string dataPath;
    std::string curvePath;
    // The count is not needed, because an absent curve shows as an empty curvePath, which becomes
    // "none" below. The figure is then still drawn from the data or simulation table.
    exportAnalyticFitWorkflow(model, fitConfig, runState, fitRunning, results, simulation, settings, basePath, e->id,
                              writeData, dataPath, curvePath);
    if (!pythonEnsureAvailable()) return;
    // The names join the configuration the dialog wrote; none is made for them alone.
    if (plotcfg != "none" && fs::is_regular_file(plotcfg))
        appendToPlotConfiguration(plotcfg, observableNamePlotOptions(model, experiment));
    ExperimentFigure figure = figureBase(model, *e, settings, figurePath, plotcfg);
    figure.fitTable = orNone(curvePath);
    figure.repositoryData = repository;
    // The workflow hands back one path for either kind of table, and the extension tells them
    // apart: "run.data.txt" is measured data, "run.sim.txt" a simulation.
    const bool dataTable = dataPath.find(".data.txt") != std::string::npos;
    if (repository) {
        // May be empty when neither table was written; drawFigure converts it for the data script.
        figure.dataTable = dataPath;
    } else {
        // Exactly one of the two slots receives the path. If there is no path at all, the
        // simulation slot is left empty and drawFigure makes it "none".
        figure.simulationTable = dataTable ? std::string("none") : dataPath;
        figure.dataTable = dataTable ? dataPath : std::string("none");
    }
    drawFigure(figure);
}

}  // namespace mox
