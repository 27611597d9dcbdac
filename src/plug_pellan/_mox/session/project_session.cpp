/*
 * Carries the session through opening, clearing and closing a project, and runs simulations on one
 * background thread. requestSimulation copies the model and the measured traces into a job, the
 * worker writes its results into that job alone, and applySimulation joins the worker and moves
 * the results into the session state. Each experiment's status goes from Dirty to Running to
 * Adopted, and an edit can set it back to Dirty at any point. Results of a job whose generation or
 * model shape no longer fits are dropped as stale. The fit and Varidome jobs appear here only
 * where they are cancelled, joined or released.
 */
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "fitting/config/solver_settings.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/jobs/fit_job.h"
#include "plug_pellan/_mox/session/jobs/varidome_job.h"
#include "plug_pellan/_mox/spectra/svd_helpers.h"
#include "plug_pellan/_mox/operations/levmar_options.h"

namespace mox::session {

ProjectSession::State::State(xcore::document::ProjectDocument& sessionDocument) : document(sessionDocument) {}
ProjectSession::State::~State() = default;

ProjectSession::ProjectSession(FitCompletionCallback completion)
    : state_(std::make_unique<State>(document_))
{
    state_->fitPool = std::make_unique<xcore::WorkerPool>(8);
    state_->fitCompletion = std::move(completion);
    // A document never opened nor cleared still reads its data from its own repository.
    if (!document_.model.repository) document_.model.repository = &document_.repository;
}

ProjectSession::~ProjectSession()
{
    // A running Varidome run or fit is cancelled and joined; a running
    // simulation is waited for. Callbacks run before the joins return, so
    // none runs after the session is gone.
    if (state_->varidomeJob) {
        // The flag is raised only for a run that has not finished, so a completed one keeps its
        // state; the join below is needed in both cases, because destroying a joinable std::thread
        // ends the program.
        if (!state_->varidomeJob->done.load(std::memory_order_acquire)) {
            state_->varidomeJob->cancel.store(true);
            state_->varidomeState = CancelRequested;
        }
        if (state_->varidomeJob->thread.joinable()) state_->varidomeJob->thread.join();
    }
    if (state_->simulationThread.joinable()) state_->simulationThread.join();
    if (state_->fitThread.joinable()) {
        if (state_->fitJob && !state_->fitDone.load(std::memory_order_acquire)) {
            state_->fitJob->cancel.store(true);
            state_->fitState = CancelRequested;
        }
        state_->fitThread.join();
    }
    // The jobs are released only after the joins, since the simulation worker uses its job through
    // a raw pointer.
    state_->simulationJob.reset();
    state_->simulationState.clear();
    state_->fitJob.reset();
    state_->varidomeJob.reset();
    state_->fitPool.reset();
    state_->settingsChanged.disconnectAll();
}

// ---- Project lifecycle ----

void ProjectSession::documentReplaced()
{
    // Puts everything derived from the previous document out of date in one go. The new
    // simulationGeneration makes applySimulation refuse a job started for the old document, and
    // the revisions tell readers to fetch again. It also empties the fit history, so anything that
    // should be in the history of the new document must be added after this call.
    state_->lastFitOutcome = fitting::FitOutcome{};
    ++state_->simulationGeneration;
    ++state_->documentGeneration;
    ++state_->modelRevision;
    ++state_->repositoryRevision;
    ++state_->fitConfigRevision;
    ++state_->fitResultsRevision;
    ++state_->varidomeRevision;
    ++state_->projectRevision;
    state_->fitHistory.clear();
    state_->fitInputs.reset();
    state_->varidomeInputs.reset();
    state_->modelFitBeforeAnalytic.reset();
    // An empty state makes ensureSimulationShape build a fresh one without marking its experiments
    // Dirty; the caller does that with markSimulationDirty.
    state_->simulationState = kinetics::SimulationState{};
    state_->totalSSE = 0.0;
}

void ProjectSession::clearDocumentState()
{
    state_->fitRun = FitRunState{};
    // Clearing works on a copy of the settings, which then goes back through installSettings
    // instead of being changed in place.
    xcore::Settings copy = state_->settings;
    mox::clearProject(document_, state_->viewOptions, copy);
    state_->modelValid = false;
    installSettings(copy);
    document_.project.experimentSelected = -1;
}

// Returns true only for the call that disarms: when armed and not told to keep it, it sets the
// mark to 0, and the next call returns false.
bool ProjectSession::settleFirstSimulation(bool keepArmed)
{
    if (!state_->firstSimulationArmed || keepArmed) return false;
    state_->firstSimulationArmed = 0;
    return true;
}

void ProjectSession::newProjectCommand()
{
    // Decodes an empty table over the document and drops its options. Of the session's counters
    // only projectRevision moves here; documentReplaced is not called.
    v2::HashTable empty(64);
    xcore::decodeInto(document_, empty);
    document_.options.clear();
    ++state_->projectRevision;
}

// The order matters: read, clear, install, then documentReplaced, and only after that the history
// entry and the dirty marks, both of which documentReplaced would wipe. A failed read returns with
// loaded not set and the session unchanged.
OpenProjectResult ProjectSession::openProjectCommand(const OpenProject& command)
{
    OpenProjectResult result;
    // Read first: a file that cannot be read leaves the open project untouched.
    xcore::document::MecReadResult read;
    // A document that is already read can come with the command. Its path is then not opened for
    // reading, but is still recorded below as the last project.
    if (command.document)
        read.document.emplace(std::move(*command.document));
    else
        read = mox::readProject(command.path);
    if (!read.document) return result;

    // These are taken now because the document is moved from further down and can't be asked
    // afterwards.
    const bool fileHasLastFit = read.document->results.hasLastFit;
    const bool fileHasFitConfig = read.document->fitSetup.hasConfig;
    const std::int32_t selected = read.document->project.experimentSelected;

    // No experiment is selected while the model is being exchanged, so the old index can't point
    // into the new list; the file's own selection is put in once the model is installed.
    document_.project.experimentSelected = -1;
    state_->fitRun = FitRunState{};
    clearDocumentState();

    xcore::Settings copy = state_->settings;
    mox::installDocumentIntoTarget(std::move(*read.document), document_, state_->viewOptions, copy);
    // Clearing keeps the last fit; a file without one must not inherit it.
    if (!fileHasLastFit) document_.results = xcore::document::ProjectDocument::Results{};
    // The model reaches its traces through a pointer. It must name this session's repository,
    // because the document that was read goes away when this function returns.
    document_.model.repository = &document_.repository;
    document_.project.experimentSelected = selected;
    for (int i = 0; i < static_cast<int>(document_.model.experiments.size()); ++i) {
        // Only experiments that hold an SVD decomposition get their projection computed again;
        // their indices go back to the caller in the result.
        if (mox::hasSVDDecomposition(document_.model, document_.repository, i)) {
            mox::computeKnownSpectraProjection(document_.model, document_.repository, i);
            result.knownSpectraExperiments.push_back(i);
        }
    }
    state_->modelValid = true;
    // The solver switches the loaded model's cycles and paths call for.
    xcore::operations::applyLoadTimeFitConstraints(document_, copy);
    // Installed after the constraints above have been applied to the copy, so the session takes
    // over the settings with the loaded model's switches already in them.
    installSettings(copy);
    if (fileHasFitConfig) state_->fitRun = FitRunState{};
    documentReplaced();
    // Results saved in step with their project are in step with it reopened.
    noteInStepResultInputs();

    result.loaded = true;
    // The presence of this one key stands for the file having brought its own settings.
    result.settingsInFile = document_.options.has("fitLevmarCycle");
    // Has to follow documentReplaced, which empties the history.
    saveFitHistory(false, 0);
    state_->paramsDirty = 0;
    state_->programOptions.lastMecLoaded = command.path;
    document_.model.metadata.stringValues["filename"] = command.path;
    mox::updateDefaultPaths(state_->programOptions, command.path, "Mox_modelPath", "mec", command.saveProgramOptions);
    // A file without a selection opens on its first experiment; an empty project keeps -1.
    if (!document_.model.experiments.empty() && document_.project.experimentSelected < 0)
        document_.project.experimentSelected = 0;
    // Marks every experiment. documentReplaced emptied the simulation state, so this call also
    // builds it for the new model; without it requestSimulation would find nothing to do after a
    // load.
    markSimulationDirty(-1);
    return result;
}

// ---- Fit job slot ----

void ProjectSession::cancel(std::uint64_t job)
{
    // Ignores an id that is not the current fit, and a fit that has already finished, so a late
    // cancel can't relabel a completed result. Cancelling only raises a flag and returns at once;
    // the worker thread may still be running afterwards.
    if (!state_->fitJob || state_->fitJob->id != job || state_->fitDone.load(std::memory_order_acquire)) return;
    state_->fitJob->cancel.store(true);
    state_->fitState = CancelRequested;
}

void ProjectSession::joinWorker()
{
    if (state_->fitThread.joinable()) state_->fitThread.join();
}

// ---- Simulation ----

namespace {

// The measured data a simulation reads: the traces the experiments' data
// references name, deep-copied so the job never sees later edits. Copying the
// whole repository would cost the main thread a second per 200 MB.
std::unique_ptr<kinetics::TraceRepository> copyReferencedTraces(const kinetics::System& model,
                                                                const kinetics::TraceRepository& repository)
{
    auto copy = std::make_unique<kinetics::TraceRepository>();
    // A set, because several steps can name the same trace and it should be copied once. Negative
    // ids mean that no trace is referenced and are left out.
    std::set<int> ids;
    for (const kinetics::Experiment& e : model.experiments) {
        for (const kinetics::Mixstep& step : e.mixsteps) {
            for (const kinetics::MixstepDataRef& ref : step.dataRefs)
                if (ref.traceId >= 0) ids.insert(ref.traceId);
            for (const kinetics::DataSourceRef& ref : step.dataSources) {
                if (ref.id >= 0) ids.insert(ref.id);
                if (ref.secondaryId >= 0) ids.insert(ref.secondaryId);
            }
        }
        for (const auto& [observable, id] : e.metadata.observableSpectraIds)
            if (id >= 0) ids.insert(id);
    }
    // Traces keep their ids in the copy, so the references in the cloned model still find them. An
    // id without a trace in the repository is skipped.
    for (int id : ids)
        if (const kinetics::Trace* trace = repository.get(id)) copy->addWithId(id, *trace);
    return copy;
}

}  // namespace

fitting::FitConfig ProjectSession::solverCompletedConfig() const
{
    return fitting::withSolverSettings(document_.fitSetup.config, state_->settings.solver);
}

xcore::operations::SimulateOptions ProjectSession::simulationOptions() const
{
    return xcore::operations::simulateOptionsFor(solverCompletedConfig());
}

// Brings the simulation state back in line with the model before it is indexed by experiment.
// Functions that change statuses call this first; while the shapes match it changes nothing.
void ProjectSession::ensureSimulationShape()
{
    if (!state_->simulationState.matches(*editModel(*this))) {
        // A structural edit (an experiment or mixing step added or deleted, a new
        // mechanism) renews every slot without its traces: each remaining
        // experiment waits for its simulation again. A state emptied with its
        // document is created afresh and left to the load's own marks.
        const bool renewed = !state_->simulationState.experiments.empty();
        state_->simulationState = kinetics::SimulationState::create(*editModel(*this));
        if (renewed)
            for (kinetics::ExperimentState& slot : state_->simulationState.experiments)
                slot.status = kinetics::ExperimentState::Status::Dirty;
        state_->totalSSE = 0.0;
    }
}

// Unlike simulationState(), this rebuilds the state first if the model's shape has changed, so it
// can discard traces and set statuses to Dirty.
const kinetics::SimulationState& ProjectSession::simulation()
{
    ensureSimulationShape();
    return state_->simulationState;
}

void ProjectSession::setSimulationStatus(int experiment, kinetics::ExperimentState::Status status)
{
    ensureSimulationShape();
    mox::setSimulationStatus(state_->simulationState, experiment, status);
}

// With -1 every experiment is marked; with a valid index, those seriesExperimentsDirtiedByEdit
// names for it; with any other index none. Returns how many were marked, counting those that were
// Dirty already.
int ProjectSession::markSimulationDirty(int experiment)
{
    using Status = kinetics::ExperimentState::Status;
    ensureSimulationShape();
    int marked = 0;
    if (experiment == -1) {
        for (kinetics::ExperimentState& s : state_->simulationState.experiments) s.status = Status::Dirty;
        marked = static_cast<int>(state_->simulationState.experiments.size());
    } else if (experiment >= 0 && experiment < static_cast<int>(editModel(*this)->experiments.size())) {
        for (int i : kinetics::seriesExperimentsDirtiedByEdit(*editModel(*this), experiment)) {
            if (i < 0 || i >= static_cast<int>(state_->simulationState.experiments.size())) continue;
            state_->simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
            ++marked;
        }
    }
    return marked;
}

// Tells whether a request would have anything to start from: a Dirty experiment outside a master's
// care, with valid observables and some reagent.
bool ProjectSession::hasDirtyNeedingSimulation() const
{
    // This const function can't rebuild the state, which may lag behind the model, so it looks
    // only at indices that both have.
    const int n = static_cast<int>(std::min(model()->experiments.size(), state_->simulationState.experiments.size()));
    for (int i = 0; i < n; ++i) {
        // An experiment that has a master does not start a simulation by itself. Once another one
        // qualifies, requestSimulation takes it along if it is Dirty.
        if (model()->experiments[static_cast<std::size_t>(i)].masterId >= 0) continue;
        if (state_->simulationState.experiments[static_cast<std::size_t>(i)].status != kinetics::ExperimentState::Status::Dirty)
            continue;
        if (mox::observablesValid(*model(), i) && !mox::reagentsEmpty(*model(), i)) return true;
    }
    return false;
}

void ProjectSession::joinSimulationWorker()
{
    if (state_->simulationThread.joinable()) state_->simulationThread.join();
}

// Runs on the background thread. It reads the job's own copies and the options passed by value,
// writes only into the job, and touches the session just to signal that it is done.
void ProjectSession::simulationWorker(ProjectSession* session, SimulateJob* job,
                                      xcore::operations::SimulateOptions options)
{
    // An exception leaving a thread function would end the program, so both handlers turn it into
    // an error text that applySimulation finds.
    try {
        xcore::operations::SimulationResult result =
            xcore::operations::simulate(job->modelCopy, job->requested, options);
        job->states = std::move(result.states);
        job->simulated = std::move(result.simulated);
        job->failed = std::move(result.failed);
    } catch (const std::exception& e) {
        // An empty text is replaced, because applySimulation takes an empty error to mean success.
        job->error = e.what()[0] ? e.what() : "simulation failed";
    } catch (...) {
        job->error = "simulation failed";
    }
    const std::uint64_t id = job->id;
    // The release store comes after all writes to the job, so a thread that reads true with
    // acquire also sees the finished results.
    stateOf(*session).simulationDone.store(true, std::memory_order_release);
    // The callback runs on the worker thread. It must pass the id on to another thread rather than
    // call applySimulation itself, which would make the worker join itself.
    if (stateOf(*session).simulationNotify) stateOf(*session).simulationNotify(id);
}

// Starts one job for all Dirty experiments and returns its id. Returns 0 when a worker is still
// running, when nothing needs simulating, or when the thread can't be started.
std::uint64_t ProjectSession::requestSimulation()
{
    using Status = kinetics::ExperimentState::Status;
    ensureSimulationShape();
    if (state_->simulationThread.joinable()) {
        if (!state_->simulationDone.load(std::memory_order_acquire)) return 0;
        // The previous worker has finished but its thread was not joined yet. If its job was not
        // applied either, the results are dropped and its Running experiments become Dirty again,
        // so the new job covers them.
        state_->simulationThread.join();
        if (state_->simulationJob) {
            // The state may have been rebuilt for fewer experiments since that job started, hence
            // the check of the index.
            for (int i : state_->simulationJob->requested)
                if (i < static_cast<int>(state_->simulationState.experiments.size()) &&
                    state_->simulationState.experiments[static_cast<std::size_t>(i)].status == Status::Running)
                    state_->simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
            state_->simulationJob.reset();
        }
    }
    if (!hasDirtyNeedingSimulation()) return 0;

    // Done before the clone, so that the job's copy has the synchronised fit times too.
    kinetics::syncSeriesFitTimeFromMaster(*editModel(*this));
    auto job = std::make_unique<SimulateJob>();
    job->id = ++state_->simulationJobCounter;
    // applySimulation compares this with the session's value then; a difference means that the
    // document was replaced or simulateNow ran in between.
    job->generation = state_->simulationGeneration;
    job->repositoryCopy = copyReferencedTraces(*editModel(*this), *editRepository(*this));
    job->modelCopy = editModel(*this)->clone();
    // The clone would otherwise still refer to the live repository, which the main thread may edit
    // during the run. The job owns both copies, so the pointer holds as long as the job does.
    job->modelCopy.repository = job->repositoryCopy.get();
    for (int i = 0; i < static_cast<int>(state_->simulationState.experiments.size()); ++i) {
        Status& status = state_->simulationState.experiments[static_cast<std::size_t>(i)].status;
        if (status == Status::Dirty) {
            // Running sets these apart from experiments edited while the job works, which go back
            // to Dirty.
            status = Status::Running;
            job->requested.push_back(i);
        }
    }
    state_->simulationJob = std::move(job);
    // Cleared before the thread exists, or a quick worker's true could be overwritten. Relaxed
    // order is enough, as starting a thread already makes earlier writes visible to it.
    state_->simulationDone.store(false, std::memory_order_relaxed);
    const xcore::operations::SimulateOptions options = simulationOptions();
    try {
        state_->simulationThread = std::thread(&ProjectSession::simulationWorker, this, state_->simulationJob.get(), options);
    } catch (const std::system_error&) {
        // No worker: leave nothing behind that would block the next request.
        for (int i : state_->simulationJob->requested)
            state_->simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
        state_->simulationJob.reset();
        state_->simulationDone.store(true, std::memory_order_relaxed);
        return 0;
    }
    return state_->simulationJob->id;
}

// Takes over the results of a finished job; called early, it blocks until the worker ends. An id
// that was never given out is unknown, while one that was superseded, outdated or failed is stale:
// with the counter at 3, job 4 is unknown and job 2 is stale once job 3 has taken its place.
ApplyOutcome ProjectSession::applySimulation(std::uint64_t job, const fitting::FitConfig& config,
                                             mox::SimulationAdvance* advance)
{
    using Status = kinetics::ExperimentState::Status;
    if (advance) *advance = mox::SimulationAdvance{};
    if (job == 0 || job > state_->simulationJobCounter) return kUnknownJob;
    if (!state_->simulationJob || state_->simulationJob->id != job) return kStale;
    if (state_->simulationThread.joinable()) state_->simulationThread.join();
    // The results are stored by experiment index, so they fit only a model of the same shape. An
    // experiment or mixing step added during the run makes them unusable, even if the generation
    // is unchanged.
    if (state_->simulationJob->generation != state_->simulationGeneration || !kinetics::sameShape(*editModel(*this), state_->simulationJob->modelCopy)) {
        state_->simulationJob.reset();
        return kStale;
    }
    ensureSimulationShape();
    if (!state_->simulationJob->error.empty()) {
        // The simulator threw: nothing to adopt, the experiments need simulating again.
        for (int i : state_->simulationJob->requested)
            if (state_->simulationState.experiments[static_cast<std::size_t>(i)].status == Status::Running)
                state_->simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
        state_->simulationJob.reset();
        return kStale;
    }
    for (int i : state_->simulationJob->requested) {
        Status& status = state_->simulationState.experiments[static_cast<std::size_t>(i)].status;
        // An experiment edited during the run is Dirty again by now and stays so, which leaves it
        // for the next request.
        if (status == Status::Running) status = Status::Adopted;
    }
    // The states are indexed by experiment, not by position in the list: if only experiments 0 and
    // 3 were simulated, the second one is read from states[3].
    for (int i : state_->simulationJob->simulated)
        state_->simulationState.adoptTraces(i, std::move(state_->simulationJob->states[static_cast<std::size_t>(i)]));
    state_->simulationJob.reset();
    const mox::SimulationAdvance settled = settleSimulation(config);
    if (advance) *advance = settled;
    return kApplied;
}

// Evaluates the traces now in the state against the given configuration, stores the total error,
// and raises simulationRevision so that readers know to fetch again.
mox::SimulationAdvance ProjectSession::settleSimulation(const fitting::FitConfig& config)
{
    ensureSimulationShape();
    mox::SimulationAdvance advance = mox::advanceSimulationStates(*editModel(*this), state_->simulationState, config);
    state_->totalSSE = advance.totalSSE;
    ++state_->simulationRevision;
    return advance;
}

// Simulates on the calling thread and replaces the experiments' states directly. Neither totalSSE
// nor simulationRevision changes here; settleSimulation takes care of both.
void ProjectSession::simulateNow()
{
    // Makes a background job that is still out stale, so that its older results can't replace the
    // ones computed here.
    ++state_->simulationGeneration;
    const xcore::operations::SimulateOptions options = simulationOptions();
    kinetics::syncSeriesFitTimeFromMaster(*editModel(*this));
    xcore::operations::SimulationResult result = xcore::operations::simulate(*editModel(*this), {}, options);
    state_->simulationState.experiments = std::move(result.states);
}

// ---- Readers' views of the state ----

bool ProjectSession::simulationRunning() const { return state_->simulationJob != nullptr; }
void ProjectSession::setProgramOptionsStore(std::function<void(const ProgramOptions&)> store)
{
    state_->programOptions.save = std::move(store);
}

ProjectSession::InPlaceFields ProjectSession::inPlaceEdits()
{
    return {document_, state_->analyticParams, state_->constraintUI};
}

void ProjectSession::setJobRefusalNotify(JobRefusalNotify notify) { state_->jobRefusalNotify = std::move(notify); }
// Gives 0 when there is no pool.
unsigned ProjectSession::fitPoolSize() const { return state_->fitPool ? state_->fitPool->get_thread_count() : 0; }
void ProjectSession::settingsUpdated() { state_->settingsChanged.emit(state_->settings); }
Signal<const xcore::Settings&>::Connection ProjectSession::connectSettingsChanged(SettingsSlot slot)
{
    return state_->settingsChanged.connect(std::move(slot));
}
const std::shared_ptr<ProjectSession::SelfModelInbox>& ProjectSession::selfModelInbox() const
{
    return state_->selfModelInbox;
}
const xcore::Settings& ProjectSession::settings() const { return state_->settings; }
const xcore::ViewOptions& ProjectSession::viewOptions() const { return state_->viewOptions; }
const ProgramOptions& ProjectSession::programOptions() const { return state_->programOptions; }
bool ProjectSession::modelValid() const { return state_->modelValid; }
int ProjectSession::fitState() const { return state_->fitState; }
int ProjectSession::varidomeState() const { return state_->varidomeState; }
const FitRunState& ProjectSession::fitRun() const { return state_->fitRun; }
const fitting::FitOutcome& ProjectSession::lastFitOutcome() const { return state_->lastFitOutcome; }
int ProjectSession::paramsDirty() const { return state_->paramsDirty; }
int ProjectSession::continuedFitCount() const { return state_->continuedFitCount; }
int ProjectSession::calculationSuspended() const { return state_->calculationSuspended; }
const std::set<int>& ProjectSession::suspendedExperiments() const { return state_->suspendedExperiments; }
int ProjectSession::firstSimulationArmed() const { return state_->firstSimulationArmed; }
const std::vector<fitting::FitResults>& ProjectSession::fitHistory() const { return state_->fitHistory; }
const std::optional<fitting::FitResults>& ProjectSession::modelFitBeforeAnalytic() const
{
    return state_->modelFitBeforeAnalytic;
}
const std::array<fitting::AnalyticFitParams, 2>& ProjectSession::analyticParams() const
{
    return state_->analyticParams;
}
const std::array<kinetics::Trace, 2>& ProjectSession::analyticEvaluation() const { return state_->analyticEvaluation; }
const fitting::BoundaryTraceResult& ProjectSession::stdErrBoundaryTraces() const
{
    return state_->stdErrBoundaryTraces;
}
const fitting::BoundaryTraceResult& ProjectSession::varidomeBoundaryTraces() const
{
    return state_->varidomeBoundaryTraces;
}
const fitting::ConstraintUIData& ProjectSession::constraintUI() const { return state_->constraintUI; }
// Gives the state as it stands, without the rebuild simulation() does. After a structural edit it
// may hold a different number of experiments than the model, so check indices against its own
// size.
const kinetics::SimulationState& ProjectSession::simulationState() const { return state_->simulationState; }
double ProjectSession::totalSSE() const { return state_->totalSSE; }
// These counters carry no meaning beyond change: a reader keeps the last value and compares.
// Replacing the document raises several of them together, so one replacement can show up in each.
std::uint64_t ProjectSession::documentGeneration() const { return state_->documentGeneration; }
std::uint64_t ProjectSession::modelRevision() const { return state_->modelRevision; }
std::uint64_t ProjectSession::repositoryRevision() const { return state_->repositoryRevision; }
std::uint64_t ProjectSession::fitConfigRevision() const { return state_->fitConfigRevision; }
std::uint64_t ProjectSession::fitResultsRevision() const { return state_->fitResultsRevision; }
std::uint64_t ProjectSession::varidomeRevision() const { return state_->varidomeRevision; }
std::uint64_t ProjectSession::projectRevision() const { return state_->projectRevision; }
std::uint64_t ProjectSession::simulationRevision() const { return state_->simulationRevision; }

}  // namespace mox::session
