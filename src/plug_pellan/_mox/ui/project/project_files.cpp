#include "plug_pellan/_mox/ui/project/project_files.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/io/tables/project_save_tables.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/fit/fit_overlays.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "project/io/file_stamp.h"
#include "project/io/safe_write.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

using namespace mox::session;

namespace {


// The project paths go into both copies of the program options: the
// session's, which its open command writes, and the program's, which the
// options file saves.
void storeProjectPaths(const std::string& lastMecLoaded, const std::string& modelPath)
{
    mox::session::ProjectSession& session = theSession();
    session.apply(mox::session::SetProgramOptions{session.programOptions().findCyclesInReactions, lastMecLoaded,
                                                  modelPath});
    MoxConfig& program = AppConfig::instance().mox;
    program.lastMecLoaded = lastMecLoaded;
    program.modelPath = modelPath;
}

void showErrorBox(std::string_view title, std::string_view text)
{
    zuiMessageBox(std::string(title).c_str(), std::string(text).c_str(), 1);
}

}  // namespace

void clearLiveModel()
{
    theSession().apply(ClearProject{});
    clearExperimentPlotOverlays();
    saveGroupParameters();
    varidomeViewIndex = 0;
    varidomePairCount = 0;
    zMsgQueue("type=ZUISet key=text val='View Varidome' toZUI=viewVaridome");
    zMsgQueue("type=Mox_ExperimentSelect expNum=-1");
}

namespace {

bool applyOpen(OpenProject command)
{
    ProjectSession& session = theSession();
    // The options file is not written here: the model-changed step the open
    // queues writes it once, with the path parked for the first simulation or
    // in place (writing here too cost a synced write per open, at once superseded).
    const auto result = std::get<OpenProjectResult>(session.apply(std::move(command)));
    if (!result.loaded) return false;

    for (const int experiment : result.knownSpectraExperiments) setTransformedPlotOverlays(experiment);
    if (const auto& grids = session.document().varidomeResults.grids; !grids.empty()) {
        varidomePairCount = static_cast<int>(grids.size());
        varidomeViewIndex = 0;
    }
    saveGroupParameters();
    // A file that carries its solver settings keeps its cycle constraints as saved.
    zMsgQueue("type=Mox_UpdateThermodynamicCyclesForSystem modelEdit=%d", result.settingsInFile ? 0 : 1);
    zMsgQueue("type=Mox_UpdateEQPathsForSystem text=%s",
              zMsgQuoteValue(mox::pathConstraintsReactionText(session.document().model)).c_str());
    zMsgQueue("type=Mox_ModelDirty exp=-1 modelLoad=1");
    storeProjectPaths(session.programOptions().lastMecLoaded, session.programOptions().modelPath);
    return true;
}

}  // namespace

bool openReadProjectFile(const std::string& path, xcore::document::ProjectDocument&& document)
{
    OpenProject command{path, 0, nullptr};
    command.document = std::make_shared<xcore::document::ProjectDocument>(std::move(document));
    return applyOpen(std::move(command));
}

namespace {

// The project file as this instance last read or wrote it, and its claim on
// it: the one owner of what the instance knows of its file on disk.
struct ProjectFileOnDisk {
    std::string path;
    pellan::io::FileStamp stamp;
    pellan::io::FileClaim claim;
    // Run right before a save checks the file once more (tests change it there).
    std::function<void()> beforeReplaceCheck;
};

ProjectFileOnDisk& projectFileOnDisk()
{
    return moxUi().state<ProjectFileOnDisk>();
}

}  // namespace

bool rememberProjectFileOnDisk(const std::string& path)
{
    ProjectFileOnDisk& file = projectFileOnDisk();
    file.path = path;
    file.stamp = pellan::io::fileStampOf(path);
    return file.claim.claim(path);
}

bool projectFileChangedOnDisk(const std::string& path)
{
    const ProjectFileOnDisk& file = projectFileOnDisk();
    if (path.empty() || path != file.path || !file.stamp.exists) return false;
    // A file removed meanwhile is written anew: nothing on disk is lost. A folder
    // now standing there cannot be replaced; the save itself says so.
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) return false;
    const pellan::io::FileStamp now = pellan::io::fileStampOf(path);
    return now.exists && now != file.stamp;
}

void setBeforeReplaceCheck(std::function<void()> hook)
{
    projectFileOnDisk().beforeReplaceCheck = std::move(hook);
}

bool modelSave(const std::string& path)
{
    return writeProject(path, false) == ProjectSaveOutcome::Saved;
}

ProjectSaveOutcome writeProject(const std::string& path, bool keepChangedFile)
{
    ProjectSession& session = theSession();
    if (!mox::allObservablesValid(session.document().model)) {
        showErrorBox(mox::panels::kObservableErrorTitle, mox::panels::kObservableErrorText);
        return ProjectSaveOutcome::Failed;
    }
    if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
        trace("Failed to save %s: the path is a folder\n", path.c_str());
        showErrorBox(mox::panels::kSaveFailureTitle, mox::panels::saveTargetIsFolderText(path));
        return ProjectSaveOutcome::Failed;
    }
    syncProjectOptionsToUIState();
    const xcore::Settings settings = session.settings();
    session.apply(SetProjectVersion{mox::getVersionString()});
    // The codec writes a temporary file and renames it over `path` only when complete.
    WriteProjectFile write{path, nullptr, {}};
    write.captured = std::make_shared<const xcore::document::ProjectDocument>(
        mox::captureDocumentForSave(session.document(), session.viewOptions(), settings, zVarsGet(), write.options));
    // Writing a large project takes seconds: a change made meanwhile is caught
    // once the new file is complete, right before it would replace the old.
    if (keepChangedFile)
        write.options.mayReplace = [path] {
            if (const auto& hook = projectFileOnDisk().beforeReplaceCheck) hook();
            return !projectFileChangedOnDisk(path);
        };
    auto [saved, diagnostics] = std::get<mox::session::WriteProjectFileResult>(session.apply(std::move(write)));
    std::string reason;
    bool foreignLink = false;
    std::vector<std::string> notKept;
    for (const auto& d : diagnostics) {
        if (d.code == "not-replaced") {
            trace("Did not save %s: the file changed on disk while the project was written\n", path.c_str());
            return ProjectSaveOutcome::ChangedOnDisk;
        }
        if (d.code == "not-kept") {
            trace("Saved %s, but %s\n", path.c_str(), d.message.c_str());
            notKept.push_back(d.message);
        } else if (d.severity != 0 && reason.empty()) {
            reason = d.message;
            foreignLink = d.code == pellan::io::kForeignLinkCode;
        }
    }
    if (saved) {
        // A save by another road (a batch fit's) to the project's own file is this instance's too.
        if (path == projectFileOnDisk().path) rememberProjectFileOnDisk(path);
        if (!notKept.empty())
            zuiMessageBox(std::string(mox::panels::kSaveNotKeptTitle).c_str(),
                          mox::panels::saveNotKeptText(notKept).c_str(), 0);
        return ProjectSaveOutcome::Saved;
    }
    trace("Failed to save %s: %s\n", path.c_str(), reason.empty() ? "(no reason given)" : reason.c_str());
    showErrorBox(mox::panels::kSaveFailureTitle,
                 foreignLink ? mox::panels::saveForeignLinkText(reason) : mox::panels::saveFailureText(reason));
    return ProjectSaveOutcome::Failed;
}

void adoptSavedProjectPath(const std::string& path)
{
    theSession().apply(SetModelFilename{path});
    updateDefaultPaths(path, "Mox_modelPath", "mec", 0);
    storeProjectPaths(path, AppConfig::instance().mox.modelPath);
    saveUserProgramOptions();
    zMsgQueue("type=ZUISet key=text val=%s toZUI=modelFilename", zMsgQuoteValue(path).c_str());
    zMsgQueue("type=ZUILayout");
}
