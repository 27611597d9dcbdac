#include "plug_pellan/_mox/ui/fit/fit_result_export.h"

#include <filesystem>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/fit/fit_export_refusal.h"
#include "plug_pellan/_mox/panels/frame/export_replacements.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"

namespace {

// The axis labels and sigma switch the analytic-fit export dialog starts
// from, taken from the selected experiment unless already chosen once.
void prepareAnalyticExportOptions()
{
    const xcore::document::ProjectDocument& document = theDocument();
    const int selected = document.project.experimentSelected;
    if (selected < 0 || selected >= static_cast<int>(document.model.experiments.size())) return;
    const kinetics::Experiment& experiment = document.model.experiments[static_cast<std::size_t>(selected)];
    MoxConfig& options = AppConfig::instance().mox;
    const std::string prefix = fmt::format("exp{}_exportExpAfit_", experiment.id);
    const std::pair<const char*, const char*> labels[] = {{"x_label", "exportSimEPSAxis1Label"},
                                                          {"y_label", "exportSimEPSAxis2Label"}};
    for (const auto& [key, metadataKey] : labels) {
        if (options.has(prefix + key)) continue;
        std::string label = kinetics::getS(experiment.metadata, metadataKey, "");
        if (!label.empty()) options.putS(prefix + key, std::move(label));
    }
    if (!options.has(prefix + "plot_sigma"))
        options.putI(prefix + "plot_sigma", theSession().settings().simulation.simExportDataSigma);
}

// The export dialog of a repository fit; it answers with "Mox_ExportRepoFitResults".
void queueRepoFitExportDialog()
{
    zMsgQueue("type=Mox_ExportDialog dlgName=exportData2Dialog expType=%s exportHandler=Mox_ExportRepoFitResults "
              "dlgTitle='Export Fit' pathKey=Mox_outputDataPath fileSuf=-rfit",
              "exportRFit");
}

// No fit held: the box says so and nothing is written or asked for.
bool refusedWithoutFit()
{
    if (mox::panels::holdsFitToReport(theDocument().results)) return false;
    zuiMessageBox(std::string(mox::panels::kNoFitToExportTitle).c_str(),
                  std::string(mox::panels::kNoFitToExportText).c_str(), 1, nullptr, nullptr);
    return true;
}

}  // namespace

void handleMox_ExportFitResults(ZHashTable* msg)
{
    const std::string filespec = msg->getS("filespec", "");
    if (filespec.empty()) return;
    if (refusedWithoutFit()) return;
    const ExportFinishedNotice notice(filespec);

    mox::session::ExportFitResults command;
    command.fitToModel = msg->getI("fitToModel", command.fitToModel);
    command.repo = msg->getI("repo", command.repo);
    command.filespec = filespec;
    command.plotcfg = msg->getS("plotcfg", "none");
    command.autotest = moxUi().autotest != 0;
    command.testConfiguration = AppArgs::instance().testConfiguration;
    const int shownBefore = exportFailuresShown();
    const auto result = std::get<mox::session::ExportFitResultsResult>(theSession().apply(command));
    // Nothing written must not pass for a finished export; a file that failed has shown the box already.
    if (!result.written && exportFailuresShown() == shownBefore)
        showExportFailure(result.path.empty() ? filespec : result.path);
    // The report may sit in a subfolder of the chosen folder: the chosen folder is remembered.
    if (result.written) {
        const std::filesystem::path folder = std::filesystem::path(filespec).parent_path();
        rememberExportFolder(std::filesystem::path(result.path).parent_path() == folder ? result.path
                                                                                        : (folder / "").string(),
                             "Mox_outputFitPath", "fit");
    }
}

void handleMox_ExportFitResultsAs(ZHashTable* msg)
{
    const int fitToModel = msg->getI("fitToModel", 0);
    const int repo = msg->getI("repo", 0);
    if (refusedWithoutFit()) return;
    if (fitToModel == 0 && mox::pythonEnsureAvailable()) {
        // The dialog's answer carries only the file: a repository fit needs the handler that says so.
        if (repo) {
            queueRepoFitExportDialog();
            return;
        }
        prepareAnalyticExportOptions();
        zMsgQueue("type=Mox_ExportDialog dlgName=exportData2Dialog expType='exportExpAfit' "
                  "exportHandler=Mox_ExportFitResults dlgTitle='Export Fit' pathKey=Mox_outputDataPath fileSuf=-afit");
        return;
    }
    const std::string start = mox::panels::composeExportFilename(
        AppConfig::instance().mox.getS("Mox_outputFitPath", "./"), mox::filename(theDocument().model),
        msg->getS("fileSuf", ""), msg->getS("fileExt", ""));
    const std::string answer = fmt::format("type=Mox_ExportFitResults fitToModel={} repo={}", fitToModel, repo);
    zuiChooseSaveFile("Save File", start.c_str(), answer.c_str(), [](const std::string& path) {
        return mox::panels::existingFiles(
            mox::panels::exportFiles(mox::panels::ExportWorkflow::FitResults, path, mox::pythonEnsureAvailable()));
    });
}

void handleMox_ExportRepoFitResultsAs(ZHashTable*)
{
    if (mox::pythonEnsureAvailable())
        queueRepoFitExportDialog();
    else
        zMsgQueue("type=Mox_ExportFitResultsAs fileSuf=-rfit repo=1");
}

void handleMox_ExportRepoFitResults(ZHashTable* msg)
{
    // Quoted whole: a path may hold quotes, backslashes or semicolons.
    // A repository fit is always an analytic fit.
    zMsgQueue("type=Mox_ExportFitResults fitToModel=0 repo=1 filespec=%s plotcfg=%s",
              zMsgQuoteValue(msg->getS("filespec", "")).c_str(), zMsgQuoteValue(msg->getS("plotcfg", "")).c_str());
}

namespace {
const ZMsgRegister registerFitResultExport{
    {"Mox_ExportFitResults", handleMox_ExportFitResults},
    {"Mox_ExportRepoFitResultsAs", handleMox_ExportRepoFitResultsAs},
    {"Mox_ExportRepoFitResults", handleMox_ExportRepoFitResults},
    {"Mox_ExportFitResultsAs", handleMox_ExportFitResultsAs},
};
}  // namespace
