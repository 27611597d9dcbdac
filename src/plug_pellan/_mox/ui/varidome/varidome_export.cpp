/*
 * Writes the Varidome's results out, either as a plain boundary table into an open file or as a
 * data file with figures at a path the user picks. The user's export runs as a chain of messages:
 * the save panel sends Mox_exportVaridome, the session writes the data file, and a delayed message
 * then draws the figures with Python. What must survive between those messages sits in one
 * PendingExport held by the UI. An export that fails, or that has no Python, ends early and clears
 * its notice itself.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_export.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/fit_report.h"
#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/frame/export_replacements.h"
#include "plug_pellan/_mox/ui/experiments/simulation_export.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"
#include "plug_pellan/_mox/ui/varidome/varidome_table_rules.h"
#include "plug_pellan/_mox/ui/varidome/varidome_views.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;
namespace fs = std::filesystem;

// Config key of the folder the save panel starts in; a successful export stores its folder under
// the same key.
constexpr const char* kOutputPathKey = "Mox_outputSimPath";
// With 1024 rows the palette steps by 1/1023 in v, so it runs from 0 to about 1.
constexpr int kPaletteRows = 1024;

std::string withExtension(const std::string& path, const char* extension)
{
    return replaceExtension(path.c_str(), extension, true);
}

// The extension without its dot: "run.csv" gives "csv", while "run" and "run." both give "txt",
// since a lone dot has size 1.
std::string extensionOrTxt(const std::string& filespec)
{
    const std::string extension = fs::path(filespec).extension().string();
    return extension.size() > 1 ? extension.substr(1) : std::string("txt");
}

// Figures are named after the path the user chose, the palette after the data file, and the two
// may lie in different folders.
void makeFigures(const std::string& filespec, const std::string& dataPath)
{
    mox::plotVaridome(dataPath, withExtension(filespec, "1d.eps"), "1d", "default");
    const std::string palette = withExtension(dataPath, "palette.txt");
    // Taken first, so the palette's writer never follows a link there; a refusal has shown its box.
    std::FILE* reserved = mox::openExportFileAt(palette, filespec, true);
    // Closed at once because saveVDPaletteCSV opens the file again by its name.
    if (reserved) std::fclose(reserved);
    // VDColorCurrent takes the colour mode in force when the figures are drawn, which is some
    // frames after the export was asked for.
    if (reserved && saveVDPaletteCSV(palette.c_str(), VDColorCurrent, kPaletteRows) == 0) {
        trace("Mox_exportVaridome: palette file not written\n");
        showExportFailure();
    }
    mox::plotVaridome(dataPath, withExtension(filespec, "contourf.eps"), "contourf1024", "default");
    mox::plotVaridome(dataPath, withExtension(filespec, "normfwd.eps"), "normrates", "default");
}

}  // namespace

// Builds the whole text in memory and writes it in one go. The session must already hold a results
// object.
void exportVaridomeBoundaryTable(std::FILE* file)
{
    session::ProjectSession& s = theSession();
    const fitting::VaridomeResults& results = *s.varidomeResults();
    BoundaryTableTextInput input;
    input.description = mox::testConfigurationDescription(moxUi().autotest != 0, s.constraintUI(), s.settings().solver,
                                                          s.settings().simulation, AppArgs::instance().testConfiguration);
    input.exportMultiple = s.settings().varidome.exportMultiple;
    input.bestChi2 = varidomeBestChi2(results, varidomeModelFitChi2());
    input.paramCount = getParamsInVaridome();
    const std::string text = varidomeBoundaryTableText(results, input);
    std::fwrite(text.data(), 1, text.size(), file);
}

namespace {

// An export of no Varidome would write an empty report and draw empty figures.
bool refuseWithoutVaridome()
{
    // Results without boundaries count as no Varidome. Both handlers ask, because the results can
    // change while the save panel is open.
    if (!theSession().varidomeResults()->boundaries.empty()) return false;
    trace("Mox_exportVaridome: no Varidome to export\n");
    zuiMessageBox("Nothing to Export", "There is no Varidome to export.  Run the Varidome first.", 1, nullptr,
                  nullptr);
    return true;
}

}  // namespace

void handleMox_exportVaridomeAs(ZHashTable* msg)
{
    if (refuseWithoutVaridome()) return;
    const std::string start = mox::panels::composeExportFilename(
        AppConfig::instance().mox.getS(kOutputPathKey, "./"), mox::filename(theDocument().model), "-vdp",
        msg->getS("fileExt", ""));
    // The callback lists the export's files that already exist for the chosen path. Python's
    // availability matters to that list, as the figures and the palette are made only with it.
    zuiChooseSaveFile("Export Varidome", start.c_str(), "type=Mox_exportVaridome", [](const std::string& path) {
        return mox::panels::existingFiles(
            mox::panels::exportFiles(mox::panels::ExportWorkflow::Varidome, path, mox::pythonEnsureAvailable()));
    });
}

namespace {

// The dialog is opened and later closed by this name, so both places must use it.
constexpr const char* kFiguresBox = "varidomeExportProgress";

// The figures wait for two drawn frames: the box saying they are being drawn
// is on screen before Python holds the window.
struct PendingFigures {
    std::string filespec;
    std::string dataPath;
};
// An export in progress: `figures` is set only between the written data file and the drawing,
// `notice` from before the data file is written until the export ends.
struct PendingExport {
    std::optional<PendingFigures> figures;
    std::optional<ExportFinishedNotice> notice;
};

PendingExport& pendingExport() { return moxUi().state<PendingExport>(); }

void drawPendingFigures()
{
    const FloatTabsReset tabsOff;
    if (pendingExport().figures) {
        // Copied out and cleared before the drawing, so a second call meanwhile finds nothing
        // pending and does not draw twice.
        const PendingFigures figures = *pendingExport().figures;
        pendingExport().figures.reset();
        makeFigures(figures.filespec, figures.dataPath);
        zMsgQueue("type=zuiDialogClose die=1 dialogName=%s", kFiguresBox);
    }
    pendingExport().notice.reset();
}

}  // namespace

void handleMox_exportVaridome(ZHashTable* msg)
{
    const FloatTabsReset tabsOff;
    const std::string filespec = msg->getS("filespec", "");
    if (filespec.empty() || refuseWithoutVaridome()) return;
    drawPendingFigures();  // an earlier export's, not yet drawn
    // Must follow drawPendingFigures, which clears the notice and would take this one with it.
    pendingExport().notice.emplace(filespec);
    // Counted before the write to tell whether it showed a failure box of its own: 2 before and 3
    // after means the user has been told, 2 and 2 means the box is still owed below.
    const int failuresBefore = exportFailuresShown();
    const session::Result answer = theSession().apply(session::ExportVaridome{filespec});
    const auto* result = std::get_if<session::ExportVaridomeResult>(&answer);
    if (!result || !result->saved) {
        // No figure from a data file that is not there.
        trace("Mox_exportVaridome: nothing written for %s\n", filespec.c_str());
        if (exportFailuresShown() == failuresBefore)
            showExportFailure(result && !result->path.empty() ? result->path : filespec);
        pendingExport().notice.reset();
        return;
    }
    // Remembered once written; the data file may sit in a subfolder of the chosen folder.
    const std::string remembered = result->path == filespec ? filespec : (fs::path(filespec).parent_path() / "").string();
    // When the session wrote to another path, only the chosen folder is remembered, with its
    // trailing separator: "out/run.csv" gives "out/". The extension comes from the chosen path
    // either way.
    rememberExportFolder(remembered, kOutputPathKey, extensionOrTxt(filespec));
    if (!result->pythonAvailable) {
        pendingExport().notice.reset();
        return;
    }
    pendingExport().figures = PendingFigures{filespec, result->path};
    const std::string init = "type=zuiMsgBoxInit zuiTextName='progressBoxInsert' text='" +
                             std::string(escapeQuotes("Drawing the Varidome figures with Python...", 0)) + "'";
    zuiNamedDialog(kFiguresBox, "progressBoxInsert", "Export Varidome", 1, nullptr, nullptr, nullptr, nullptr,
                   init.c_str(), "", "", 1);
    // Two frames drawn with the box (laid out, then settled) before Python holds the window.
    zMsgQueue("type=Mox_exportVaridomeFigures __countdown__=3");
}

// The message carries no path; what to draw comes from PendingExport, and with nothing pending no
// figure is drawn.
void handleMox_exportVaridomeFigures(ZHashTable*) { drawPendingFigures(); }

namespace {
const ZMsgRegister registerVaridomeExport{
    {"Mox_exportVaridomeAs", handleMox_exportVaridomeAs},
    {"Mox_exportVaridome", handleMox_exportVaridome},
    {"Mox_exportVaridomeFigures", handleMox_exportVaridomeFigures},
};
}  // namespace
