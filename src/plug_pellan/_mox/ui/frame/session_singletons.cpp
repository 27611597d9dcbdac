/*
 * Creates the project session on first use, wires its callbacks and gives the user interface
 * access to it. theSession() makes a session when there is none, so theDocument(),
 * theViewOptions() and the experiment helpers can create one too; existingSession() and the
 * functions that rely on it do not. Job completions become queued messages, while refused edits
 * are reported at once. Program options travel both ways: the store hook writes the session's
 * values into AppConfig and saves them, and loadProgramOptionsIntoSession() copies AppConfig into
 * the session.
 */
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

#include <cstdint>
#include <memory>
#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/job_refusal_box.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

namespace {

// The session's save hook: its mirror becomes the persistent copy, then the file.
void storeSessionProgramOptions(const mox::ProgramOptions& options)
{
    // The config is updated before the save, which takes no argument and so cannot see `options`.
    MoxConfig& config = AppConfig::instance().mox;
    config.findCyclesInReactions = options.findCyclesInReactions;
    config.lastMecLoaded = options.lastMecLoaded;
    config.modelPath = options.modelPath;
    saveUserProgramOptions();
}

// The callbacks run on the worker that finished: they only queue.
std::unique_ptr<mox::session::ProjectSession> createSession()
{
    auto created = std::make_unique<mox::session::ProjectSession>(
        [](const mox::session::FitCompletion& c) {
            zMsgQueue("type=Mox_DataFitComplete job=%llu valid=%d aborted=%d analytic=%d %s",
                      static_cast<unsigned long long>(c.job), c.valid ? 1 : 0, c.aborted ? 1 : 0,
                      c.analytic ? 1 : 0, c.text.c_str());
        });
    created->setSimulationNotify([](std::uint64_t job) {
        // The cast makes the argument match %llu, since std::uint64_t may be a different type of
        // the same width.
        zMsgQueue("type=Mox_DataSimComplete job=%llu", static_cast<unsigned long long>(job));
    });
    created->setVaridomeNotify([](std::uint64_t job) {
        zMsgQueue("type=Mox_DataVaridomeComplete job=%llu", static_cast<unsigned long long>(job));
    });
    created->setVaridomeProgressNotify([](std::uint64_t job) {
        zMsgQueue("type=Mox_VaridomeProgress job=%llu", static_cast<unsigned long long>(job));
    });
    // Runs on the worker that finished (or inline), so it only queues.
    created->setSelfModelNotify([](std::uint64_t token, std::int32_t sourceId, std::int32_t decompId) {
        zMsgQueue("type=Mox_SelfModelComplete result=%llu sourceId=%d decompId=%d",
                  static_cast<unsigned long long>(token), sourceId, decompId);
    });
    // An edit refused at the project's limits says which, on every road that sent it.
    created->setLimitRefusalNotify([](const std::string& title, const std::string& text) {
        zuiMessageBox(title.c_str(), text.c_str(), 1, nullptr, nullptr, nullptr, "");
    });
    // Edits refused while a job runs: on the main thread, inside apply().
    created->setJobRefusalNotify(showJobRefusal);
    created->setProgramOptionsStore(storeSessionProgramOptions);
    // Export files the session's commands could not write, and ended exports, show their box.
    installExportReporters();
    return created;
}

}  // namespace

const xcore::document::ProjectDocument& theDocument() { return theSession().document(); }


mox::session::ProjectSession& theSession()
{
    MoxUi& ui = moxUi();
    if (!ui.session) {
        // Stored in the context before the options are loaded: loadProgramOptionsIntoSession()
        // finds the session through existingSession() and would return without doing anything if
        // it were not there yet.
        ui.session = createSession();
        ++ui.sessionsMade;
        ui.repositoryView.clear();
        loadProgramOptionsIntoSession();
    }
    return *ui.session;
}

const xcore::ViewOptions& theViewOptions() { return theSession().viewOptions(); }

void changeViewOptions(const std::function<void(xcore::ViewOptions&)>& edit)
{
    // The edit works on a copy, so the session's own options stay as they are until apply()
    // receives the whole edited set.
    xcore::ViewOptions next = theViewOptions();
    edit(next);
    theSession().apply(mox::session::SetViewOptions{std::move(next)});
}

void shutdownSession()
{
    // The reporters are cleared before the session is destroyed, so neither is called while it
    // goes; createSession() installs them again for the next one.
    mox::setExportFailureReporter({});
    mox::setExportFinishedReporter({});
    if (MoxUi* ui = existingMoxUi()) ui->session.reset();
}

mox::session::ProjectSession* existingSession()
{
    const MoxUi* ui = existingMoxUi();
    return ui ? ui->session.get() : nullptr;
}

// The count survives shutdownSession(), so existence is checked first: after one session is made
// and deleted this gives 0, and the next one created gives 2.
std::uint64_t sessionSerial() { return existingSession() ? moxUi().sessionsMade : 0; }

bool simulationBusy()
{
    const mox::session::ProjectSession* session = existingSession();
    return session && session->simulationRunning();
}

bool simulationPending()
{
    const mox::session::ProjectSession* session = existingSession();
    // The search for dirty experiments comes last, so it is skipped while automatic simulation is
    // off or the calculation is paused.
    return session && session->settings().varidome.threadPool != 0 && session->calculationSuspended() == 0 &&
           session->hasDirtyNeedingSimulation();
}

void loadProgramOptionsIntoSession()
{
    mox::session::ProjectSession* session = existingSession();
    if (!session) return;
    const MoxConfig& config = AppConfig::instance().mox;
    session->apply(mox::session::SetProgramOptions{config.findCyclesInReactions, config.lastMecLoaded, config.modelPath});
}

bool saveProgramOptions()
{
    // Without a session the mirroring does nothing, and the options file is still written.
    loadProgramOptionsIntoSession();
    return saveUserProgramOptions();
}

void parkLastProject()
{
    // The persistent option changes first and is mirrored after; in the other order the session
    // would keep the old value.
    removeLastMecLoadedOption();
    loadProgramOptionsIntoSession();
}

void restoreLastProject()
{
    restoreLastMecLoadedOption();
    loadProgramOptionsIntoSession();
}

bool validExperiment(int experiment)
{
    // With 3 experiments, 0 to 2 pass while -1 and 3 do not; an empty model accepts no index.
    return experiment >= 0 && experiment < static_cast<int>(theDocument().model.experiments.size());
}

int selectedExperiment()
{
    const int selected = theDocument().project.experimentSelected;
    return validExperiment(selected) ? selected : -1;
}

const kinetics::Experiment& experimentAt(int experiment)
{
    // The index is not checked here: it must satisfy validExperiment(), so the -1 of
    // selectedExperiment() has to be ruled out first. The reference leads into the document and
    // lasts no longer than that experiment's place in it.
    return theDocument().model.experiments[static_cast<std::size_t>(experiment)];
}
