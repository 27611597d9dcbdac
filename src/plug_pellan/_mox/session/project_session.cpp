#include "plug_pellan/_mox/session/project_session.h"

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

ProjectSession::ProjectSession(FitCompletionCallback completion)
    : fitPool(std::make_unique<xcore::WorkerPool>(8)),
      fitCompletion(std::move(completion))
{
    // A document never opened nor cleared still reads its data from its own repository.
    if (!document_.model.repository) document_.model.repository = &document_.repository;
}

ProjectSession::~ProjectSession()
{
    // A running Varidome run or fit is cancelled and joined; a running
    // simulation is waited for. Callbacks run before the joins return, so
    // none runs after the session is gone.
    if (varidomeJob) {
        if (!varidomeJob->done.load(std::memory_order_acquire)) {
            varidomeJob->cancel.store(true);
            varidomeState = CancelRequested;
        }
        if (varidomeJob->thread.joinable()) varidomeJob->thread.join();
    }
    if (simulationThread.joinable()) simulationThread.join();
    if (fitThread.joinable()) {
        if (fitJob && !fitDone.load(std::memory_order_acquire)) {
            fitJob->cancel.store(true);
            fitState = CancelRequested;
        }
        fitThread.join();
    }
    simulationJob.reset();
    simulationState.clear();
    fitJob.reset();
    varidomeJob.reset();
    fitPool.reset();
    settingsChanged.disconnectAll();
}

// ---- Project lifecycle ----

void ProjectSession::documentReplaced()
{
    lastFitOutcome = fitting::FitOutcome{};
    ++simulationGeneration;
    ++documentGeneration;
    ++modelRevision;
    ++repositoryRevision;
    ++fitConfigRevision;
    ++fitResultsRevision;
    ++varidomeRevision;
    ++projectRevision;
    fitHistory.clear();
    fitInputs.reset();
    varidomeInputs.reset();
    modelFitBeforeAnalytic.reset();
    simulationState = kinetics::SimulationState{};
    totalSSE = 0.0;
}

void ProjectSession::clearDocumentState()
{
    fitRun = FitRunState{};
    xcore::Settings copy = settings;
    mox::clearProject(document_, viewOptions, copy);
    modelValid_ = false;
    installSettings(copy);
    document_.project.experimentSelected = -1;
}

bool ProjectSession::settleFirstSimulation(bool keepArmed)
{
    if (!firstSimulationArmed || keepArmed) return false;
    firstSimulationArmed = 0;
    return true;
}

void ProjectSession::newProjectCommand()
{
    v2::HashTable empty(64);
    xcore::decodeInto(document_, empty);
    document_.options.clear();
    ++projectRevision;
}

OpenProjectResult ProjectSession::openProjectCommand(const OpenProject& command)
{
    OpenProjectResult result;
    // Read first: a file that cannot be read leaves the open project untouched.
    xcore::document::MecReadResult read;
    if (command.document)
        read.document.emplace(std::move(*command.document));
    else
        read = mox::readProject(command.path);
    if (!read.document) return result;

    const bool fileHasLastFit = read.document->results.hasLastFit;
    const bool fileHasFitConfig = read.document->fitSetup.hasConfig;
    const std::int32_t selected = read.document->project.experimentSelected;

    document_.project.experimentSelected = -1;
    fitRun = FitRunState{};
    clearDocumentState();

    xcore::Settings copy = settings;
    mox::installDocumentIntoTarget(std::move(*read.document), document_, viewOptions, copy);
    // Clearing keeps the last fit; a file without one must not inherit it.
    if (!fileHasLastFit) document_.results = xcore::document::ProjectDocument::Results{};
    document_.model.repository = &document_.repository;
    document_.project.experimentSelected = selected;
    for (int i = 0; i < static_cast<int>(document_.model.experiments.size()); ++i) {
        if (mox::hasSVDDecomposition(document_.model, document_.repository, i)) {
            mox::computeKnownSpectraProjection(document_.model, document_.repository, i);
            result.knownSpectraExperiments.push_back(i);
        }
    }
    modelValid_ = true;
    // The solver switches the loaded model's cycles and paths call for.
    xcore::operations::applyLoadTimeFitConstraints(document_, copy);
    installSettings(copy);
    if (fileHasFitConfig) fitRun = FitRunState{};
    documentReplaced();
    // Results saved in step with their project are in step with it reopened.
    noteInStepResultInputs();

    result.loaded = true;
    result.settingsInFile = document_.options.has("fitLevmarCycle");
    saveFitHistory(false, 0);
    paramsDirty = 0;
    programOptions.lastMecLoaded = command.path;
    document_.model.metadata.stringValues["filename"] = command.path;
    mox::updateDefaultPaths(programOptions, command.path, "Mox_modelPath", "mec", command.saveProgramOptions);
    if (!document_.model.experiments.empty() && document_.project.experimentSelected < 0)
        document_.project.experimentSelected = 0;
    markSimulationDirty(-1);
    return result;
}

// ---- Fit job slot ----

void ProjectSession::cancel(std::uint64_t job)
{
    if (!fitJob || fitJob->id != job || fitDone.load(std::memory_order_acquire)) return;
    fitJob->cancel.store(true);
    fitState = CancelRequested;
}

void ProjectSession::joinWorker()
{
    if (fitThread.joinable()) fitThread.join();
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
    for (int id : ids)
        if (const kinetics::Trace* trace = repository.get(id)) copy->addWithId(id, *trace);
    return copy;
}

}  // namespace

fitting::FitConfig ProjectSession::solverCompletedConfig() const
{
    return fitting::withSolverSettings(document_.fitSetup.config, settings.solver);
}

xcore::operations::SimulateOptions ProjectSession::simulationOptions() const
{
    return xcore::operations::simulateOptionsFor(solverCompletedConfig());
}

void ProjectSession::ensureSimulationShape()
{
    if (!simulationState.matches(*model())) {
        // A structural edit (an experiment or mixing step added or deleted, a new
        // mechanism) renews every slot without its traces: each remaining
        // experiment waits for its simulation again. A state emptied with its
        // document is created afresh and left to the load's own marks.
        const bool renewed = !simulationState.experiments.empty();
        simulationState = kinetics::SimulationState::create(*model());
        if (renewed)
            for (kinetics::ExperimentState& slot : simulationState.experiments)
                slot.status = kinetics::ExperimentState::Status::Dirty;
        totalSSE = 0.0;
    }
}

kinetics::SimulationState& ProjectSession::simulation()
{
    ensureSimulationShape();
    return simulationState;
}

void ProjectSession::setSimulationStatus(int experiment, kinetics::ExperimentState::Status status)
{
    ensureSimulationShape();
    mox::setSimulationStatus(simulationState, experiment, status);
}

int ProjectSession::markSimulationDirty(int experiment)
{
    using Status = kinetics::ExperimentState::Status;
    ensureSimulationShape();
    int marked = 0;
    if (experiment == -1) {
        for (kinetics::ExperimentState& s : simulationState.experiments) s.status = Status::Dirty;
        marked = static_cast<int>(simulationState.experiments.size());
    } else if (experiment >= 0 && experiment < static_cast<int>(model()->experiments.size())) {
        for (int i : kinetics::seriesExperimentsDirtiedByEdit(*model(), experiment)) {
            if (i < 0 || i >= static_cast<int>(simulationState.experiments.size())) continue;
            simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
            ++marked;
        }
    }
    return marked;
}

bool ProjectSession::hasDirtyNeedingSimulation() const
{
    const int n = static_cast<int>(std::min(model()->experiments.size(), simulationState.experiments.size()));
    for (int i = 0; i < n; ++i) {
        if (model()->experiments[static_cast<std::size_t>(i)].masterId >= 0) continue;
        if (simulationState.experiments[static_cast<std::size_t>(i)].status != kinetics::ExperimentState::Status::Dirty)
            continue;
        if (mox::observablesValid(*model(), i) && !mox::reagentsEmpty(*model(), i)) return true;
    }
    return false;
}

void ProjectSession::joinSimulationWorker()
{
    if (simulationThread.joinable()) simulationThread.join();
}

void ProjectSession::simulationWorker(ProjectSession* session, SimulateJob* job,
                                      xcore::operations::SimulateOptions options)
{
    try {
        xcore::operations::SimulationResult result =
            xcore::operations::simulate(job->modelCopy, job->requested, options);
        job->states = std::move(result.states);
        job->simulated = std::move(result.simulated);
        job->failed = std::move(result.failed);
    } catch (const std::exception& e) {
        job->error = e.what()[0] ? e.what() : "simulation failed";
    } catch (...) {
        job->error = "simulation failed";
    }
    const std::uint64_t id = job->id;
    session->simulationDone.store(true, std::memory_order_release);
    if (session->simulationNotify) session->simulationNotify(id);
}

std::uint64_t ProjectSession::requestSimulation()
{
    using Status = kinetics::ExperimentState::Status;
    ensureSimulationShape();
    if (simulationThread.joinable()) {
        if (!simulationDone.load(std::memory_order_acquire)) return 0;
        simulationThread.join();
        if (simulationJob) {
            for (int i : simulationJob->requested)
                if (i < static_cast<int>(simulationState.experiments.size()) &&
                    simulationState.experiments[static_cast<std::size_t>(i)].status == Status::Running)
                    simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
            simulationJob.reset();
        }
    }
    if (!hasDirtyNeedingSimulation()) return 0;

    kinetics::syncSeriesFitTimeFromMaster(*model());
    auto job = std::make_unique<SimulateJob>();
    job->id = ++simulationJobCounter;
    job->generation = simulationGeneration;
    job->repositoryCopy = copyReferencedTraces(*model(), *repository());
    job->modelCopy = model()->clone();
    job->modelCopy.repository = job->repositoryCopy.get();
    for (int i = 0; i < static_cast<int>(simulationState.experiments.size()); ++i) {
        Status& status = simulationState.experiments[static_cast<std::size_t>(i)].status;
        if (status == Status::Dirty) {
            status = Status::Running;
            job->requested.push_back(i);
        }
    }
    simulationJob = std::move(job);
    simulationDone.store(false, std::memory_order_relaxed);
    const xcore::operations::SimulateOptions options = simulationOptions();
    try {
        simulationThread = std::thread(&ProjectSession::simulationWorker, this, simulationJob.get(), options);
    } catch (const std::system_error&) {
        // No worker: leave nothing behind that would block the next request.
        for (int i : simulationJob->requested)
            simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
        simulationJob.reset();
        simulationDone.store(true, std::memory_order_relaxed);
        return 0;
    }
    return simulationJob->id;
}

ApplyOutcome ProjectSession::applySimulation(std::uint64_t job, const fitting::FitConfig& config,
                                             mox::SimulationAdvance* advance)
{
    using Status = kinetics::ExperimentState::Status;
    if (advance) *advance = mox::SimulationAdvance{};
    if (job == 0 || job > simulationJobCounter) return kUnknownJob;
    if (!simulationJob || simulationJob->id != job) return kStale;
    if (simulationThread.joinable()) simulationThread.join();
    if (simulationJob->generation != simulationGeneration || !kinetics::sameShape(*model(), simulationJob->modelCopy)) {
        simulationJob.reset();
        return kStale;
    }
    ensureSimulationShape();
    if (!simulationJob->error.empty()) {
        // The simulator threw: nothing to adopt, the experiments need simulating again.
        for (int i : simulationJob->requested)
            if (simulationState.experiments[static_cast<std::size_t>(i)].status == Status::Running)
                simulationState.experiments[static_cast<std::size_t>(i)].status = Status::Dirty;
        simulationJob.reset();
        return kStale;
    }
    for (int i : simulationJob->requested) {
        Status& status = simulationState.experiments[static_cast<std::size_t>(i)].status;
        if (status == Status::Running) status = Status::Adopted;
    }
    for (int i : simulationJob->simulated)
        simulationState.adoptTraces(i, std::move(simulationJob->states[static_cast<std::size_t>(i)]));
    simulationJob.reset();
    const mox::SimulationAdvance settled = settleSimulation(config);
    if (advance) *advance = settled;
    return kApplied;
}

mox::SimulationAdvance ProjectSession::settleSimulation(const fitting::FitConfig& config)
{
    ensureSimulationShape();
    mox::SimulationAdvance advance = mox::advanceSimulationStates(*model(), simulationState, config);
    totalSSE = advance.totalSSE;
    ++simulationRevision;
    return advance;
}

void ProjectSession::simulateNow()
{
    ++simulationGeneration;
    const xcore::operations::SimulateOptions options = simulationOptions();
    kinetics::syncSeriesFitTimeFromMaster(*model());
    xcore::operations::SimulationResult result = xcore::operations::simulate(*model(), {}, options);
    simulationState.experiments = std::move(result.states);
}

}  // namespace mox::session
