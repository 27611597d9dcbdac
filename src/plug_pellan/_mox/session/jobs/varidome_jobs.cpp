/*
 * Runs one Varidome analysis at a time on its own thread, over copies of the model and repository,
 * and feeds its progress and results into the document. Callbacks on the run's threads queue
 * progress in the job under a mutex and then notify with the job id. The main thread answers with
 * applyVaridomeProgress, which drains the queue, and at the end with applyVaridome, which joins
 * the thread and merges the results or, after a cancel, restores the ones kept at the start.
 * Further commands edit user bounds and scatter plots and raise the revision that covers their
 * change.
 */
#include "plug_pellan/_mox/session/jobs/varidome_jobs.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "fitting/solvers/solver.h"
#include "fitting/varidome/varidome_diagnostics.h"
#include "fitting/varidome/varidome_queries.h"
#include "plug_pellan/_mox/fitting/parity.h"
#include "plug_pellan/_mox/session/result_inputs.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/jobs/varidome_job.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace mox::session {

namespace {

using Clock = std::chrono::steady_clock;

// A function-local static is built on first use, so it is ready even if a launcher is set during
// static initialisation elsewhere.
std::mutex& launcherMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or write the slot only with launcherMutex held. An empty launcher stands for a plain
// std::thread.
VaridomeThreadLauncher& launcherSlot()
{
    static VaridomeThreadLauncher launcher;
    return launcher;
}

// The launcher is copied under the lock and called outside it, so it may itself call
// setVaridomeThreadLauncher without deadlock. A std::system_error passes through to startVaridome,
// which undoes the start.
std::thread launchThread(std::function<void()> body)
{
    VaridomeThreadLauncher launcher;
    {
        std::lock_guard<std::mutex> lock(launcherMutex());
        launcher = launcherSlot();
    }
    if (launcher) return launcher(std::move(body));
    return std::thread(std::move(body));
}

// The worker: runs the analysis on the job's copies and touches nothing of
// the session but the pool it was given.
void varidomeWorker(ProjectSession::VaridomeJob* job, xcore::WorkerPool* pool, ProjectSession::JobNotify endNotify,
                    ProjectSession::JobNotify progressNotify)
{
    fitting::FitRunContext context;
    context.cancelFlag = &job->cancel;
    if (fitting::parity::enabled()) {
        context.traceCallback = [](const std::string& phase, const std::string& event,
                                   const fitting::FitRunContext::TraceFields& fields) {
            parity::emit(phase.c_str(), event.c_str(), fields);
        };
    }
    // The callbacks hold this parameter by reference. It lives until the worker returns, so none
    // of them may be called after that.
    const auto& notify = progressNotify;
    try {
        job->results = fitting::computeVaridomeParallel(
            job->model, job->fitConfig, job->varidomeConfig, job->useThreadPool ? pool : nullptr,
            [job, &notify](const std::string& name, const fitting::BoundaryResults& boundary) {
                job->addBoundaryProgress(name, boundary, notify);
            },
            [job, &notify](fitting::GridResults grid) { job->addGridProgress(std::move(grid), notify); },
            [job](const fitting::GridResults& grid, bool present) { job->publishLiveGrid(grid, present); }, context,
            [job, &notify](fitting::VaridomePhase phase) { job->setPhase(phase, notify); },
            [job, &notify](double minChi2, double threshold) { job->addBaselineProgress(minChi2, threshold, notify); });
    } catch (const std::exception& e) {
        job->results = fitting::VaridomeResults{};
        job->results.errorText = e.what();
        job->threw = true;
    } catch (...) {
        // Without this handler an exception of another type would leave the thread function and
        // end the process.
        job->results = fitting::VaridomeResults{};
        job->results.errorText = "Varidome run failed";
        job->threw = true;
    }
    // The id is read first so that the job is not touched once done is visible. The release store
    // publishes results and threw to whoever sees done with an acquire load.
    const std::uint64_t id = job->id;
    job->done.store(true, std::memory_order_release);
    // Runs on the worker thread itself, so the receiver must pass the id on: calling applyVaridome
    // from here would make the thread join itself.
    if (endNotify) endNotify(id);
}

}  // namespace

// Takes effect from the next start; a running job keeps its thread. An empty launcher brings back
// std::thread.
void setVaridomeThreadLauncher(VaridomeThreadLauncher launcher)
{
    std::lock_guard<std::mutex> lock(launcherMutex());
    launcherSlot() = std::move(launcher);
}

// ---- Job record ----

void ProjectSession::VaridomeJob::addBaselineProgress(double minChi2, double threshold, const Notify& notify)
{
    {
        std::lock_guard<std::mutex> lock(progressMutex);
        baselineMinChi2 = minChi2;
        baselineThreshold = threshold;
        // The values are overwritten rather than queued, so two baselines between two drains
        // deliver only the later one.
        baselinePending = true;
    }
    // Notified after the lock is released: a receiver that drains at once would otherwise block on
    // progressMutex. Several notifies may be served by one drain, and the later ones then find
    // nothing.
    if (notify) notify(id);
}

void ProjectSession::VaridomeJob::addBoundaryProgress(const std::string& name, const fitting::BoundaryResults& boundary,
                                                      const Notify& notify)
{
    // Taken before the lock, so the time includes waiting for the mutex as well as copying the
    // boundary.
    const Clock::time_point start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(progressMutex);
        pendingBoundaries.emplace_back(name, boundary);
        // Count and time add up over the whole run; a drain does not reset them.
        ++boundaryCallbacksQueued;
        boundaryCallbackQueueTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (notify) notify(id);
}

void ProjectSession::VaridomeJob::addGridProgress(fitting::GridResults grid, const Notify& notify)
{
    {
        std::lock_guard<std::mutex> lock(progressMutex);
        pendingGrids.push_back(std::move(grid));
    }
    if (notify) notify(id);
}

void ProjectSession::VaridomeJob::setPhase(fitting::VaridomePhase phase, const Notify& notify)
{
    {
        std::lock_guard<std::mutex> lock(progressMutex);
        // Kept twice on purpose. livePhase stays for varidomeLivePhase, while pendingPhase is used
        // up by the next drain and holds only the latest phase if several came in between.
        livePhase = phase;
        pendingPhase = phase;
    }
    if (notify) notify(id);
}

void ProjectSession::VaridomeJob::publishLiveGrid(const fitting::GridResults& grid, bool present)
{
    // Copying the grid before taking the lock means readers in varidomeLiveGrid wait for no more
    // than a pointer swap. With present false the published grid is withdrawn.
    std::shared_ptr<const fitting::GridResults> next =
        present ? std::make_shared<const fitting::GridResults>(grid) : nullptr;
    {
        std::lock_guard<std::mutex> lock(liveGridMutex);
        liveGrid.swap(next);
    }
    // `next` now holds the previous grid, released outside the lock.
}

// ---- Session operations ----

StartVaridomeResult ProjectSession::startVaridomeCommand(const StartVaridome& command)
{
    std::optional<fitting::VaridomeResults> dropped;
    std::optional<fitting::ScatterPlotContainer> droppedPlots;
    if (command.restart) {
        // Moving leaves the source in an unspecified state, hence the explicit reset of results
        // and plots that follows.
        dropped = std::move(*editVaridomeResults(*this));
        droppedPlots = std::move(document_.scatterPlots);
        *editVaridomeResults(*this) = fitting::VaridomeResults{};
        document_.scatterPlots.clear();
        ++state_->varidomeRevision;
    }
    // Every start reseeds the results: complete ones are kept for a cancel.
    std::optional<fitting::VaridomeResults> kept;
    // Copied, because startVaridome is about to replace the document's results with a seed. After
    // a restart there is nothing to look at here, as the old results already sit in dropped.
    if (!dropped && fitting::shouldAnnounceVaridomeComplete(*editVaridomeResults(*this))) kept = *editVaridomeResults(*this);
    state_->fitRun.started = false;
    VaridomeRequest request;
    request.fitConfig = command.fitConfig;
    request.varidomeConfig = command.varidomeConfig;
    request.observableCount = command.observableCount;
    request.useThreadPool = command.useThreadPool;
    // Zero means that a run is still going or its thread could not be created.
    const std::uint64_t id = startVaridome(std::move(request));
    if (id == 0) return StartVaridomeResult{};
    // The results of the run belong to the inputs it starts from.
    state_->varidomeInputs = varidomeInputsDigest(document_, state_->settings);
    // The worker is already running at this point. That is fine for the kept fields, which it
    // never touches.
    if (dropped && fitting::shouldAnnounceVaridomeComplete(*dropped)) {
        state_->varidomeJob->keptResults = std::move(dropped);
        state_->varidomeJob->keptScatterPlots = std::move(droppedPlots);
    } else {
        // If a restart dropped incomplete results, kept is empty too, and a cancel will then clear
        // the document instead of restoring something.
        state_->varidomeJob->keptResults = std::move(kept);
    }
    // Fills the shown results right away, so that readers see the kept ones and not the bare seed
    // until the first progress arrives.
    refreshShownVaridomeResults();
    return StartVaridomeResult{id};
}

// Builds the job and starts its thread, returning the id or 0. A run still in progress refuses
// before anything is changed; a finished run that was never applied is joined and dropped with its
// results, and its id becomes stale.
std::uint64_t ProjectSession::startVaridome(VaridomeRequest request)
{
    if (state_->varidomeJob) {
        if (!state_->varidomeJob->done.load(std::memory_order_acquire)) return 0;
        if (state_->varidomeJob->thread.joinable()) state_->varidomeJob->thread.join();
        state_->varidomeJob.reset();
    }
    // The start time, the old results and, further down, the old state are held back so that a
    // failed launch can restore them.
    const Clock::time_point previousStart = state_->varidomeStartTime;
    state_->varidomeStartTime = Clock::now();
    fitting::VaridomeResults previousResults = std::move(*editVaridomeResults(*this));
    *editVaridomeResults(*this) = xcore::operations::seedVaridomeResults(request.varidomeConfig);
    ++state_->varidomeRevision;

    auto job = std::make_unique<VaridomeJob>();
    job->id = ++state_->varidomeJobCounter;
    // Lets the apply methods recognise a run that was started for another document.
    job->documentGeneration = state_->documentGeneration;
    job->fitConfig = std::move(request.fitConfig);
    job->varidomeConfig = std::move(request.varidomeConfig);
    job->useThreadPool = request.useThreadPool;
    job->repository = std::make_unique<kinetics::TraceRepository>(editRepository(*this)->clone());
    job->model = editModel(*this)->clone();
    // The copied model has to read the copied data, not the live repository that the main thread
    // goes on editing.
    job->model.repository = job->repository.get();

    const int previousState = state_->varidomeState;
    state_->varidomeJob = std::move(job);
    state_->varidomeState = Running;
    // The worker gets a raw pointer. It stays valid because the job is joined before it is
    // destroyed, both when applied and when replaced.
    VaridomeJob* running = state_->varidomeJob.get();
    try {
        // The callbacks are captured by value at the start, so setting new ones on the session
        // affects the next run, not this one.
        running->thread = launchThread([running, pool = state_->fitPool.get(), end = state_->varidomeNotify,
                                        progress = state_->varidomeProgressNotify]() mutable {
            varidomeWorker(running, pool, std::move(end), std::move(progress));
        });
    } catch (const std::system_error&) {
        // A state left at Running would refuse every later start and pool resize.
        state_->varidomeJob.reset();
        state_->varidomeState = previousState;
        state_->varidomeStartTime = previousStart;
        *editVaridomeResults(*this) = std::move(previousResults);
        ++state_->varidomeRevision;
        return 0;
    }
    return running->id;
}

// Takes everything queued since the last drain, so a second call straight after it comes back
// empty. An id that is not in the slot gives an empty progress as well.
VaridomeProgress ProjectSession::drainVaridomeProgress(std::uint64_t job)
{
    VaridomeProgress progress;
    if (!state_->varidomeJob || state_->varidomeJob->id != job) return progress;
    VaridomeJob& j = *state_->varidomeJob;
    std::lock_guard<std::mutex> lock(j.progressMutex);
    // A moved-from vector may hold anything, so the clear makes sure the queue starts empty.
    progress.boundaries = std::move(j.pendingBoundaries);
    j.pendingBoundaries.clear();
    progress.grids = std::move(j.pendingGrids);
    j.pendingGrids.clear();
    progress.minChi2 = j.baselineMinChi2;
    progress.threshold = j.baselineThreshold;
    // The baseline numbers stay in the job after a drain; this flag alone tells whether they are
    // new.
    progress.hasBaseline = j.baselinePending;
    j.baselinePending = false;
    progress.phase = j.pendingPhase;
    j.pendingPhase.reset();
    if (progress.phase == fitting::VaridomePhase::BoundariesComplete) {
        progress.boundaryCallbacksQueued = j.boundaryCallbacksQueued;
        progress.boundaryCallbackQueueTime = j.boundaryCallbackQueueTime;
    }
    return progress;
}

VaridomeProgressApplied ProjectSession::applyVaridomeProgress(std::uint64_t job)
{
    VaridomeProgressApplied applied;
    // Drained before the document is compared, so the queue does not grow during a run whose
    // progress nobody can use.
    VaridomeProgress progress = drainVaridomeProgress(job);
    // Progress of a run started for another document is drained and dropped.
    if (!state_->varidomeJob || state_->varidomeJob->id != job || state_->varidomeJob->documentGeneration != state_->documentGeneration)
        return applied;
    // Recorded before the two lists are moved into the merge calls below.
    applied.boundariesApplied = !progress.boundaries.empty();
    applied.gridsApplied = !progress.grids.empty();
    applied.baselineApplied = progress.hasBaseline;
    if (progress.phase) applied.phase = static_cast<std::int32_t>(*progress.phase);
    applied.boundaryCallbacksQueued = progress.boundaryCallbacksQueued;
    applied.boundaryCallbackQueueTime = progress.boundaryCallbackQueueTime;
    if (progress.hasBaseline)
        xcore::operations::applyVaridomeBaselineProgress(*editVaridomeResults(*this), progress.minChi2, progress.threshold);
    xcore::operations::applyVaridomeBoundaryProgress(*editVaridomeResults(*this), std::move(progress.boundaries));
    xcore::operations::applyVaridomeGridProgress(*editVaridomeResults(*this), std::move(progress.grids));
    // A new phase on its own is reported to the caller but changes no results, so the revision
    // stays.
    if (applied.boundariesApplied || applied.gridsApplied || applied.baselineApplied) {
        refreshShownVaridomeResults();
        ++state_->varidomeRevision;
    }
    return applied;
}

ApplyOutcome ProjectSession::applyVaridome(std::uint64_t job)
{
    // Same rule as for fits: an id never given out is unknown, one no longer in the slot is stale.
    if (job == 0 || job > state_->varidomeJobCounter) return kUnknownJob;
    if (!state_->varidomeJob || state_->varidomeJob->id != job) return kStale;
    // Blocks until the run ends if it is called early. From here on the job's plain fields belong
    // to this thread alone.
    if (state_->varidomeJob->thread.joinable()) state_->varidomeJob->thread.join();
    VaridomeJob& j = *state_->varidomeJob;
    const bool cancelled = j.cancel.load() || j.results.cancelled;
    // Cancel is tested first, so a run that threw after being cancelled counts as Aborted.
    if (cancelled) {
        state_->varidomeState = Aborted;
    } else if (j.threw || fitting::failed(static_cast<fitting::SolveStop>(j.results.baselineStop))) {
        // A failed run is not dropped: its results, error text included, still go through the
        // merge below.
        state_->varidomeState = Failed;
    } else {
        state_->varidomeState = Done;
    }
    // The kept results go with the job, since they come from the document that has been replaced
    // too.
    if (j.documentGeneration != state_->documentGeneration) {
        state_->varidomeState = Aborted;
        state_->varidomeJob.reset();
        return kStale;
    }
    // Picks up boundaries queued but not yet applied, so that none is lost between the last
    // progress command and the end.
    VaridomeProgress drained = drainVaridomeProgress(job);
    // A stopped run gives back the complete results it replaced, or none: its
    // partial ones would pass for the project's in the file and the exports,
    // which have no room to say the run was stopped.
    if (cancelled) {
        // Moved out first, because the reset below destroys the job and j with it.
        std::optional<fitting::VaridomeResults> kept = std::move(j.keptResults);
        std::optional<fitting::ScatterPlotContainer> keptPlots = std::move(j.keptScatterPlots);
        state_->varidomeJob.reset();
        if (!kept) {
            clearVaridome();
            return kApplied;
        }
        *editVaridomeResults(*this) = std::move(*kept);
        // Plots were kept only if the start had cleared them. Otherwise the document still has its
        // own and they are left alone.
        if (keptPlots) document_.scatterPlots = std::move(*keptPlots);
        ++state_->varidomeRevision;
        return kApplied;
    }
    *editVaridomeResults(*this) = xcore::operations::mergeVaridomeProgress(std::move(j.results), std::move(drained.boundaries));
    // Only complete results get a time. It runs from the start to this call, so it includes any
    // wait before the results were applied.
    if (fitting::shouldAnnounceVaridomeComplete(*editVaridomeResults(*this)))
        editVaridomeResults(*this)->elapsedSeconds = std::chrono::duration<double>(Clock::now() - state_->varidomeStartTime).count();
    // j refers into the job and must not be used after this.
    state_->varidomeJob.reset();
    ++state_->varidomeRevision;
    return kApplied;
}

// Asks the run to stop and returns at once. Does nothing once the worker is done, so a finished
// run keeps its results; otherwise the state stays CancelRequested until applyVaridome settles it.
void ProjectSession::cancelActiveVaridome()
{
    if (!state_->varidomeJob || state_->varidomeJob->done.load(std::memory_order_acquire)) return;
    state_->varidomeJob->cancel.exchange(true);
    state_->varidomeState = CancelRequested;
}

// Waits for the run without cancelling it and keeps the job, so its results can still be applied.
// Call cancelActiveVaridome first for an early end.
void ProjectSession::joinVaridomeWorker()
{
    if (state_->varidomeJob && state_->varidomeJob->thread.joinable()) state_->varidomeJob->thread.join();
}

void ProjectSession::clearVaridome()
{
    *editVaridomeResults(*this) = fitting::VaridomeResults{};
    document_.scatterPlots.clear();
    ++state_->varidomeRevision;
}

void ProjectSession::setVaridomeUserBoundsCommand(const SetVaridomeUserBounds& command)
{
    // Ignored without notice while a run is busy.
    if (jobBusy(state_->varidomeState)) return;
    auto& setup = document_.fitSetup;
    // Replacing the bounds always counts as a change, even with equal values, whereas the switch
    // alone counts only if it flips.
    if (command.replaceBounds) {
        setup.userBounds = command.bounds;
        setup.userBoundsEnabled = command.enabled;
        ++state_->fitConfigRevision;
        markUnsavedChanges();
        return;
    }
    if (setup.userBoundsEnabled == command.enabled) return;
    setup.userBoundsEnabled = command.enabled;
    ++state_->fitConfigRevision;
    markUnsavedChanges();
}

void ProjectSession::copyGridFitToModelCommand(const CopyGridFitToModel& command)
{
    bool changed = false;
    for (kinetics::ParameterInfo& p : editModel(*this)->parameters) {
        // The friendly name is tried first and the plain name second. A parameter found under
        // neither keeps its value.
        auto it = command.values.find(mox::parameterFriendlyName(*editModel(*this), p));
        if (it == command.values.end()) it = command.values.find(p.name);
        if (it == command.values.end()) continue;
        // Copying values the model already has raises no revision, so nothing is made stale by it.
        if (p.value != it->second) changed = true;
        p.value = it->second;
    }
    if (changed) ++state_->modelRevision;
}

void ProjectSession::updateVaridomeBoundaryTracesCommand()
{
    // Without boundaries the traces from an earlier call stay as they are.
    if (editVaridomeResults(*this)->boundaries.empty()) return;
    state_->varidomeBoundaryTraces =
        xcore::operations::varidomeBoundaryTraces(*editModel(*this), *editVaridomeResults(*this), state_->settings.varidome.exportMultiple);
}

AddScatterPlotResult ProjectSession::addScatterPlotCommand(const AddScatterPlot& command)
{
    AddScatterPlotResult result;
    int status = editVaridomeResults(*this)->status;
    // During a run the job's live phase replaces the status stored in the document.
    if (const std::optional<fitting::VaridomePhase> live = varidomeLivePhase()) status = static_cast<int>(*live);
    // Three is the value of BoundariesComplete, so a plot can be made while the grids are still
    // being computed.
    if (editVaridomeResults(*this)->boundaries.empty() || status < 3) {
        result.notReady = true;
        return result;
    }
    for (int i = 0; i < 3; ++i) {
        if (editVaridomeResults(*this)->boundaries.count(command.parameters[static_cast<std::size_t>(i)]) == 0) {
            // Counted from 1, so that 0 can mean none missing. If the second and third are both
            // absent, 2 is reported.
            result.missingParameter = i + 1;
            return result;
        }
    }
    const fitting::ScatterPlot* plot =
        document_.scatterPlots.create(*editVaridomeResults(*this), state_->settings.varidome.varidomeColorBoundary, command.parameters[0],
                                     command.parameters[1], command.parameters[2], command.name);
    // The container declined, so the result comes back with created unset and no revision is
    // raised.
    if (plot == nullptr) return result;
    ++state_->varidomeRevision;
    result.created = true;
    result.plotId = plot->id;
    return result;
}

void ProjectSession::setScatterPlotVisibleCommand(const SetScatterPlotVisible& command)
{
    const fitting::ScatterPlot* plot = document_.scatterPlots.byId(command.id);
    // An unknown id or an unchanged visibility raises no revision.
    if (plot == nullptr || plot->visible == command.visible) return;
    document_.scatterPlots.setVisible(command.id, command.visible);
    ++state_->varidomeRevision;
}

void ProjectSession::setScatterPlotHighlightedCommand(const SetScatterPlotHighlighted& command)
{
    document_.scatterPlots.setHighlighted(command.id);
    ++state_->varidomeRevision;
}

void ProjectSession::removeScatterPlotCommand(const RemoveScatterPlot& command)
{
    if (document_.scatterPlots.byId(command.id) == nullptr) return;
    document_.scatterPlots.remove(command.id);
    ++state_->varidomeRevision;
}

void ProjectSession::prepareVaridomeConfigCommand()
{
    xcore::operations::prepareVaridomeDocument(document_, state_->settings);
    ++state_->fitConfigRevision;
    ++state_->modelRevision;
}

const fitting::FitResults* ProjectSession::varidomeModelFit() const
{
    // Passes on the model fit set aside before an analytic fit, or null if there is none, and
    // leaves the choice to the callee.
    return xcore::operations::varidomeModelFit(document_, state_->modelFitBeforeAnalytic ? &*state_->modelFitBeforeAnalytic : nullptr);
}

// Unlike the pending phase this one survives a drain, and it lasts until the job is dropped. The
// lock is needed because setPhase writes it from the run's threads.
std::optional<fitting::VaridomePhase> ProjectSession::varidomeLivePhase() const
{
    if (!state_->varidomeJob) return std::nullopt;
    std::lock_guard<std::mutex> lock(state_->varidomeJob->progressMutex);
    return state_->varidomeJob->livePhase;
}

void ProjectSession::refreshShownVaridomeResults()
{
    // Without kept results there is nothing to blend, and varidomeShownResults falls back to the
    // document's own.
    if (!state_->varidomeJob || !state_->varidomeJob->keptResults) return;
    state_->varidomeJob->shownResults = xcore::operations::shownVaridomeResults(*state_->varidomeJob->keptResults, *editVaridomeResults(*this));
}

const fitting::VaridomeResults& ProjectSession::varidomeShownResults() const
{
    // The blend is used only while the run is busy. The reference can point into the job, so do
    // not keep it across an apply.
    if (state_->varidomeJob && state_->varidomeJob->shownResults && jobBusy(state_->varidomeState)) return *state_->varidomeJob->shownResults;
    return *varidomeResults();
}

// Looks in order at the finished grids of this run, at the grid being computed, and at the results
// kept from before. The live grid is owned by hold, which the caller must keep for as long as it
// uses the pointer; the other two belong to the session.
const fitting::GridResults* ProjectSession::varidomeShownGrid(const std::string& a, const std::string& b,
                                                             std::shared_ptr<const fitting::GridResults>& hold) const
{
    if (const fitting::GridResults* own = varidomeResults()->grid(a, b)) return own;
    hold = varidomeLiveGrid(a, b);
    if (hold) return hold.get();
    return varidomeShownResults().grid(a, b);
}

std::optional<VaridomeRunProgress> ProjectSession::varidomeRunProgress() const
{
    if (!state_->varidomeJob || !jobBusy(state_->varidomeState)) return std::nullopt;
    VaridomeRunProgress progress;
    progress.job = state_->varidomeJob->id;
    const fitting::VaridomeResults& running = *varidomeResults();
    // The seed written at the start names the parameters, so their number is the number of
    // boundaries to expect.
    progress.boundaries = static_cast<int>(running.paramNames.size());
    progress.boundariesDone = static_cast<int>(running.boundaries.size());
    const int n = progress.boundaries;
    // One grid for each pair of parameters: 4 parameters give 4 * 3 / 2 = 6 grids.
    if (state_->varidomeJob->varidomeConfig.computeGrids && n >= 2) progress.grids = n * (n - 1) / 2;
    progress.gridsDone = static_cast<int>(running.grids.size());
    progress.elapsedSeconds = std::chrono::duration<double>(Clock::now() - state_->varidomeStartTime).count();
    return progress;
}

std::shared_ptr<const fitting::GridResults> ProjectSession::varidomeLiveGrid(const std::string& a,
                                                                             const std::string& b) const
{
    if (!state_->varidomeJob) return nullptr;
    std::lock_guard<std::mutex> lock(state_->varidomeJob->liveGridMutex);
    const auto& grid = state_->varidomeJob->liveGrid;
    // Matches the pair in either order, so the axes of the returned grid may be swapped against a
    // and b. The shared pointer is copied under the lock and keeps this grid alive while the
    // worker publishes the next.
    if (grid && ((grid->param1 == a && grid->param2 == b) || (grid->param1 == b && grid->param2 == a))) return grid;
    return nullptr;
}

// ---- Commands ----

StartVaridomeResult runCommand(ProjectSession& session, StartVaridome& command)
{
    return session.startVaridomeCommand(command);
}
// The type of the command alone selects the overload, which passes it on to the session method
// that does the work.
ApplyOutcome runCommand(ProjectSession& session, ApplyVaridome& command) { return session.applyVaridome(command.job); }
VaridomeProgressApplied runCommand(ProjectSession& session, ApplyVaridomeProgress& command)
{
    return session.applyVaridomeProgress(command.job);
}
void runCommand(ProjectSession& session, CancelVaridome&) { session.cancelActiveVaridome(); }
void runCommand(ProjectSession& session, ClearVaridome&) { session.clearVaridome(); }
void runCommand(ProjectSession& session, SetVaridomeUserBounds& command)
{
    session.setVaridomeUserBoundsCommand(command);
}
void runCommand(ProjectSession& session, CopyGridFitToModel& command) { session.copyGridFitToModelCommand(command); }
void runCommand(ProjectSession& session, UpdateVaridomeBoundaryTraces&)
{
    session.updateVaridomeBoundaryTracesCommand();
}
AddScatterPlotResult runCommand(ProjectSession& session, AddScatterPlot& command)
{
    return session.addScatterPlotCommand(command);
}
void runCommand(ProjectSession& session, SetScatterPlotVisible& command)
{
    session.setScatterPlotVisibleCommand(command);
}
void runCommand(ProjectSession& session, SetScatterPlotHighlighted& command)
{
    session.setScatterPlotHighlightedCommand(command);
}
void runCommand(ProjectSession& session, RemoveScatterPlot& command) { session.removeScatterPlotCommand(command); }
void runCommand(ProjectSession& session, PrepareVaridomeConfig&) { session.prepareVaridomeConfigCommand(); }

}  // namespace mox::session
