/*
 * Runs one fit at a time on a worker thread, over copies of the model and repository, and brings
 * its outcome back into the document. A start command prepares and checks the fit, wraps it in a
 * job and launches the thread; the worker fills the job's outcome, raises fitDone and calls the
 * completion callback. applyFit then joins the thread by job id and stores the results, which
 * completeFitCommand needs for its spectral part. Only the cancel flag, fitDone and the live
 * traces are meant to cross threads during a run. Accept and revert move the model's parameters
 * through a bounded history.
 */
#include "plug_pellan/_mox/session/jobs/fit_jobs.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "fitting/completion/spectral_completion.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/config/solver_settings.h"
#include "fitting/driver/run_fit.h"
#include "fitting/preparation/model_fit_preparation.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "plug_pellan/_mox/session/jobs/fit_job.h"
#include "plug_pellan/_mox/session/result_inputs.h"

namespace mox::session {

namespace {

// The oldest entries go first. One accept can save two entries, so ten entries may cover as few as
// five accepts.
constexpr std::size_t kFitHistoryLimit = 10;

// Job state of a finished run, by its stop reason.
int stateFromRun(const fitting::FitResults& results, bool aborted)
{
    using Reason = fitting::FitResults::StopReason;
    // A cancel wins over any stop reason: a run that failed after it was cancelled is reported as
    // Aborted, not Failed.
    if (aborted || results.stopReason == Reason::UserAborted) return Aborted;
    const auto reason = static_cast<std::int32_t>(results.stopReason);
    // Reasons not listed here count as Done, so a newly added failure reason must be added to the
    // cases.
    switch (reason) {
    case 0:
    case 7:
    case 8:
    case 9:
        return Failed;
    default:
        return Done;
    }
}

// Body of the fit thread. The job is a raw pointer into the session's fitJob, which must stay in
// place until this thread has been joined. No exception may leave this function, since one
// escaping a thread's function ends the process; hence the catch-all beside the std::exception
// handler.
void fitWorker(ProjectSession* session, ProjectSession::Job* job, xcore::WorkerPool* pool)
{
    bool valid = false;
    try {
        if (job->analytic) {
            // The series does not watch the cancel flag; a cancelled run ends normally.
            if (!job->analyticInputs.empty())
                job->outcome.results = fitting::runAnalyticFitSeries(job->analyticInputs, job->config, false);
            // With no inputs the results keep their default values, and the same test decides
            // whether they count as valid.
            valid = job->outcome.results.acceptableAsAnalyticFit();
        } else {
            fitting::FitRunContext ctx;
            // The context only borrows from the job. These pointers hold because the job sits on
            // the heap and does not move while the thread runs.
            ctx.cancelFlag = &job->cancel;
            ctx.liveTraceSink = &job->liveTraces;
            ctx.pool = pool;
            ctx.outcome = &job->outcome;
            job->outcome.results = fitting::runFit(job->config, job->model, job->startValues, ctx);
            valid = job->outcome.results.acceptableAsModelFit();
        }
    } catch (const std::exception& e) {
        // A throwing run is a failed fit, reported like any other.
        spdlog::error("fit job {} failed: {}", job->id, e.what());
        // Replacing the whole outcome drops whatever the run had written before it threw, so no
        // partial states are taken for a result.
        job->outcome = fitting::FitOutcome{};
        job->outcome.results.stopReason = fitting::FitResults::StopReason::NumericalError;
        job->outcome.results.stopReasonDetail = e.what();
        valid = false;
    } catch (...) {
        spdlog::error("fit job {} failed", job->id);
        job->outcome = fitting::FitOutcome{};
        job->outcome.results.stopReason = fitting::FitResults::StopReason::NumericalError;
        job->outcome.results.stopReasonDetail = "fit failed";
        valid = false;
    }
    // Read once the run is over and before fitDone goes up. A cancel that arrives after this load
    // is not recorded, and applyFit then judges the run by its stop reason alone.
    job->aborted = job->cancel.load(std::memory_order_acquire);
    // Everything the callback needs is gathered now, so that the job need not be read after
    // fitDone is set.
    FitCompletion completion{job->id, valid, job->aborted, job->analytic, job->message};
    // Last touch of the job: the main thread may join and drop it from here on.
    stateOf(*session).fitDone.store(true, std::memory_order_release);
    // The callback runs on this worker thread. It has to pass the news to another thread: calling
    // applyFit from inside it would make the thread join itself.
    if (stateOf(*session).fitCompletion) stateOf(*session).fitCompletion(completion);
}

// Only a stored "plot" of 0 hides an item. A missing key counts as visible, as does a value of 1.
bool hiddenFlag(const auto& values)
{
    const auto it = values.find("plot");
    return it != values.end() && it->second == 0;
}

}  // namespace

namespace fitjobs {

// Frees the job slot and tells whether it is free. A fit that finished but was never applied is
// dropped here with its results, and a later applyFit for its id returns kStale. fitState is left
// as it was.
bool reapFinishedFit(ProjectSession& s)
{
    if (!stateOf(s).fitThread.joinable()) return true;
    // Pairs with the release store in fitWorker. The join below can then wait only for the
    // completion callback, which runs after the flag.
    if (!stateOf(s).fitDone.load(std::memory_order_acquire)) return false;
    stateOf(s).fitThread.join();
    stateOf(s).fitJob.reset();
    return true;
}

// Takes ownership of the job and returns its id, or 0 when the thread cannot be created. The
// caller must have emptied the slot through reapFinishedFit, because assigning to a std::thread
// that is still joinable terminates the program.
std::uint64_t launchFitJob(ProjectSession& s, std::unique_ptr<ProjectSession::Job> job)
{
    const int previousState = stateOf(s).fitState;
    stateOf(s).fitJob = std::move(job);
    // Has to precede the thread: set afterwards, it could overwrite the true of a very short run,
    // and the slot would never look finished. Relaxed order is enough, since creating a thread
    // publishes earlier writes to it.
    stateOf(s).fitDone.store(false, std::memory_order_relaxed);
    stateOf(s).fitState = Running;
    try {
        stateOf(s).fitThread = std::thread(fitWorker, &s, stateOf(s).fitJob.get(), stateOf(s).fitPool.get());
    } catch (const std::system_error& e) {
        // Leave nothing that would refuse later starts, resets or pool resizes.
        spdlog::error("fit job {} not started: {}", stateOf(s).fitJob->id, e.what());
        stateOf(s).fitJob.reset();
        stateOf(s).fitDone.store(true, std::memory_order_relaxed);
        // reapFinishedFit does not touch fitState, so the previous state may still be a busy one
        // left by an unapplied fit. Restoring that would keep the session busy with no job behind
        // it, so it becomes Idle.
        stateOf(s).fitState = jobBusy(previousState) ? Idle : previousState;
        return 0;
    }
    return stateOf(s).fitJob->id;
}

}  // namespace fitjobs

// ---- Start ----

StartModelFitResult ProjectSession::startModelFitCommand(const StartModelFit& command)
{
    // A fit that cannot start leaves the project as it found it.
    const std::int32_t lastFitDomain = document_.results.lastFitDomain;
    // These copies have to be taken before the assignments below, as refuse writes them back when
    // the fit turns out not to be startable.
    const std::int32_t lastContinuedFitCount = state_->continuedFitCount;
    const std::int32_t lastFunction = document_.fitSetup.config.function;
    const std::int32_t lastData = document_.fitSetup.config.data;
    const bool lastStarted = state_->fitRun.started;
    // One entry per experiment, in model order, so that refuse can put the selections back by
    // index.
    std::vector<decltype(kinetics::ExperimentMetadata::fitObservables)> lastFitObservables;
    for (const kinetics::Experiment& e : editModel(*this)->experiments) lastFitObservables.push_back(e.metadata.fitObservables);

    document_.results.lastFitDomain = command.domain;
    // Counts the refits since the last fresh start: start, refit, refit gives 0, 1, 2. Zero marks
    // a fresh fit in the tests further down.
    state_->continuedFitCount = command.refit ? state_->continuedFitCount + 1 : 0;
    document_.fitSetup.config.function = fitting::kModelFitFunction;
    document_.fitSetup.config.data = 2;

    // Domain 1 limits the fit to the selected experiment; every other value fits globally.
    const auto domain = command.domain == 1 ? fitting::FitConfig::CurrentExperiment : fitting::FitConfig::Global;
    fitting::FitConfig config =
        fitting::withSolverSettings(document_.fitSetup.config, state_->settings.solver, domain, document_.project.experimentSelected);
    if (config.solver == 0) config.maxFitTime = 0.0;
    config.refit = state_->continuedFitCount;
    if (state_->continuedFitCount == 0) state_->fitRun.started = false;

    fitting::ModelFitSetup setup =
        fitting::prepareModelFit(*editModel(*this), std::move(config), *editLastFit(*this), state_->constraintUI, command.message,
                                 command.warnedAboutNormalization, command.warnedAboutZeroRates);

    // The preparation may return fewer selections than there are experiments. With two selections
    // and three experiments only the first two are rewritten, and refuse restores the same two.
    const std::size_t covered = std::min(setup.selectedObservables.size(), editModel(*this)->experiments.size());
    for (std::size_t i = 0; i < covered; ++i) {
        auto& fitted = editModel(*this)->experiments[i].metadata.fitObservables;
        // Without the clear, observables chosen for an earlier fit would stay marked next to the
        // new ones.
        fitted.clear();
        for (std::int32_t o : setup.selectedObservables[i]) fitted[o] = true;
    }

    // Filled before the status is looked at, so a start that goes no further still tells the
    // caller why and for which selection. The configuration is assigned while setup still owns it;
    // it is moved into the request later.
    StartModelFitResult result;
    result.status = setup.status;
    result.fitCount = setup.selectedCount;
    result.refit = state_->continuedFitCount;
    result.scalingFactors = setup.hasScalingFactors;
    result.candidateExperiments = setup.candidateExperiments;
    result.observablesWithData = setup.observablesWithData;
    result.config = setup.config;
    // Undoes the changes made above and returns the result with the given status. It moves the
    // saved selections out, so it may run only once, and it is used before any revision is raised,
    // so a refused start announces no change.
    const auto refuse = [&](std::int32_t status) {
        document_.results.lastFitDomain = lastFitDomain;
        state_->continuedFitCount = lastContinuedFitCount;
        document_.fitSetup.config.function = lastFunction;
        document_.fitSetup.config.data = lastData;
        state_->fitRun.started = lastStarted;
        for (std::size_t i = 0; i < covered; ++i)
            editModel(*this)->experiments[i].metadata.fitObservables = std::move(lastFitObservables[i]);
        result.status = status;
        return result;
    };
    // Only a setup that is ready to go is checked for obstacles and size; other statuses pass to
    // the return below the revisions.
    if (setup.status == fitting::ModelFitSetup::Go) {
        // A fit that would compare SVD amplitudes with frozen coefficients is no fit at all.
        result.total3DObstacles = fitting::total3DSpectraObstacles(*editModel(*this), setup.config);
        if (!result.total3DObstacles.empty()) return refuse(kTotal3DSpectraRefused);
        // Both counts are stored before the test, so a refusal can report the numbers that led to
        // it.
        const fitting::ModelFitSize size = fitting::modelFitSize(*editModel(*this), setup.config, setup.startValues);
        result.parameterCount = size.parameters;
        result.dataPointCount = size.dataPoints;
        if (!size.canStart()) return refuse(kCannotStartFit);
    }
    // Raised ahead of the early return, because the configuration and the fitted selections have
    // changed even when no job follows.
    ++state_->fitConfigRevision;
    ++state_->modelRevision;
    if (setup.status != fitting::ModelFitSetup::Go) return result;

    // Only a fresh fit saves the parameters it starts from. Start, refit, refit therefore adds one
    // entry, and a revert leads back to the values before the whole series rather than between two
    // refits.
    if (state_->continuedFitCount == 0) {
        saveFitHistory(false, 0);
        state_->paramsDirty = 0;
    }
    state_->fitRun.startTime = command.startTime;
    fitting::ModelFitRequest request;
    request.config = std::move(setup.config);
    request.startValues = std::move(setup.startValues);
    request.message = std::move(setup.message);
    // Zero means that the previous fit is still running or the thread could not be created. The
    // started mark and the plot overlay are then left alone.
    result.job = startModelFit(std::move(request));
    if (result.job != 0) {
        state_->fitRun.started = true;
        setPlotOverlay(state_->settings.simulation.plotVaridomeBoundsTraces, state_->settings.simulation.plotStdErrBoundsTraces, 1);
    }
    return result;
}

// Copies what the run needs into a job, so that the main thread can go on editing the document
// meanwhile. Returns the job id, or 0 if the slot is taken or the launch fails.
std::uint64_t ProjectSession::startModelFit(fitting::ModelFitRequest request)
{
    if (!fitjobs::reapFinishedFit(*this)) return 0;
    auto job = std::make_unique<Job>();
    // Ids start above 0 and are never reused, not even after a failed launch. applyFit relies on
    // this to tell unknown ids from stale ones.
    job->id = ++state_->fitJobCounter;
    // Lets applyFit and liveModelFitTrace notice that the document was replaced during the run.
    job->documentGeneration = state_->documentGeneration;
    job->message = std::move(request.message);
    job->config = std::move(request.config);
    job->startValues = std::move(request.startValues);
    job->repository = std::make_unique<kinetics::TraceRepository>(editRepository(*this)->clone());
    job->model = editModel(*this)->clone();
    // The copied model must read the copied data, not the repository the main thread keeps
    // changing. The pointer survives moving the job because the repository has its own heap
    // allocation.
    job->model.repository = job->repository.get();
    return fitjobs::launchFitJob(*this, std::move(job));
}

// ---- Results ----

ApplyOutcome ProjectSession::applyFit(std::uint64_t job)
{
    // An id that was never given out is unknown; one that was given out but no longer sits in the
    // slot is stale. With the counter at 5 and job 5 in the slot, 6 is unknown and 3 is stale.
    if (job == 0 || job > state_->fitJobCounter) return kUnknownJob;
    if (!state_->fitJob || state_->fitJob->id != job) return kStale;
    // Blocks until the run ends if it is called early. After the join the outcome can be read
    // without further synchronisation.
    if (state_->fitThread.joinable()) state_->fitThread.join();
    state_->fitState = stateFromRun(state_->fitJob->outcome.results, state_->fitJob->aborted);
    // The document was replaced since the start, so these results describe another model. They are
    // discarded and the state set above is overridden.
    if (state_->fitJob->documentGeneration != state_->documentGeneration) {
        state_->fitState = Aborted;
        state_->fitJob.reset();
        return kStale;
    }
    if (!state_->fitJob->analytic) {
        // Has to come before the outcome is moved into lastFitOutcome below, which would leave
        // nothing here to copy.
        document_.results.lastFit = state_->fitJob->outcome.results;
        // A Classic fit may end on finer steps than it began with; Refine goes on from there.
        state_->continuedFitCount = std::max(state_->fitJob->config.refit, state_->fitJob->outcome.results.refit);
        state_->lastFitOutcome = std::move(state_->fitJob->outcome);
    } else {
        // Clears the simulated states of an earlier model fit, which completeFitCommand could
        // otherwise take for those of this one.
        state_->lastFitOutcome = fitting::FitOutcome{};
        document_.results.lastFit = state_->fitJob->outcome.results;
        document_.results.lastFit.analyticObservable = state_->fitJob->analyticTarget;
    }
    document_.results.hasLastFit = true;
    state_->fitJob.reset();
    ++state_->fitResultsRevision;
    return kApplied;
}

// Only asks the run to stop; the slot stays taken until applyFit or the next start. An analytic
// run goes on to its end, yet is still reported as Aborted because the worker copies the flag into
// the job.
void ProjectSession::cancelActiveFit()
{
    if (!state_->fitJob || state_->fitDone.load(std::memory_order_acquire)) return;
    state_->fitJob->cancel.store(true, std::memory_order_release);
    state_->fitState = CancelRequested;
}

// Takes an index into the experiments, not an id. Gives nothing without a job, for an analytic
// fit, for a job of another document or for an index out of range.
std::optional<kinetics::Trace> ProjectSession::liveModelFitTrace(int experiment) const
{
    if (!state_->fitJob || state_->fitJob->analytic || state_->fitJob->documentGeneration != state_->documentGeneration) return std::nullopt;
    // The sink keys traces by experiment id; the job's copy names them.
    if (experiment < 0 || experiment >= static_cast<int>(state_->fitJob->model.experiments.size())) return std::nullopt;
    return state_->fitJob->liveTraces.tryGet(state_->fitJob->model.experiments[static_cast<std::size_t>(experiment)].id);
}

// ---- History ----

void ProjectSession::saveFitHistory(bool spectralFit, std::uint32_t stamp)
{
    // An entry joins the last fit's results with the parameters the model holds now, which need
    // not be the fitted ones. Changing the copy leaves the last fit's own stamp and spectra mark
    // intact.
    fitting::FitResults entry = *editLastFit(*this);
    entry.snapshot = kinetics::saveParameters(*editModel(*this));
    entry.fitSpectra = spectralFit;
    entry.spectraFitStamp = stamp;
    state_->fitHistory.push_back(std::move(entry));
    if (state_->fitHistory.size() > kFitHistoryLimit)
        state_->fitHistory.erase(state_->fitHistory.begin(), state_->fitHistory.begin() + static_cast<std::ptrdiff_t>(state_->fitHistory.size() - kFitHistoryLimit));
}

// Restores parameters and fit from the newest entry, after dropping that entry unless keepLast is
// set. With entries A and B, keepLast restores B, and without it B is removed and A restored. A
// single entry is restored either way and stays. The return value is a stamp only for an entry
// with a spectral fit and a nonzero stamp.
std::optional<std::uint32_t> ProjectSession::revertFitHistory(bool keepLast)
{
    if (state_->fitHistory.empty()) return std::nullopt;
    if (!keepLast && state_->fitHistory.size() >= 2) state_->fitHistory.pop_back();
    // Refers into the history, which must not grow or shrink until the last use of entry below.
    const fitting::FitResults& entry = state_->fitHistory.back();
    kinetics::restoreParameters(*editModel(*this), entry.snapshot);
    *editLastFit(*this) = entry;
    document_.results.hasLastFit = true;
    if (entry.fitSpectra && entry.spectraFitStamp != 0) return entry.spectraFitStamp;
    return std::nullopt;
}

// Writes the fit into the model between two history saves. The first keeps the values from before,
// under the caller's stamp; the second records the accepted ones under the fit's own. The first is
// skipped when nothing was forced and the fit has no spectra, as the history is then taken to hold
// those values already.
int ProjectSession::acceptModelFit(bool force, std::uint32_t stamp)
{
    if (force || editLastFit(*this)->fitSpectra) saveFitHistory(editLastFit(*this)->fitSpectra, stamp);
    const int written = editLastFit(*this)->applyAcceptedToSystem(*editModel(*this));
    saveFitHistory(editLastFit(*this)->fitSpectra, editLastFit(*this)->spectraFitStamp);
    return written;
}

void ProjectSession::acceptFitCommand()
{
    // Edited parameters force the save before accepting, so a revert can return to the edits.
    const int written = acceptModelFit(state_->paramsDirty != 0, state_->fitRun.spectraFitStamp);
    if (written != 0) ++state_->modelRevision;
    state_->fitRun.accepted = true;
    state_->paramsDirty = 0;
}

RevertParamsResult ProjectSession::revertParamsCommand()
{
    RevertParamsResult result;
    if (state_->fitHistory.empty()) return result;
    result.reverted = true;
    // With unsaved edits the newest entry is kept, so the first revert undoes the edits alone and
    // the next goes one entry back. For entries A and B and an edited model, two reverts give B
    // and then A.
    result.spectraFitStamp = revertFitHistory(state_->paramsDirty != 0);
    state_->paramsDirty = 0;
    ++state_->modelRevision;
    ++state_->fitResultsRevision;
    return result;
}

DiscardFitResult ProjectSession::discardFitCommand()
{
    // Only the overlay is switched off. The last fit stays in the document, and the model was
    // never changed by it.
    setPlotOverlay(state_->settings.simulation.plotVaridomeBoundsTraces, state_->settings.simulation.plotStdErrBoundsTraces, 0);
    return DiscardFitResult{static_cast<std::int32_t>(state_->fitRun.spectraFitStamp)};
}

ResetFitResult ProjectSession::resetFitCommand(const ResetFit& command)
{
    ResetFitResult result;
    // This looks at fitState, not fitDone, so a fit that has finished still blocks the reset until
    // its results are applied.
    if (jobBusy(state_->fitState)) {
        result.refused = true;
        return result;
    }
    document_.fitSetup.config.function = 0;
    state_->fitRun.started = false;
    ++state_->fitConfigRevision;
    if (command.clearResults) result.boundaryTracesCleared = dropLastFit();
    return result;
}

// Forgets the last fit and all that was derived from it. Returns true only if the standard-error
// boundary traces were being plotted and have been removed.
bool ProjectSession::dropLastFit()
{
    document_.results.lastFitDirty = 0;
    editLastFit(*this)->clear();
    // No fit is left to call stale.
    document_.results.hasLastFit = false;
    state_->fitInputs.reset();
    state_->modelFitBeforeAnalytic.reset();
    ++state_->fitResultsRevision;
    if (state_->settings.simulation.plotStdErrBoundsTraces == 0) return false;
    setPlotOverlay(state_->settings.simulation.plotVaridomeBoundsTraces, 0, state_->settings.simulation.plotBestModelFit);
    state_->stdErrBoundaryTraces.experiments.clear();
    state_->stdErrBoundaryTraces.trialValues.clear();
    return true;
}

// ---- Completion ----

void ProjectSession::applyRepositoryDelta(fitting::RepositoryDelta delta)
{
    fitting::applySpectralFitRepositoryDelta(*editRepository(*this), delta);
    editLastFit(*this)->fitSpectra = delta.hasSpectralFits;
    // The delta's previousUtc goes into fitRun, where accept and discard pick it up;
    // completeFitCommand puts the new stamp into the last fit itself. Without spectral fits both
    // the stamp and the residual keep their values.
    if (delta.hasSpectralFits) {
        state_->fitRun.spectraFitStamp = static_cast<std::uint32_t>(delta.previousUtc);
        editLastFit(*this)->spectraResidualSSE = delta.totalSse;
    }
}

CompleteFitResult ProjectSession::completeFitCommand(const CompleteFit& command)
{
    CompleteFitResult result;
    // Cleared before the early return, so even a completion that refreshes nothing leaves the fit
    // unaccepted.
    state_->fitRun.accepted = false;
    if (!fitting::shouldRefreshModelFit(command.valid, command.repository)) return result;

    result.completed = true;
    document_.results.lastFitDirty = 0;
    editLastFit(*this)->spectraFitStamp = static_cast<std::uint32_t>(command.stamp);
    // Works on the last fit and its outcome as applyFit stored them, so this command has to follow
    // applyFit.
    const fitting::SpectralFitSelection selection = fitting::selectSpectralFitExperiments(*editModel(*this), *editLastFit(*this));
    fitting::SpectralCompletionLabels labels = command.labels;
    labels.utc = command.stamp;

    fitting::RepositoryDelta delta;
    // The component solve reads the fit's simulated states; without them (an
    // analytic fit, or a model whose experiments changed since) there is nothing to solve.
    const std::size_t states = state_->lastFitOutcome.simulation.states.size();
    const bool simulated = states == editModel(*this)->experiments.size() &&
                           std::all_of(selection.indices.begin(), selection.indices.end(),
                                       [states](int i) { return i >= 0 && static_cast<std::size_t>(i) < states; });
    if (simulated)
        delta = fitting::buildSpectralFitRepositoryDelta(*editModel(*this), *editRepository(*this), state_->lastFitOutcome, document_.fitSetup.config,
                                                         selection, labels);
    // Ids, message and the changed test are all taken from the delta before it is moved away
    // below.
    for (const fitting::RepositoryDelta::Archive& archive : delta.archives) result.closedIds.push_back(archive.collectionId);
    result.message = delta.message;
    result.spectraStored = delta.hasSpectralFits;
    const bool changed = !delta.archives.empty() || !delta.collections.empty() || !delta.spectralMatrices.empty() ||
                         !delta.spectralCollections.empty();
    applyRepositoryDelta(std::move(delta));
    ++state_->fitResultsRevision;
    if (changed) ++state_->repositoryRevision;
    // The fit is in step with what it was computed from until that changes.
    state_->fitInputs = fitInputsDigest(document_, state_->settings);
    return result;
}

ShowRepositoryItemResult ProjectSession::showRepositoryItemCommand(const ShowRepositoryItem& command)
{
    kinetics::TraceCollectionInfo* collection = editRepository(*this)->getCollection(command.collectionId);
    spectra::SpectralCollection* spectral = editRepository(*this)->getSpectralCollection(command.collectionId);
    kinetics::Trace* trace = editRepository(*this)->get(command.traceId);
    // One hidden item is enough. Then every item found under the two ids is set visible, so that a
    // shown trace does not stay inside a hidden collection.
    const bool hidden = (collection != nullptr && hiddenFlag(collection->intMetadata)) ||
                        (spectral != nullptr && hiddenFlag(spectral->intMetadata)) ||
                        (trace != nullptr && hiddenFlag(trace->properties().intProperties));
    // Nothing was hidden, so nothing is written and the revision stays.
    if (!hidden) return ShowRepositoryItemResult{false};
    if (collection != nullptr) collection->intMetadata["plot"] = 1;
    if (spectral != nullptr) spectral->intMetadata["plot"] = 1;
    if (trace != nullptr) trace->properties().intProperties["plot"] = 1;
    ++state_->repositoryRevision;
    return ShowRepositoryItemResult{true};
}

// ---- Commands ----

StartModelFitResult runCommand(ProjectSession& session, StartModelFit& command)
{
    return session.startModelFitCommand(command);
}
ApplyOutcome runCommand(ProjectSession& session, ApplyFit& command) { return session.applyFit(command.job); }
void runCommand(ProjectSession& session, CancelFit&) { session.cancelActiveFit(); }
void runCommand(ProjectSession& session, AcceptFit&) { session.acceptFitCommand(); }
RevertParamsResult runCommand(ProjectSession& session, RevertParams&) { return session.revertParamsCommand(); }
DiscardFitResult runCommand(ProjectSession& session, DiscardFit&) { return session.discardFitCommand(); }
ResetFitResult runCommand(ProjectSession& session, ResetFit& command) { return session.resetFitCommand(command); }
CompleteFitResult runCommand(ProjectSession& session, CompleteFit& command)
{
    return session.completeFitCommand(command);
}
ShowRepositoryItemResult runCommand(ProjectSession& session, ShowRepositoryItem& command)
{
    return session.showRepositoryItemCommand(command);
}

}  // namespace mox::session

namespace mox {

bool isModelFitInProgress(const fitting::FitConfig& config, bool running) { return config.function == fitting::kModelFitFunction && running; }

const kinetics::Trace* getModelFitTrace(const fitting::FitConfig& config, bool running,
                                        const fitting::FitResults& results, int experiment)
{
    // Written as a negated comparison so that a NaN time is rejected together with zero and
    // negative ones.
    if (config.function != fitting::kModelFitFunction || running || !(results.elapsedSeconds > 0.0)) return nullptr;
    if (std::find(results.experimentIds.begin(), results.experimentIds.end(), experiment) == results.experimentIds.end())
        return nullptr;
    const auto it = results.fitTraces.find(experiment);
    // Points into results, so it is good only while the caller's results and their trace map stay
    // unchanged.
    return it != results.fitTraces.end() ? &it->second : nullptr;
}

}  // namespace mox
