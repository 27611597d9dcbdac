/*
 * Carries out the New, Open, Save and Save As requests that arrive as messages. Open and Save each
 * gather the facts into a request struct, let a plan function choose one step, and perform that
 * step. A step that needs an answer shows a box or file panel whose reply is another message, so
 * the handler starts again from the top with more keys set. What has to outlast that round trip
 * travels in the message text, except the path of a pending overwrite question, which stays in the
 * UI state. The document is changed through the session, and widget updates are queued.
 */
#include "plug_pellan/_mox/ui/project/project_commands.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/project/open_steps.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "plug_pellan/_mox/ui/project/unsaved_changes.h"
#include "tovracore/config/app_config.h"
#include "project/document/settings_codec.h"
#include "project/io/regular_file.h"

using namespace mox::session;
namespace panels = mox::panels;

namespace {

// The path a save from the save panel asked about, kept until the user answers.
struct OverwriteQuestion {
    std::string path;
};

// The overwrite box answers with a message that has no filespec, so handleMox_Save reads the path
// back from here and hands it to the plan as overwritePending.
std::string& overwriteExistingFilename() { return moxUi().state<OverwriteQuestion>().path; }

bool fileExists(const std::string& path)
{
    // With the error code, a path that cannot be examined counts as absent instead of throwing. An
    // empty path is answered without touching the disk.
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Keeps a missing key apart from an empty one: no filespec gives nullopt, "filespec=" gives an
// empty string.
std::optional<std::string> filespecOf(ZHashTable* msg)
{
    if (!msg->has("filespec")) return std::nullopt;
    return std::string(msg->getS("filespec", ""));
}

std::string withFilespec(std::string message, const std::optional<std::string>& filespec)
{
    // Quoted so that the path stays one value inside the message text. Without a filespec the
    // message is passed on as it came.
    if (filespec) message += " filespec=" + zMsgQuoteValue(*filespec);
    return message;
}

void messageBox(std::string_view title, const std::string& text, bool highlighted, const char* okMsg,
                const char* cancelMsg, const char* okText = nullptr, const char* cancelText = nullptr)
{
    zuiMessageBox(std::string(title).c_str(), text.c_str(), highlighted ? 1 : 0, okMsg, cancelMsg, okText,
                  cancelText);
}

// The settings every new project starts from.
xcore::Settings newProjectSettings(xcore::Settings settings)
{
    // Fields not named here keep the value of the settings passed in, which for a new project are
    // the session's current ones, unless the preset changes them.
    settings.varidome.includeNonRateParameters = 0;
    // Stored under the options key "varidomeColorBoundary".
    settings.varidome.exportMultiple = 1.2;
    settings.solver.userTimeRange = 0;
    settings.solver.concentrationBoundaryPercent = 5.0;
    settings.simulation.integratorErrorTolerance = 1e-9;
    // Comes last, so where the preset sets one of the fields above, the preset's value stands.
    xcore::applyPreset(settings);
    return settings;
}

}  // namespace

void handleMox_NewProject(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    // Tested before the unsaved changes question, so nobody is asked to save for a request that is
    // then refused.
    if (session.refusedWhileJobRuns(NewProject{})) return;
    const bool confirmed = msg->getI("confirmed", 0) != 0;
    // Once the question is shown this request ends. The answer sends a new one with confirmed=1,
    // directly or after the save, and that one passes here.
    if (!confirmed && askToSaveFirst(panels::AfterSave::NewProject)) return;
    moxUi().displayVaridome = 0;

    session.documentReplaced();
    // Read before NewProject is applied, because the command replaces the project that holds the
    // selection. The same number is selected again afterwards.
    const int selected = session.document().project.experimentSelected;
    session.apply(NewProject{});
    session.apply(SelectExperiment{selected});
    changeViewOptions([](xcore::ViewOptions& view) { view.clear(); });
    session.replaceSettings(newProjectSettings(session.settings()));

    // The panels are taken down while the old model still exists and built again only on the
    // cleared one.
    clearModelUI();
    clearLiveModel();
    session.apply(ResetModelViewInfo{""});
    createModelUI();
    // Follows the building of the panels, so changes made up to this point do not count as unsaved
    // work.
    session.markChangesSaved();

    zMsgQueue("type=ZUISet toZUI=modelFilename key=text val='<none>'");
    zMsgQueue("type=ZUISet toZUI=reactionDisplay key=text val='<none>'");
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton");
    zMsgQueue("type=Mox_UpdateThermodynamicCyclesForSystem; type=Mox_UpdateEQPathsForSystem");
    zMsgQueue("type=Mox_ModelDirty exp=-1");
    if (msg->getI("no_edit", 0) == 0) zMsgQueue("type=Mox_EditReaction");
}

namespace {

// A refused open shows why and changes nothing; one asked for at start-up
// leaves the new project a start without a file would have.
void refuseOpen(ZHashTable* msg, const std::string& why)
{
    messageBox(panels::kFileErrorTitle, why, true, nullptr, nullptr);
    if (msg->getI("startup", 0) != 0) zMsgQueue("type=Mox_NewProject no_edit=1");
}

}  // namespace

void handleMox_Open(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    if (session.refusedWhileJobRuns(OpenProject{})) return;
    moxUi().displayVaridome = 0;
    panels::OpenRequest request;
    request.jobsBusy = jobBusy(session.fitState()) || jobBusy(session.varidomeState());
    request.confirmReplace = msg->getI("confirmReplace", 0) != 0;
    request.filespec = filespecOf(msg);
    request.projectFilename = mox::filename(session.document().model);
    request.askToSave = msg->getI("confirmed", 0) == 0 && unsavedWorkAtRisk();
    // Whatever way the path came (open panel, command line, a drop, the last
    // project), only a regular readable file goes further.
    std::string refusal;
    std::uint64_t fileSize = 0;
    // The file is examined only when there is a path and no fit or varidome job is running.
    // Otherwise refusal stays empty and fileRefused keeps its default.
    if (request.filespec && !request.jobsBusy) {
        const pellan::io::RegularFile file = pellan::io::openRegularFile(*request.filespec);
        refusal = panels::fileRefusalText(file.refusal(), file.error());
        request.fileRefused = !refusal.empty();
        // Kept beyond this block because the text for a failed read needs it.
        fileSize = file.size();
    }

    switch (panels::planOpen(request)) {
    case panels::OpenStep::Ignore:
        return;
    case panels::OpenStep::Refuse:
        refuseOpen(msg, refusal);
        return;
    case panels::OpenStep::AskSave:
        askToSave(panels::AfterSave::Open, *request.filespec);
        return;
    case panels::OpenStep::ConfirmReplace: {
        // The answer carries neither confirmReplace nor confirmed: the replace question is not put
        // a second time, while unsaved changes are still checked.
        const std::string open = "type=Mox_Open filespec=" + zMsgQuoteValue(*request.filespec);
        messageBox(panels::kReplaceProjectTitle, panels::replaceConfirmationText(*request.filespec), false,
                   open.c_str(), "", "Open", "Cancel");
        return;
    }
    case panels::OpenStep::Open: {
        // Read before anything changes: a file that gives no project leaves the
        // open one whole, its panels and its last fit included.
        xcore::document::MecReadResult read = mox::readProject(*request.filespec);
        if (!read.document) {
            refuseOpen(msg, panels::readFailureText(read.diagnostics, fileSize));
            return;
        }
        clearModelUI();
        const bool loaded = openReadProjectFile(*request.filespec, std::move(*read.document));
        if (!loaded)
            messageBox(panels::kFileErrorTitle, std::string(panels::kFileErrorText), true, nullptr, nullptr);
        createModelUI();
        if (loaded) {
            // A true result means another instance has the file open too. The project stays open
            // and the user is only told.
            if (rememberProjectFileOnDisk(*request.filespec))
                messageBox(panels::kOpenElsewhereTitle, panels::openElsewhereText(*request.filespec), false, nullptr,
                           nullptr);
            // Built and settled: what the panels did while building is no edit.
            session.markChangesSaved();
            zMsgQueue("type=Mox_ModelDirty modelLoad=1 exp=-1");
        }
        return;
    }
    case panels::OpenStep::Choose: {
        const std::string& folder = AppConfig::instance().mox.modelPath;
        // The reply is a plain Mox_Open without confirmed, so the chosen file goes through all the
        // checks above.
        zuiChooseFile("Open File", folder.empty() ? nullptr : folder.c_str(), 1, "type=Mox_Open", nullptr);
        return;
    }
    }
}

namespace {

// The file at `path` is not the one this instance opened or last saved: overwrite, save as or cancel.
void askChangedOnDisk(const std::string& path, const std::string& then)
{
    // overwriteChanged=1 switches off both the check in handleMox_Save and the later one inside
    // writeProject. Without it the answer would lead back to this same question.
    const std::string overwrite = withFilespec("type=Mox_Save overwriteChanged=1 ignoreVaridomeActive=1" + then, path);
    zuiMessageBox3(std::string(panels::kChangedOnDiskTitle).c_str(), panels::changedOnDiskText(path).c_str(),
                   {std::string(panels::kOverwriteLabel), overwrite},
                   {std::string(panels::kSaveAsLabel), "type=Mox_SaveAs" + then}, {std::string(panels::kCancelLabel), ""});
}

}  // namespace

void handleMox_Save(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    panels::SaveRequest request;
    request.varidomeBusy = jobBusy(session.varidomeState());
    request.ignoreVaridomeActive = msg->getI("ignoreVaridomeActive", 0) != 0;
    request.filespec = filespecOf(msg);
    request.overwriteExisting = msg->getI("overwriteExisting", 0) != 0;
    request.fromSaveAs = msg->getI("fromSaveAs", 0) != 0;
    request.overwritePending = overwriteExistingFilename();
    request.modelFilename = mox::filename(session.document().model);
    // savePath works on the request as filled so far, so this has to come after the other fields.
    request.changedOnDisk =
        msg->getI("overwriteChanged", 0) == 0 && projectFileChangedOnDisk(panels::savePath(request));

    // A save asked for before New, Open or a quit passes its "then" on through
    // every step, so the request follows only the save that wrote the file.
    const std::string then = afterSaveKeys(msg);
    const panels::SavePlan plan = panels::planSave(request, fileExists);
    switch (plan.step) {
    case panels::SaveStep::ConfirmVaridome: {
        // Keeps the filespec if there was one, so the confirmed save goes to the same file as the
        // one asked about.
        const std::string save = withFilespec("type=Mox_Save ignoreVaridomeActive=1" + then, request.filespec);
        messageBox(panels::kVaridomeActiveTitle, std::string(panels::kVaridomeActiveText), true, save.c_str(), "");
        return;
    }
    case panels::SaveStep::SaveAs:
        // The keys are an argument rather than the format, so a percent sign in a file path is not
        // read as a conversion.
        zMsgQueue("type=Mox_SaveAs%s", then.c_str());
        return;
    case panels::SaveStep::ConfirmOverwrite: {
        // Stored before the box is shown, because the overwrite message below does not contain the
        // path.
        overwriteExistingFilename() = plan.path;
        const std::string overwrite =
            "type=Mox_Save overwriteExisting=1 ignoreVaridomeActive=1 ignoreVaridomeDirty=1" + then;
        const std::string chooseAgain = "type=Mox_SaveAs" + then;
        messageBox(panels::kOverwriteTitle, std::string(panels::kOverwriteText), false, overwrite.c_str(),
                   chooseAgain.c_str());
        return;
    }
    case panels::SaveStep::ConfirmChangedOnDisk:
        askChangedOnDisk(plan.path, then);
        return;
    case panels::SaveStep::Write:
        // The second argument is false only after the user chose to overwrite a changed file.
        // Otherwise writeProject compares the file again just before replacing it.
        switch (writeProject(plan.path, msg->getI("overwriteChanged", 0) == 0)) {
        case ProjectSaveOutcome::Saved:
            break;
        case ProjectSaveOutcome::ChangedOnDisk:
            // Changed while the project was written: asked as when found before.
            askChangedOnDisk(plan.path, then);
            return;
        case ProjectSaveOutcome::Failed:
            // A failed write has shown its box and changes nothing else.
            return;
        }
        // Ties later change checks to the file just written. After a Save As to a new path, the
        // next save is compared with this file and no longer with the former one.
        rememberProjectFileOnDisk(plan.path);
        session.markChangesSaved();
        adoptSavedProjectPath(plan.path);
        // Reached only when the file was written, so a failed or cancelled save does not let the
        // waiting New, Open or quit go ahead.
        continueAfterSave(msg);
        return;
    }
}

void handleMox_SaveAs(ZHashTable* msg)
{
    const std::string start = panels::saveAsStartPath(AppConfig::instance().mox.modelPath,
                                                      mox::filename(theSession().document().model));
    // The waiting request travels through the file panel as well, so choosing a name still leads
    // on to it.
    const std::string answer = "type=Mox_Save fromSaveAs=1" + afterSaveKeys(msg);
    zuiChooseFile("Save File", start.c_str(), 0, answer.c_str(), nullptr);
}

namespace {
const ZMsgRegister registerProjectCommands{
    {"Mox_NewProject", handleMox_NewProject},
    {"Mox_Open", handleMox_Open},
    {"Mox_Save", handleMox_Save},
    {"Mox_SaveAs", handleMox_SaveAs},
};
}  // namespace
