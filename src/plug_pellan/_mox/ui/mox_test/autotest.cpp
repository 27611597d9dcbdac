/*
 * Runs the automatic tests as a state machine: one Mox_Autotest message performs one step, and a
 * step usually ends by queueing the next message or by starting a job and a watch on it. The path
 * is setup, Varidome, global fit, one fit per master experiment, finish; in the several-fitters
 * mode finish leads back to setup for the next fitter. What must outlast a step sits in the
 * AutotestProgress held by moxUi. Setup must come first, since it picks the fitter, the result
 * folder and the working copy that later steps use.
 */
#include "plug_pellan/_mox/ui/mox_test/autotest.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/series.h"
#include "kinetics/model/system.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/fit_report.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/autotest/autotest_folders.h"
#include "plug_pellan/_mox/panels/frame/fit_eligibility.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/varidome/varidome_export.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/shell_requests.h"
#include "trace_log/trace_log.h"

namespace fs = std::filesystem;
using mox::session::ProjectSession;

const char* const gMultipleFittersList[] = {"levmar_gsl", "levmar_nr3", "levmar_nr3_250", "levmar_nr4444_250",
                                            nullptr};

namespace {

AutotestProgress& progress() { return moxUi().state<AutotestProgress>(); }

// The numbers do not give the order of the run, which is 0, 5, 2, 1, 6. A fresh AutotestProgress
// has testState 0 and so begins with setup.
enum Phase { kSetup = 0, kPerExperiment = 1, kGlobalFit = 2, kVaridome = 5, kFinish = 6 };

// In the several-fitters mode each fitter's reports go to its own folder.
std::string resultFolder()
{
    const AppArgs& args = AppArgs::instance();
    if (progress().multipleFitters) return args.outputFolder.empty() ? std::string(".") : args.outputFolder;
    return mox::panels::autotestResultFolder(args.zipOutputFolder, args.outputFolder);
}

std::string modelName(const kinetics::System& model) { return mox::panels::projectStem(mox::filename(model)); }

std::string reportPath(const kinetics::System& model, const std::string& suffix)
{
    return resultFolder() + "/" + modelName(model) + suffix;
}

void fail(const std::string& why)
{
    ++progress().failures;
    trace("Autotest: %s\n", why.c_str());
}

void checkPendingReport()
{
    if (progress().pendingReport.empty()) return;
    std::error_code error;
    if (!fs::is_regular_file(progress().pendingReport, error) || fs::file_size(progress().pendingReport, error) == 0)
        fail("report '" + progress().pendingReport + "' was not written");
    progress().pendingReport.clear();
}

// Remembers one path, which runAutotest checks at the start of the next step. The caller must
// queue the next Mox_Autotest after this call, so that the export is handled before the check.
void queueExport(const std::string& path)
{
    zMsgQueue("type=Mox_ExportFitResults fitToModel=1 filespec=%s", zMsgQuoteValue(path).c_str());
    progress().pendingReport = path;
}

// The current serial goes into the message, so the watch lapses once another step has run. The job
// name selects which state the watch reads: varidome for the Varidome, anything else for the fit.
void watchJob(const char* job)
{
    zMsgQueue("type=Mox_AutotestWatch serial=%d job=%s idle=0 __countdown__=1", progress().serial, job);
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    // The call compares the folders themselves, so different spellings of one folder match. On an
    // error, such as a missing folder, the result is false and the project gets copied.
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// The run works on "{folder}/{model}.mec" so the user's project stays as it
// was; only when {folder} is the project's own folder is the project itself used.
// Returns whether saving the open project is safe.
bool prepareWorkingCopy()
{
    const std::string& original = progress().originalProject;
    // A model without a file has nothing to copy; the false result makes stepVaridome turn
    // autosave off.
    if (original.empty()) return false;
    const fs::path folder = resultFolder();
    std::error_code error;
    // A failure here is not looked at on its own: the copy below then fails and reports it.
    fs::create_directories(folder, error);
    fs::path own = fs::path(original).parent_path();
    if (own.empty()) own = ".";
    if (sameFolder(folder, own)) return true;
    const fs::path copy = folder / (mox::panels::projectStem(original) + ".mec");
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing, error);
    if (error) {
        fail("cannot copy the project to '" + copy.string() + "': " + error.message());
        return false;
    }
    // From here on the model carries the copy's name, so report names and the reopening after the
    // Varidome go by it.
    theSession().apply(mox::session::SetModelFilename{copy.string()});
    trace("Autotest: working on the copy '%s'\n", copy.string().c_str());
    return true;
}

void restoreUserAutosave()
{
    if (!progress().userAutosave) return;
    AppConfig::instance().mox.autosave = *progress().userAutosave;
    // Emptying the option makes a second call do nothing and lets the next setup record the
    // setting again.
    progress().userAutosave.reset();
}

bool anyExperimentFittable(const kinetics::System& model)
{
    for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i)
        if (mox::panels::canFitExperimentToModel(model, i)) return true;
    return false;
}

void stepSetup(const AutotestState& state)
{
    progress().masterExp = 0;
    // Kept from the first pass: on later ones the model may already bear the name of the working
    // copy.
    if (progress().originalProject.empty()) progress().originalProject = mox::filename(state.model);
    // Comes before prepareWorkingCopy because it sets the folder the copy goes to in the
    // several-fitters mode. On false stopRun has ended the run, so no further step is queued.
    if (!setupTestConfiguration(progress().originalProject)) return;
    const ProjectSession& s = theSession();
    const std::string description =
        mox::testConfigurationDescription(*state.autotest != 0, state.constraints, s.settings().solver,
                                          s.settings().simulation, AppArgs::instance().testConfiguration);
    trace("%s\n", description.c_str());
    progress().saveSafe = prepareWorkingCopy();
    // In a repeated Varidome the option already holds the run's own value, so the first recorded
    // one must stay.
    if (!progress().userAutosave) progress().userAutosave = AppConfig::instance().mox.autosave;
    progress().testState = kVaridome;
    progress().testAction = 2;
    zMsgQueue("type=Mox_Autotest");
}

void stepVaridome(const AutotestState& state)
{
    switch (progress().testAction) {
    case 2:
        // Without boundaries from an earlier Varidome, or without a model that can be fitted,
        // there is nothing to rerun and the run passes to the global fit.
        if (progress().skipVaridome || state.varidome.boundaries.empty() || !mox::panels::canFitToModel(state.model)) {
            progress().testState = kGlobalFit;
            progress().testAction = 2;
            zMsgQueue("type=Mox_Autotest");
            return;
        }
        // Autosave holds for this run only; without a safe copy the run must
        // not save over the user's project.
        AppConfig::instance().mox.autosave = progress().saveSafe;
        // No Mox_Autotest is queued here: action 4 waits for one from elsewhere, and if none comes
        // while the job stays idle, the watch ends the step.
        zMsgQueue("type=Mox_computeVaridomeBegin restart=1 gridsample=1");
        progress().testAction = 4;
        watchJob("varidome");
        return;
    case 4:
        // The open is queued ahead of the next step, so action 5 writes the table after the
        // project was reopened.
        zMsgQueue("type=Mox_Open filespec=%s", zMsgQuoteValue(mox::filename(state.model)).c_str());
        progress().testAction = 5;
        zMsgQueue("type=Mox_Autotest");
        return;
    case 5: {
        const std::string path = reportPath(state.model, "_varidome.out");
        if (std::FILE* file = std::fopen(path.c_str(), "w")) {
            exportVaridomeBoundaryTable(file);
            if (std::fclose(file) != 0) fail("cannot write '" + path + "'");
        } else {
            fail("cannot create '" + path + "'");
        }
        // With repeatVaridome the run circles between setup and Varidome; it leaves the circle
        // when action 2 skips the Varidome or the watch ends it.
        progress().testState = progress().repeatVaridome ? kSetup : kGlobalFit;
        progress().testAction = 2;
        zMsgQueue("type=Mox_Autotest");
        return;
    }
    default:
        zMsgQueue("type=Mox_Autotest");
    }
}

void stepGlobalFit(const AutotestState& state)
{
    // Action 3 comes after a fit that moved the sequence on; a refused fit goes through
    // endStartedStep instead and leaves no report.
    if (progress().testAction == 3) {
        queueExport(reportPath(state.model, "_global.out"));
    } else if (kinetics::getMasterExperimentIndices(state.model, false).size() >= 2 &&
               anyExperimentFittable(state.model)) {
        zMsgQueue("type=Mox_PerformModelFit domain=2");
        progress().testAction = 3;
        watchJob("fit");
        return;
    }
    progress().testState = kPerExperiment;
    progress().testAction = 0;
    zMsgQueue("type=Mox_Autotest");
}

void stepPerExperiment(const AutotestState& state)
{
    // masterExp counts positions in this list, not experiments: with masters {0, 3} and masterExp
    // 1 the step selects experiment 3 and writes the suffix _2.out.
    const std::vector<int> masters = kinetics::getMasterExperimentIndices(state.model, false);
    switch (progress().testAction) {
    case 0:
        while (progress().masterExp < static_cast<int>(masters.size()) &&
               !mox::panels::canFitExperimentToModel(state.model, masters[progress().masterExp]))
            ++progress().masterExp;
        if (progress().masterExp < static_cast<int>(masters.size())) {
            zMsgQueue("type=Mox_ExperimentSelect expNum=%d", masters[progress().masterExp]);
            // The selection gets a step of its own, so that it has been handled before action 2
            // asks for the fit.
            progress().testAction = 2;
        } else {
            progress().testState = kFinish;
            progress().testAction = 2;
        }
        break;
    case 2:
        zMsgQueue("type=Mox_PerformModelFit domain=1");
        progress().testAction = 3;
        watchJob("fit");
        return;
    case 3:
        queueExport(reportPath(state.model, fmt::format("_{}.out", progress().masterExp + 1)));
        ++progress().masterExp;
        progress().testAction = 0;
        break;
    default:
        break;
    }
    zMsgQueue("type=Mox_Autotest");
}

void stepFinish(const AutotestState& state)
{
    restoreUserAutosave();
    if (!progress().multipleFitters) {
        progress().testAction = 6;
        trace("Autotest: finished with %d failure(s)\n", progress().failures);
        if (progress().failures > 0) shellRequestQuit(1);
        zMsgQueue("type=Mox_Shutdown");
        return;
    }
    progress().testState = kSetup;
    // setupTestConfiguration has already advanced nextFitterToTest, so this entry is the one for
    // the coming pass. After the fourth fitter the index is 4 and meets the null.
    if (gMultipleFittersList[progress().nextFitterToTest] == nullptr) {
        zipMulitpleFitterTests();
        *state.autotest = 0;
        progress().multipleFitters = 0;
        // The program stays open: the user's own file is the project again, not the last copy.
        if (!progress().originalProject.empty() && mox::filename(state.model) != progress().originalProject)
            theSession().apply(mox::session::SetModelFilename{progress().originalProject});
        trace("Autotest: several fitters finished with %d failure(s)\n", progress().failures);
        return;
    }
    zMsgQueue("type=Mox_Autotest");
}

// A refused start or a run that ended without completing: the step ends.
void endStartedStep()
{
    // masterExp must advance here, or the same refused experiment would be tried again without
    // end. A refused Varidome goes on to the global fit even with repeatVaridome set.
    switch (progress().testState) {
    case kVaridome:
        progress().testState = kGlobalFit;
        progress().testAction = 2;
        break;
    case kGlobalFit:
        progress().testState = kPerExperiment;
        progress().testAction = 0;
        break;
    case kPerExperiment:
        ++progress().masterExp;
        progress().testAction = 0;
        break;
    default:
        break;
    }
}

void stopRun(const std::string& why)
{
    trace("Autotest: %s\n", why.c_str());
    zuiMessageBox("Automatic Tests", why.c_str(), 1);
    moxUi().autotest = 0;
    progress().multipleFitters = 0;
    restoreUserAutosave();
}

}  // namespace

AutotestProgress& autotestProgress() { return progress(); }

void resetAutotest()
{
    // The restore must come first, since the assignment discards the recorded autosave option.
    restoreUserAutosave();
    progress() = AutotestProgress{};
}

// The second flag covers the time between the several-fitters message and its first step, when
// autotest may still be 0.
bool autotestActive() { return moxUi().autotest != 0 || progress().multipleFitters != 0; }

void runAutotest(const AutotestState& state)
{
    *state.autotest = 1;
    // Raised before the step, so a watch started in it carries the new number and one from an
    // earlier step no longer matches.
    ++progress().serial;
    checkPendingReport();
    switch (progress().testState) {
    case kSetup:
        stepSetup(state);
        break;
    case kVaridome:
        stepVaridome(state);
        break;
    case kGlobalFit:
        stepGlobalFit(state);
        break;
    case kPerExperiment:
        stepPerExperiment(state);
        break;
    case kFinish:
        stepFinish(state);
        break;
    default:
        zMsgQueue("type=Mox_Autotest");
    }
}

void runAutotest()
{
    const ProjectSession& s = theSession();
    const AutotestState state{theDocument().model, theDocument().varidomeResults, &moxUi().autotest, s.constraintUI()};
    runAutotest(state);
}

bool setupTestConfiguration(const std::string& projectFile)
{
    AppArgs& args = AppArgs::instance();
    std::string fitter = args.testConfiguration.empty() ? std::string("gsl") : args.testConfiguration;
    if (progress().multipleFitters) {
        std::string archive;
        // The shared folder is made on the first pass; its path stays in zipOutputFolder for the
        // later fitters.
        if (progress().nextFitterToTest == 0 && !createTmpFolderForMultipleFittersExport(projectFile, archive)) return false;
        fitter = gMultipleFittersList[progress().nextFitterToTest];
        ++progress().nextFitterToTest;
        if (!createFolderAndConfigForFitterTest(projectFile, args.zipOutputFolder, fitter)) return false;
        // The reports name the fitter they were made with.
        args.testConfiguration = fitter;
    }
    trace("\n***\nSetting test configuration to %s\n", fitter.c_str());
    // The condition groups as (option or several fitters) ? 1 : 0, so the several-fitters mode
    // skips the Varidome whatever the option says.
    progress().skipVaridome = AppConfig::instance().mox.has("-skipvd") || progress().multipleFitters ? 1 : 0;

    ProjectSession& s = theSession();
    xcore::Settings settings = s.settings();
    settings.solver.fitLevmarMaxIter = 500;
    // Just the exact name gsl selects 0; levmar_gsl begins with levmar and gets 1. Another name
    // leaves the fitter as it was.
    if (fitter == "gsl") settings.solver.fitWhichFitter = 0;
    else if (fitter.rfind("levmar", 0) == 0) settings.solver.fitWhichFitter = 1;
    s.replaceSettings(settings);
    return true;
}

bool createTmpFolderForMultipleFittersExport(const std::string& projectFile, std::string& outFolder)
{
    const mox::panels::FolderResult own = mox::panels::privateAutotestFolder(mox::panels::autotestTemporaryRoot());
    mox::panels::FolderResult unique = own;
    if (own.error.empty()) unique = mox::panels::uniqueAutotestFolder(own.path, mox::panels::projectStem(projectFile));
    if (!unique.error.empty()) {
        stopRun("No folder for the test results: " + unique.error);
        return false;
    }
    outFolder = unique.path;
    trace("Multiple fitters test results will be written to '%s'\n", outFolder.c_str());
    AppArgs::instance().zipOutputFolder = outFolder;
    return true;
}

bool createFolderAndConfigForFitterTest(const std::string& projectFile, const std::string& folder,
                                        const std::string& fitter)
{
    const mox::panels::FolderResult made =
        mox::panels::prepareFitterFolder(folder, fitter, projectFile, zTimeGetUTCTimeStringNumeric());
    if (!made.error.empty()) {
        stopRun("No folder for the test results: " + made.error);
        return false;
    }
    AppArgs::instance().outputFolder = made.path;
    return true;
}

bool zipMulitpleFitterTests()
{
    const std::string folder = AppArgs::instance().zipOutputFolder;
    if (folder.empty()) return false;
    trace("cd to %s and create tgz...\n", folder.c_str());
    const mox::panels::ArchiveResult packed = mox::panels::packAutotestFolder(folder);
    if (!packed.ok) {
        ++progress().failures;
        const std::string text = fmt::format("tar status {}: {}", packed.status, packed.error);
        trace("Autotest: %s\n", text.c_str());
        zuiMessageBox("Tests not zipped", text.c_str(), 1);
        return false;
    }
    zuiMessageBox("Tests written & zipped", ("Upload the file\n\n" + packed.path).c_str());
    return true;
}

void handleMox_AutotestMultipleFitters(ZHashTable*)
{
    progress().multipleFitters = 1;
    progress().nextFitterToTest = 0;
    zMsgQueue("type=Mox_Autotest");
}

void handleMox_AutotestRepeatVaridome(ZHashTable*)
{
    progress().repeatVaridome = 1;
    zMsgQueue("type=Mox_Autotest");
}

void handleMox_AutotestWatch(ZHashTable* msg)
{
    // A watch of serial 7 lapses as soon as a step has raised the count to 8; a message without a
    // serial gives -1, which matches none.
    if (!moxUi().autotest || msg->getI("serial", -1) != progress().serial) return;
    const std::string job = msg->getS("job", "");
    const ProjectSession& s = theSession();
    const bool busy = mox::session::jobBusy(job == "varidome" ? s.varidomeState() : s.fitState());
    // A busy job sets the count back to 0, so the limit means 60 idle looks in a row: idle climbs
    // from 0 and the 60th look ends the step. This leaves time for a start or a completion message
    // that is still queued.
    const int idle = busy ? 0 : msg->getI("idle", 0) + 1;
    if (idle < kAutotestWatchIdleFrames) {
        zMsgQueue("type=Mox_AutotestWatch serial=%d job=%s idle=%d __countdown__=1", progress().serial, job.c_str(),
                  idle);
        return;
    }
    fail("the " + job + " of state " + std::to_string(progress().testState) +
         " was refused or ended without completing; going on");
    endStartedStep();
    ++progress().serial;
    zMsgQueue("type=Mox_Autotest");
}

namespace {
const ZMsgRegister registerAutotest{
    {"Mox_AutotestMultipleFitters", handleMox_AutotestMultipleFitters},
    {"Mox_AutotestRepeatVaridome", handleMox_AutotestRepeatVaridome},
    {"Mox_AutotestWatch", handleMox_AutotestWatch},
};
}  // namespace
