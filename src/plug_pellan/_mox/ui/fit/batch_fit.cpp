/*
 * Fits one saved model to a numbered series of data files, trial after trial. Control runs through
 * queued Mox_BatchProcess messages: begin reopens the project from bytes kept in memory,
 * importData and assignData repeat for the master experiments, fitData starts the model fit, and
 * fitComplete writes a result line or asks the user. The phases share one BatchFitState, whose
 * project bytes mark a running batch and whose stored next message marks a decision still awaited.
 * The batch ends when no data file matches the next trial or experiment, or when a step fails.
 */
#include "plug_pellan/_mox/ui/fit/batch_fit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/batch_fit_files.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/fit/batch_fit_steps.h"
#include "plug_pellan/_mox/panels/frame/total_sse_label.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "project/io/regular_file.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

using namespace mox::session;
namespace panels = mox::panels;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDialog = "batchFitDialog";

void errorBox(const std::string& text) { zuiMessageBox(panels::kBatchErrorTitle, text.c_str(), 1); }

// A pending decision is dropped, so late dialog buttons do nothing, and the project read at the start
// is let go.
void endBatch()
{
    // phaseBegin takes missing project bytes as a sign that no batch is running, so a begin
    // message still in the queue comes to nothing after this.
    BatchFitState& state = batchFitState();
    state.batchFitNextMsg.clear();
    state.startedProject.reset();
}

// The state is cleared before the box appears. Callers must return straight afterwards without
// queuing another phase.
void stopBatch(const std::string& error)
{
    endBatch();
    errorBox(error);
}

// The folder is quoted because a path with spaces would otherwise break up into several message
// fields.
void queueBegin(const std::string& dataFolder, int trial)
{
    zMsgQueue("type=Mox_BatchProcess dataPath=%s trial=%d phase='begin'", zMsgQuoteValue(dataFolder).c_str(), trial);
}

// The saved project a trial starts from; empty when there is none on disk.
std::string savedProjectFile()
{
    // The error code form of the file test does not throw. A path that cannot be examined is
    // treated like a project that was not saved.
    const std::string file = mox::filename(theDocument().model);
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(file, ec)) return {};
    return file;
}

// False, and the batch stopped with a box, when the model or its last fit is no longer of the model the
// batch started with (edited since the trial started): the trial's line would belong to another model.
bool stillStartedModel()
{
    // Until the first trial has recorded its model there is nothing to compare with, and the check
    // passes.
    BatchFitState& state = batchFitState();
    if (!state.startedModel ||
        panels::batchFitIsOfStartedModel(*state.startedModel, theDocument().model, *theSession().lastFitResults()))
        return true;
    trace("batch trial %d: the model changed since the batch started\n", state.batchFitTrialNumber);
    stopBatch(panels::batchProjectChangedText(state.batchFitTrialNumber));
    return false;
}

// Appends the trial's line (trial 1 writes the header and starts the file afresh); false and a
// "Batch Error" box when the line could not be written or belongs to another model.
bool writeTrialLine(bool accepted)
{
    if (!stillStartedModel()) return false;
    BatchFitState& state = batchFitState();
    // The header depends on the trial number and not on the position in the batch. A batch that
    // starts at trial 3 appends to the results file and writes no header.
    const int trial = state.batchFitTrialNumber;
    const fitting::FitResults& results = *theSession().lastFitResults();
    std::string text = trial == 1 ? mox::batchResultsHeader(results) : std::string();
    text += mox::batchResultsLine(trial, state.batchFitTotalSse, results, accepted);

    // errno is cleared first and copied before fclose(), which may change it. This keeps the
    // reason for a failed open or write.
    errno = 0;
    FILE* file = std::fopen(state.batchDataOutput.c_str(), trial == 1 ? "w" : "a");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = errno;
    // Buffered text may reach the disk only on closing, so a failed close counts as a failed
    // write. The close's own error is taken only if the write had seemed to succeed, which keeps
    // an earlier reason from being replaced.
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) {
        // The batch's first line sets the columns of every later one.
        if (state.startedModel && state.startedModel->fittedParameters.empty())
            state.startedModel->fittedParameters = mox::batchFittedParameters(results);
        // Counts lines and not trials, for the message shown when the batch completes.
        ++state.linesWritten;
        return true;
    }
    // A short write need not set errno. EIO then supplies a text in place of the one for "no
    // error".
    stopBatch(panels::batchWriteErrorText(state.batchDataOutput, std::strerror(error ? error : EIO)));
    return false;
}

// Stops at the first file that cannot be removed. Files removed before it stay removed, and the
// batch does not start.
bool deleteEarlierProjects(const std::vector<fs::path>& files)
{
    for (const fs::path& file : files) {
        std::error_code ec;
        // remove() takes a link away, never what it points at.
        if (fs::remove(file, ec) || !ec) continue;
        stopBatch(panels::batchDeleteErrorText(file.string(), ec.message()));
        return false;
    }
    return true;
}

// Writes the decided trial's line, saves its project when asked to, hides the dialog and starts the
// next trial.
void finishTrial(bool accepted, bool saveProject)
{
    BatchFitState& state = batchFitState();
    // Only a decision the batch waits for counts; a second click finds none.
    if (state.batchFitNextMsg.empty()) return;
    // The next message is taken out and cleared before the line is written. Writing can stop the
    // batch, and the local copy is then dropped with the early return, so no further trial is
    // queued.
    const std::string next = std::move(state.batchFitNextMsg);
    state.batchFitNextMsg.clear();
    zMsgQueue("type=Mox_BatchFitDialog hide=1");
    if (!writeTrialLine(accepted)) return;
    if (saveProject) {
        // The saved project is named after the trial's data file with the extension "mec" and goes
        // into the accepted or discarded subfolder beside it. With several experiments, the file
        // imported last gives the name.
        const std::string withMec = replaceExtension(state.batchFitCurrentDataFile.c_str(), "mec", true);
        const std::string target =
            addSubfolder(withMec.c_str(), accepted ? panels::kBatchAcceptedFolder : panels::kBatchDiscardedFolder,
                         true);
        // modelSave shows its own box when the project cannot be written.
        if (!panelHooks().modelSave(target)) {
            endBatch();
            return;
        }
    }
    // The message goes through "%s" because it contains a folder name, and a percent sign in that
    // name would otherwise be read as a format.
    zMsgQueue("%s", next.c_str());
}

// Reopens the project for the trial and queues the import of experiment 1. This discards the data
// and fitted values left by the trial before, so trials do not build on each other.
void phaseBegin(ZHashTable* msg)
{
    BatchFitState& state = batchFitState();
    trace("batch trial %d\n", state.batchFitTrialNumber);
    if (!state.startedProject) {
        trace("Mox_BatchProcess: no batch is running\n");
        return;
    }
    const std::string project = state.startedProjectFile;
    // Every trial starts from the project as saved when the batch started: a save during the batch
    // does not reach the trials.
    const std::string& bytes = *state.startedProject;
    // The bytes are read into a document before the interface is cleared. If they cannot be read,
    // the batch stops with the open project still in place.
    xcore::document::MecReadResult read = mox::readProjectBytes(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, project);
    if (!read.document) {
        stopBatch(panels::batchProjectUnreadableText(project));
        return;
    }
    // The model's widgets are removed and the selection is dropped before the document is
    // replaced. They are created again once the new document and its file name are set.
    clearModelUI();
    theSession().apply(SelectExperiment{-1});
    if (!panelHooks().openReadProjectFile(project, std::move(*read.document))) {
        stopBatch(panels::batchProjectUnreadableText(project));
        return;
    }
    theSession().apply(SetModelFilename{project});
    createModelUI();
    // Recorded by the batch's first trial alone, and the later trials are compared with it.
    // handleMox_BatchFitBegin resets it for a new batch.
    if (!state.startedModel) state.startedModel = panels::batchStartedModel(theDocument().model);
    state.batchDataPath = msg->getS("dataPath", "");
    state.batchDataOutput = panels::batchResultsPath(state.batchDataPath, project);
    zMsgQueue("type=Mox_BatchProcess phase=importData dataPath=%s trial=%d exp=1",
              zMsgQuoteValue(state.batchDataPath).c_str(), state.batchFitTrialNumber);
}

// Looks for the file of one trial and experiment and queues its import. A missing file is the
// normal end of the batch: with files for trials 1 to 3, the search for trial 4 finds none and the
// completion box reports the lines written.
void phaseImportData(ZHashTable* msg)
{
    BatchFitState& state = batchFitState();
    const int trial = state.batchFitTrialNumber;
    const int experiment = msg->getI("exp", 1);
    const std::string folder = msg->getS("dataPath", "");
    const std::optional<fs::path> file = panels::findBatchDataFile(folder, trial, experiment);
    if (!file) {
        endBatch();
        zuiMessageBox(panels::kBatchCompleteTitle,
                      panels::batchCompleteText(state.linesWritten, state.batchDataOutput).c_str(), 0);
        return;
    }
    const kinetics::System& model = theDocument().model;
    const auto masters = kinetics::getMasterExperiments(model);
    if (masters.empty()) {
        stopBatch(panels::kBatchNoMasterText);
        return;
    }
    // Kept for later phases: assignData asks about import problems by this path, and finishTrial
    // derives the saved project's name from it.
    state.batchFitCurrentDataFile = file->string();
    // Three messages form a chain: begin the import, finish it at countdown 3, assign the data at
    // countdown 6. The assignment has to come last because it needs the imported data.
    zMsgQueue("type=Mox_BeginImportData2 filespec=%s noImportUI=1 importDataType=0",
              zMsgQuoteValue(state.batchFitCurrentDataFile).c_str());
    zMsgQueue("type=Mox_FinishImportData2 __countdown__=3");
    // A large file is read and stored on the pool: its data are assigned once they are in.
    zMsgQueue("type=Mox_BatchProcess phase=assignData dataPath=%s trial=%d exp=%d __countdown__=6",
              zMsgQuoteValue(folder).c_str(), trial, experiment);
}

// Waits for the import, checks how it ended, assigns the data and chooses the next phase. Trial,
// experiment and folder are passed along in each message.
void phaseAssignData(ZHashTable* msg)
{
    BatchFitState& state = batchFitState();
    const int trial = state.batchFitTrialNumber;
    const int experiment = msg->getI("exp", 1);
    const std::string folder = msg->getS("dataPath", "");
    const std::string quoted = zMsgQuoteValue(folder);
    // Queues the same phase again with a short countdown instead of blocking, so the message loop
    // goes on running while the import works.
    if (panelHooks().importBusy()) {
        zMsgQueue("type=Mox_BatchProcess phase=assignData dataPath=%s trial=%d exp=%d __countdown__=1",
                  quoted.c_str(), trial, experiment);
        return;
    }
    // Asked only after the import is no longer busy, when its outcome is known. An empty text
    // means there was no problem.
    if (const std::string problem = panelHooks().importProblem(state.batchFitCurrentDataFile); !problem.empty()) {
        trace("batch trial %d: %s not imported: %s\n", trial, state.batchFitCurrentDataFile.c_str(), problem.c_str());
        stopBatch(panels::batchImportFailedText(trial, state.batchFitCurrentDataFile, problem));
        return;
    }
    const kinetics::System& model = theDocument().model;
    const auto masters = kinetics::getMasterExperiments(model);
    // Experiment numbers in the messages start at 1, while the list of masters starts at 0.
    // Experiment 2 takes masters[1], whose id is then turned into its position among the model's
    // experiments. The index is -1 if there is no such master.
    int index = -1;
    if (experiment >= 1 && experiment <= static_cast<int>(masters.size()))
        index = kinetics::findExperimentIndex(model, masters[static_cast<std::size_t>(experiment - 1)]->id)
                    .value_or(-1);
    // Queued without a countdown, ahead of the next import or the fit, both of which wait for a
    // countdown of 3.
    zMsgQueue("type=Mox_AssignData assignSelected=1 experimentIndex=%d observableIndex=0", index);
    if (panels::batchAfterImport(experiment, static_cast<int>(masters.size())) ==
        panels::BatchAfterImport::ImportNextExperiment)
        zMsgQueue("type=Mox_BatchProcess phase=importData dataPath=%s trial=%d exp=%d __countdown__=3",
                  quoted.c_str(), trial, experiment + 1);
    else
        zMsgQueue("type=Mox_BatchProcess phase=fitData dataPath=%s trial=%d __countdown__=3", quoted.c_str(), trial);
}

// Decides how the batch goes on after a fit: give up, write the line and continue, or wait for the
// user.
void phaseFitComplete(ZHashTable* msg)
{
    BatchFitState& state = batchFitState();
    const bool valid = msg->getI("valid", 0) != 0;
    const panels::BatchAfterFit next = panels::batchAfterFit(valid, state.batchFitUnassisted != 0);
    // Since the fit completed the experiments hold the SSE of its own simulation at the fitted values.
    if (next != panels::BatchAfterFit::Abort) state.batchFitTotalSse = panels::modelTotalSse(theDocument().model);
    switch (next) {
    case panels::BatchAfterFit::Abort:
        endBatch();
        zuiMessageBox(panels::kBatchAbortedTitle, panels::kBatchAbortedText, 0);
        return;
    case panels::BatchAfterFit::WriteAndContinue: {
        // In unassisted mode the line is written as accepted and no project is saved. If writing
        // fails, the batch has already been stopped and no further trial may be queued.
        if (!writeTrialLine(true)) return;
        queueBegin(state.batchDataPath, state.batchFitTrialNumber + 1);
        return;
    }
    case panels::BatchAfterFit::AskUser:
        // No question about a fit whose line could not be written.
        if (!stillStartedModel()) return;
        // Holding the next message back is what makes the batch wait. After trial 2 it contains
        // trial=3, and finishTrial sends it when the user accepts or discards the fit.
        state.batchFitNextMsg = fmt::format("type=Mox_BatchProcess phase=begin dataPath={} trial={} __countdown__=10",
                                            zMsgQuoteValue(state.batchDataPath), state.batchFitTrialNumber + 1);
        zMsgQueue("type=Mox_BatchFitDialog");
        return;
    }
}

}  // namespace

// The state belongs to the plug-in's interface object, so it lasts from one message to the next.
BatchFitState& batchFitState()
{
    return moxUi().state<BatchFitState>();
}

// Asks for the first data file. The unassisted flag is cleared, so a new batch asks about its fits
// again even if the one before ran on its own.
void handleMox_BatchFit(ZHashTable*)
{
    BatchFitState& state = batchFitState();
    state.batchFitTrialNumber = 0;
    state.batchFitUnassisted = 0;
    const std::string& start = AppConfig::instance().mox.rawdataPath;
    zuiChooseFile("Pick 1st Data Trial", start.empty() ? nullptr : start.c_str(), 1, "type=Mox_BatchFitBegin",
                  nullptr);
}

// Checks the chosen file and the project, then starts the batch. It may run twice: when earlier
// batch projects exist, the first call asks about deleting them and its OK message calls again
// with confirmed=1. The second call repeats the checks, since files and model may have changed
// while the question was open.
void handleMox_BatchFitBegin(ZHashTable* msg)
{
    const std::string filespec = msg->getS("filespec", "");
    std::error_code ec;
    // No file, or something that is not a regular file, ends the request without a box.
    if (filespec.empty() || !fs::is_regular_file(filespec, ec)) return;
    // The first number parsed from the file name is the trial the batch starts with, so it need
    // not begin at 1.
    const auto parsed = mox::parseBatchFileName(fs::path(filespec).filename().string());
    if (!parsed) {
        errorBox(panels::batchMisnamedText(filespec));
        return;
    }
    const std::string project = savedProjectFile();
    if (project.empty()) {
        errorBox(panels::kBatchUnsavedText);
        return;
    }
    if (kinetics::getMasterExperiments(theDocument().model).empty()) {
        errorBox(panels::kBatchNoMasterText);
        return;
    }
    BatchFitState& state = batchFitState();
    const std::string folder = panels::batchDataFolder(filespec);
    const bool confirmed = msg->getI("confirmed", 0) != 0;
    std::vector<fs::path> earlierProjects;
    if (confirmed) {
        // Exactly the files the user was shown; a confirmation without a question lists them now.
        earlierProjects = state.pendingDeleteFolder == folder ? std::move(state.pendingDelete)
                                                              : panels::earlierBatchProjects(folder);
        state.pendingDelete.clear();
        state.pendingDeleteFolder.clear();
    } else if (std::vector<fs::path> earlier = panels::earlierBatchProjects(folder); !earlier.empty()) {
        const std::string text = panels::batchDeleteText(earlier.size(), folder);
        const std::string ok = fmt::format("type=Mox_BatchFitBegin filespec={} confirmed=1", zMsgQuoteValue(filespec));
        // The folder is stored with the list so that a later confirmation for another folder does
        // not delete these files.
        state.pendingDeleteFolder = folder;
        state.pendingDelete = std::move(earlier);
        zuiMessageBox(panels::kBatchDeleteTitle, text.c_str(), 1, ok.c_str(), "", "Delete", "Cancel");
        return;
    }
    // Read once: the model of the first trial is the model of every trial.
    pellan::io::RegularFileText read = pellan::io::readRegularFile(project, std::numeric_limits<std::uint64_t>::max());
    // The project is read before anything is deleted. If it cannot be read, the earlier batch
    // projects remain.
    if (!read.bytes) {
        errorBox(panels::batchProjectUnreadableText(project));
        return;
    }
    if (confirmed && !deleteEarlierProjects(earlierProjects)) return;
    // The state of a former batch is replaced only after every check has passed and the deletion
    // has succeeded. Clearing the next message also drops a decision that was still open.
    state.batchFitNextMsg.clear();
    state.linesWritten = 0;
    state.startedProjectFile = project;
    state.startedProject = std::move(read.bytes);
    state.startedModel.reset();
    state.batchFitTrialNumber = parsed->first;
    queueBegin(folder, parsed->first);
}

// Sends each message to the function for its phase. The fit itself is started by another message,
// which carries "batchFit=1" and the trial number along. Accepting and discarding both save the
// project, in different folders.
void handleMox_BatchProcess(ZHashTable* msg)
{
    BatchFitState& state = batchFitState();
    // A message without a trial, such as one from a dialog button, keeps the current number.
    if (msg->has("trial")) state.batchFitTrialNumber = msg->getI("trial", 0);
    const std::string phase = msg->getS("phase", "");
    if (phase == "begin")
        phaseBegin(msg);
    else if (phase == "importData")
        phaseImportData(msg);
    else if (phase == "assignData")
        phaseAssignData(msg);
    else if (phase == "fitData")
        zMsgQueue("type=Mox_PerformModelFit domain=2 msgAppend=%s",
                  zMsgQuoteValue(fmt::format("batchFit=1 trial={}", state.batchFitTrialNumber)).c_str());
    else if (phase == "fitComplete")
        phaseFitComplete(msg);
    else if (phase == "fitAccepted" || phase == "fitDiscarded")
        finishTrial(phase == "fitAccepted", true);
    else
        trace("Mox_BatchProcess: phase '%s' ignored\n", phase.c_str());
}

// Shows or hides the decision dialog and keeps its modal state in step. Repeated requests change
// nothing once the dialog is in the wanted state.
void handleMox_BatchFitDialog(ZHashTable* msg)
{
    ZUI* dialog = ZUI::zuiFindByName(kDialog);
    if (!dialog) {
        trace("The layout has no batch fit dialog '%s'\n", kDialog);
        return;
    }
    // The dialog counts as modal only when it is the top entry of the stack. The size is tested
    // first because an empty stack has no top entry to read.
    const bool onTop = ZUI::modalStackTop > 0 && ZUI::modalStack[ZUI::modalStackTop - 1] == dialog;
    if (msg->getI("hide", 0) != 0) {
        // A hidden dialog that is still on top of the stack does not return here, because its
        // modal state has yet to be released.
        if (dialog->hidden && !onTop) return;
        if (onTop) dialog->modal(0);
        zMsgQueue("type=ZUIHide toZUI=%s", kDialog);
        return;
    }
    if (!dialog->hidden && onTop) return;
    zMsgQueue("type=ZUIShow toZUI=%s", kDialog);
    // Made modal only if it is not on top already, so that it is not entered on the stack a second
    // time in a row.
    if (!onTop) dialog->modal(1);
}

void handleMox_BatchFitUnassisted(ZHashTable*)
{
    // The flag is set before the waiting trial is finished, so the fits that follow continue
    // without a question. The waiting trial is accepted without saving its project, and if none is
    // waiting only the flag changes.
    batchFitState().batchFitUnassisted = 1;
    finishTrial(true, false);
}

namespace {
// Connects the message names to the handlers at static initialisation. The phases queue
// Mox_BatchProcess and Mox_BatchFitDialog by these names, so a name changed here must be changed
// there too.
const ZMsgRegister registerBatchFit{
    {"Mox_BatchFit", handleMox_BatchFit},
    {"Mox_BatchFitBegin", handleMox_BatchFitBegin},
    {"Mox_BatchProcess", handleMox_BatchProcess},
    {"Mox_BatchFitDialog", handleMox_BatchFitDialog},
    {"Mox_BatchFitUnassisted", handleMox_BatchFitUnassisted},
};
}  // namespace
