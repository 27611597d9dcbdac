/*
 * Exports the selected collection in a chain of messages. The first handler opens an export dialog
 * that suits the collection's shape, or passes on to a file chooser when Python is not available.
 * Both ways lead to the handler that receives the filename, which writes a text table first and
 * then, with Python, has a figure plotted from that table. The collection is not carried in the
 * messages: the first and last handlers each read the selection anew, so the export follows the
 * row selected at that moment.
 */
#include "plug_pellan/_mox/ui/repository/repo_export.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "kinetics/data/repository_export.h"
#include "kinetics/data/repository_operations.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/frame/export_replacements.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

namespace {

namespace fs = std::filesystem;
namespace repo = kinetics::repo;

constexpr const char* kPathKey = "Mox_outputDataPath";

const kinetics::TraceRepository& repository() { return theDocument().repository; }

std::int64_t collectionInt(int id, const char* key, std::int64_t fallback)
{
    return repo::collectionInteger(repository(), id, key, fallback);
}

ZUI* dataPlot(int id) { return findWidget(fmt::format("Mox_DataPlot{}", id)); }

// A collection without a plot reports mode 0, the same as a plot that has no mode set.
int plotViewMode(int id)
{
    ZUI* plot = dataPlot(id);
    return plot ? plot->getI("viewmode", 0) : 0;
}

template <typename Map>
double realIn(const Map& values, const char* key, double fallback)
{
    const auto it = values.find(key);
    return it != values.end() ? it->second : fallback;
}

// Trace collections are looked up first, then spectral ones. A collection that lacks the key gives
// the fallback at once, without a second lookup.
double collectionReal(int id, const char* key, double fallback)
{
    if (const kinetics::TraceCollectionInfo* c = repository().getCollection(id))
        return realIn(c->doubleMetadata, key, fallback);
    if (const spectra::SpectralCollection* s = repository().getSpectralCollection(id))
        return realIn(s->doubleMetadata, key, fallback);
    return fallback;
}

// Replaces the last extension only, or adds one: run.v2.cfg with .txt becomes run.v2.txt, but
// run.v2 becomes run.txt. The new extension may have two parts, so run.cfg with .ref.txt becomes
// run.ref.txt.
std::string withExtension(const std::string& path, const char* extension)
{
    return fs::path(path).replace_extension(extension).string();
}

// The collection as a table without header: a trace collection by its traces, a spectral
// collection of single spectra (fitted components, decomposition vectors) by all of them side
// by side, any other spectral collection by its first matrix.
bool writeTable(int id, const std::string& path, const std::string& chosen)
{
    // The table's name is taken afresh first, so the writer below never follows a link there.
    std::FILE* reserved = mox::openExportFileAt(path, chosen, true);
    if (!reserved) return false;
    std::fclose(reserved);
    if (repository().getCollection(id)) return repo::exportCollectionAsText(repository(), id, path, false) == 0;
    // Both exporters return 0 for success. The first matrix is written only when the side-by-side
    // export gives another result, so the order of the two calls decides the table's form.
    return repo::exportSpectraSideBySideAsText(repository(), id, path) == 0 ||
           repo::exportSpectralCollectionAsText(repository(), id, path, false) == 0;
}

// The folder of `filespec` becomes the next proposal. Only a folder holding a file is
// taken, and the figure may not be there: the table stands for it when beside it.
void rememberOutputFolder(const std::string& filespec, const std::string& table)
{
    // Parent folders are compared as written, without resolving them. For /a/run.eps and
    // /a/run.txt the table is passed on; for a table in /t the chosen path is.
    const bool tableBeside = fs::path(table).parent_path() == fs::path(filespec).parent_path();
    rememberExportFolder(tableBeside ? table : filespec, kPathKey, "txt");
}

// In the view over wavelength, the reconstruction is drawn against the data it was made from.
void writeReferenceTable(int id, const std::string& base)
{
    if (plotViewMode(id) != 2 || collectionInt(id, "reconstructed", 0) == 0) return;
    const std::int64_t observed = collectionInt(id, "observedSpectraId", 0);
    // Metadata integers have 64 bits while member ids are int. Without this check the cast could
    // turn 4294967301 into 5 and find the collection of another member.
    if (observed < 0 || observed > INT32_MAX) return;
    const int reference = repo::collectionContainingMember(repository(), static_cast<int>(observed));
    const std::string path = withExtension(base, ".ref.txt");
    // No file is opened when no collection contains the observed member. Failures are only logged
    // here, since the main table is already written and the figure can still be drawn.
    std::FILE* reserved = reference >= 0 ? mox::openExportFileAt(path, {}, true) : nullptr;
    if (reserved) std::fclose(reserved);
    if (!reserved || repo::exportCollectionAsText(repository(), reference, path, false) != 0)
        trace("Mox_ExportDataWithFilename: no reference table %s for collection %d\n", path.c_str(), id);
}

// Decomposition vectors keep the colours of their components in the figure.
void appendColorOffset(int id, const std::string& plotcfg)
{
    if (collectionInt(id, "spectralAmplitudesSVD", 0) == 0 && collectionInt(id, "spectralBasisSVD", 0) == 0) return;
    int n = 0;
    if (const kinetics::TraceCollectionInfo* c = repository().getCollection(id))
        n = static_cast<int>(c->traceIds.size());
    else if (const spectra::SpectralCollection* s = repository().getSpectralCollection(id))
        n = static_cast<int>(s->matrixIds.size());
    // An empty collection, or an export without a plot configuration, has nothing to add.
    if (n <= 0 || plotcfg.empty()) return;
    // The false keeps what the configuration already holds, as this line is added to it; the table
    // writers pass true to start afresh.
    std::FILE* file = mox::openExportFileAt(plotcfg, {}, false);
    if (!file) {
        trace("Mox_ExportDataWithFilename: cannot append to %s\n", plotcfg.c_str());
        return;
    }
    // A collection of 4 vectors adds "color_offset 0,4".
    std::fprintf(file, "color_offset %d,%d\n", 0, n);
    std::fclose(file);
}

// The figure's axis names where the export dialog leaves them empty: a spectral
// collection's table runs over wavelength with a column per spectrum, a trace
// collection's over time (or wavelength when its traces are spectra).
struct AxisNames {
    const char* x;
    const char* y;
    const char* z;
};

AxisNames axisNames(int id)
{
    // The members point to string literals, so the struct owns nothing and can be returned by
    // value.
    if (!repository().getCollection(id)) return {"Wavelength (nm)", "Spectrum", "Signal"};
    const char* x = collectionInt(id, "vsWavelength", 0) != 0 ? "Wavelength (nm)" : "Time (s)";
    return {x, collectionInt(id, "dimensions", 0) == 3 ? "Trace row" : "Signal", "Signal"};
}

}  // namespace

void handleMox_ExportData(ZHashTable*)
{
    const int id = getSelectedCollectionId();
    if (id < 0) return;
    // Without Python no figure can be made, so the plot dialogs are skipped and only a filename is
    // asked for.
    if (!mox::pythonEnsureAvailable()) {
        zMsgQueue("type=Mox_ExportDataChooseFile fileSuf=-data");
        return;
    }
    const char* tail = "exportHandler=Mox_ExportDataWithFilename";
    // The first test takes collections without a dimensions entry as 2D. Among 3-dimensional ones
    // the plot's current view decides, and one without a plot gets the 3D dialog because its mode
    // reads as 0.
    if (collectionInt(id, "dimensions", 0) != 3) {
        zMsgQueue("type=Mox_ExportDialog dlgName=exportData2Dialog expType=exportData2 %s dlgTitle='Export 2D Data' "
                  "pathKey=Mox_outputDataPath fileSuf=-data",
                  tail);
    } else if (plotViewMode(id) == 2) {
        zMsgQueue("type=Mox_ExportDialog dlgName=exportWavelenDialog expType=exportWavelen %s dlgTitle='Export vs "
                  "Wavelen' pathKey=Mox_outputDataPath fileSuf=-data",
                  tail);
    } else {
        zMsgQueue("type=Mox_ExportDialog dlgName=exportData3Dialog expType=exportData3 %s dlgTitle='Export 3D Data' "
                  "pathKey=Mox_outputDataPath fileSuf=-data",
                  tail);
    }
}

void handleMox_ExportDataChooseFile(ZHashTable* msg)
{
    // The proposal joins the remembered folder, the project's name and the suffix and extension
    // from the message. The callback works out which files the chosen path would lead to, given
    // whether Python is available, and returns those that already exist.
    const std::string start =
        mox::panels::composeExportFilename(AppConfig::instance().mox.getS(kPathKey, "./"),
                                           mox::filename(theDocument().model), msg->getS("fileSuf", ""),
                                           msg->getS("fileExt", ""));
    zuiChooseSaveFile("Export Data", start.c_str(), "type=Mox_ExportDataWithFilename", [](const std::string& path) {
        return mox::panels::existingFiles(
            mox::panels::exportFiles(mox::panels::ExportWorkflow::Data, path, mox::pythonEnsureAvailable()));
    });
}

void handleMox_ExportDataWithFilename(ZHashTable* msg)
{
    const std::string filespec = msg->getS("filespec", "");
    const std::string plotcfg = msg->getS("plotcfg", "");
    const int id = getSelectedCollectionId();
    if (id < 0 || filespec.empty()) return;
    // A named local, so it lives until the handler returns by whichever path, failed writes
    // included. It comes after the checks, so a request without a selection or filename creates
    // none.
    const ExportFinishedNotice notice(filespec);
    // The configuration path, when given, places the text files while the figure keeps the chosen
    // name: filespec /a/run.eps with plotcfg /t/p.cfg gives the table /t/p.txt and the figure
    // /a/run.eps.
    const std::string base = plotcfg.empty() ? filespec : plotcfg;
    const std::string table = withExtension(base, ".txt");
    // Compared after a failed write to see whether the failure was already shown on the way, so
    // that the user does not get a second box for it.
    const int failuresBefore = exportFailuresShown();
    if (!writeTable(id, table, filespec)) {
        trace("Mox_ExportDataWithFilename: could not write %s\n", table.c_str());
        if (exportFailuresShown() == failuresBefore) showExportFailure(table);
        return;
    }
    rememberOutputFolder(filespec, table);
    // The table alone is the complete export when Python is not available.
    if (!mox::pythonEnsureAvailable()) return;
    const std::string figure = withExtension(filespec, ".eps");
    const AxisNames names = axisNames(id);
    if (collectionInt(id, "dimensions", 0) == 3) {
        // The stored exponent, or -3 when none is stored, applies only with logZ set; otherwise
        // -99 is passed. The 2D branch does the same with logX.
        const double logOffset = collectionInt(id, "logZ", 0) != 0 ? collectionReal(id, "minLogscaleExponentZ", -3) : -99;
        // Written before the plot call, from the same base name as the table, so the file is in
        // place when the figure is drawn.
        writeReferenceTable(id, base);
        mox::plotData3D(table, "none", figure, names.x, names.y, names.z, plotViewMode(id), logOffset, plotcfg);
    } else {
        const double logOffset = collectionInt(id, "logX", 0) != 0 ? collectionReal(id, "minLogscaleExponentX", -3) : -99;
        const bool lines = collectionInt(id, "vsWavelength", 0) != 0 || collectionInt(id, "exportDataLines", 0) != 0;
        // Must precede the plot call, which is handed the same configuration file.
        appendColorOffset(id, plotcfg);
        mox::plotData(table, "none", figure, names.x, names.y, 2, logOffset, lines ? "-" : ".", plotcfg);
    }
}

const ZMsgRegister registerRepoExport{
    {"Mox_ExportData", handleMox_ExportData},
    {"Mox_ExportDataChooseFile", handleMox_ExportDataChooseFile},
    {"Mox_ExportDataWithFilename", handleMox_ExportDataWithFilename},
};
