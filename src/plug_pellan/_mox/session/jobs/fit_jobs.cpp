#include "plug_pellan/_mox/session/jobs/fit_jobs.h"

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

constexpr std::size_t kFitHistoryLimit = 10;

// Job state of a finished run, by its stop reason.
int stateFromRun(const fitting::FitResults& results, bool aborted)
{
    using Reason = fitting::FitResults::StopReason;
    if (aborted || results.stopReason == Reason::UserAborted) return Aborted;
    const auto reason = static_cast<std::int32_t>(results.stopReason);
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

void fitWorker(ProjectSession* session, ProjectSession::Job* job, xcore::WorkerPool* pool)
{
    bool valid = false;
    try {
        if (job->analytic) {
            // The series does not watch the cancel flag; a cancelled run ends normally.
            if (!job->analyticInputs.empty())
                job->outcome.results = fitting::runAnalyticFitSeries(job->analyticInputs, job->config, false);
            valid = job->outcome.results.acceptableAsAnalyticFit();
        } else {
            fitting::FitRunContext ctx;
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
    job->aborted = job->cancel.load(std::memory_order_acquire);
    FitCompletion completion{job->id, valid, job->aborted, job->analytic, job->message};
    // Last touch of the job: the main thread may join and drop it from here on.
    session->fitDone.store(true, std::memory_order_release);
    if (session->fitCompletion) session->fitCompletion(completion);
}

bool hiddenFlag(const auto& values)
{
    const auto it = values.find("plot");
    return it != values.end() && it->second == 0;
}

}  // namespace

namespace fitjobs {

bool reapFinishedFit(ProjectSession& s)
{
    if (!s.fitThread.joinable()) return true;
    if (!s.fitDone.load(std::memory_order_acquire)) return false;
    s.fitThread.join();
    s.fitJob.reset();
    return true;
}

std::uint64_t launchFitJob(ProjectSession& s, std::unique_ptr<ProjectSession::Job> job)
{
    const int previousState = s.fitState;
    s.fitJob = std::move(job);
    s.fitDone.store(false, std::memory_order_relaxed);
    s.fitState = Running;
    try {
        s.fitThread = std::thread(fitWorker, &s, s.fitJob.get(), s.fitPool.get());
    } catch (const std::system_error& e) {
        // Leave nothing that would refuse later starts, resets or pool resizes.
        spdlog::error("fit job {} not started: {}", s.fitJob->id, e.what());
        s.fitJob.reset();
        s.fitDone.store(true, std::memory_order_relaxed);
        s.fitState = jobBusy(previousState) ? Idle : previousState;
        return 0;
    }
    return s.fitJob->id;
}

}  // namespace fitjobs

// ---- Start ----

StartModelFitResult ProjectSession::startModelFitCommand(const StartModelFit& command)
{
    // A fit that cannot start leaves the project as it found it.
    const std::int32_t lastFitDomain = document_.results.lastFitDomain;
    const std::int32_t lastContinuedFitCount = continuedFitCount;
    const std::int32_t lastFunction = document_.fitSetup.config.function;
    const std::int32_t lastData = document_.fitSetup.config.data;
    const bool lastStarted = fitRun.started;
    std::vector<decltype(kinetics::ExperimentMetadata::fitObservables)> lastFitObservables;
    for (const kinetics::Experiment& e : model()->experiments) lastFitObservables.push_back(e.metadata.fitObservables);

    document_.results.lastFitDomain = command.domain;
    continuedFitCount = command.refit ? continuedFitCount + 1 : 0;
    document_.fitSetup.config.function = fitting::kModelFitFunction;
    document_.fitSetup.config.data = 2;

    const auto domain = command.domain == 1 ? fitting::FitConfig::CurrentExperiment : fitting::FitConfig::Global;
    fitting::FitConfig config =
        fitting::withSolverSettings(document_.fitSetup.config, settings.solver, domain, document_.project.experimentSelected);
    if (config.solver == 0) config.maxFitTime = 0.0;
    config.refit = continuedFitCount;
    if (continuedFitCount == 0) fitRun.started = false;

    fitting::ModelFitSetup setup =
        fitting::prepareModelFit(*model(), std::move(config), *lastFitResults(), constraintUI, command.message,
                                 command.warnedAboutNormalization, command.warnedAboutZeroRates);

    const std::size_t covered = std::min(setup.selectedObservables.size(), model()->experiments.size());
    for (std::size_t i = 0; i < covered; ++i) {
        auto& fitted = model()->experiments[i].metadata.fitObservables;
        fitted.clear();
        for (std::int32_t o : setup.selectedObservables[i]) fitted[o] = true;
    }

    StartModelFitResult result;
    result.status = setup.status;
    result.fitCount = setup.selectedCount;
    result.refit = continuedFitCount;
    result.scalingFactors = setup.hasScalingFactors;
    result.candidateExperiments = setup.candidateExperiments;
    result.observablesWithData = setup.observablesWithData;
    result.config = setup.config;
    const auto refuse = [&](std::int32_t status) {
        document_.results.lastFitDomain = lastFitDomain;
        continuedFitCount = lastContinuedFitCount;
        document_.fitSetup.config.function = lastFunction;
        document_.fitSetup.config.data = lastData;
        fitRun.started = lastStarted;
        for (std::size_t i = 0; i < covered; ++i)
            model()->experiments[i].metadata.fitObservables = std::move(lastFitObservables[i]);
        result.status = status;
        return result;
    };
    if (setup.status == fitting::ModelFitSetup::Go) {
        // A fit that would compare SVD amplitudes with frozen coefficients is no fit at all.
        result.total3DObstacles = fitting::total3DSpectraObstacles(*model(), setup.config);
        if (!result.total3DObstacles.empty()) return refuse(kTotal3DSpectraRefused);
        const fitting::ModelFitSize size = fitting::modelFitSize(*model(), setup.config, setup.startValues);
        result.parameterCount = size.parameters;
        result.dataPointCount = size.dataPoints;
        if (!size.canStart()) return refuse(kCannotStartFit);
    }
    ++fitConfigRevision;
    ++modelRevision;
    if (setup.status != fitting::ModelFitSetup::Go) return result;

    if (continuedFitCount == 0) {
        saveFitHistory(false, 0);
        paramsDirty = 0;
    }
    fitRun.startTime = command.startTime;
    fitting::ModelFitRequest request;
    request.config = std::move(setup.config);
    request.startValues = std::move(setup.startValues);
    request.message = std::move(setup.message);
    result.job = startModelFit(std::move(request));
    if (result.job != 0) {
        fitRun.started = true;
        setPlotOverlay(settings.simulation.plotVaridomeBoundsTraces, settings.simulation.plotStdErrBoundsTraces, 1);
    }
    return result;
}

std::uint64_t ProjectSession::startModelFit(fitting::ModelFitRequest request)
{
    if (!fitjobs::reapFinishedFit(*this)) return 0;
    auto job = std::make_unique<Job>();
    job->id = ++fitJobCounter;
    job->documentGeneration = documentGeneration;
    job->message = std::move(request.message);
    job->config = std::move(request.config);
    job->startValues = std::move(request.startValues);
    job->repository = std::make_unique<kinetics::TraceRepository>(repository()->clone());
    job->model = model()->clone();
    job->model.repository = job->repository.get();
    return fitjobs::launchFitJob(*this, std::move(job));
}

// ---- Results ----

ApplyOutcome ProjectSession::applyFit(std::uint64_t job)
{
    if (job == 0 || job > fitJobCounter) return kUnknownJob;
    if (!fitJob || fitJob->id != job) return kStale;
    if (fitThread.joinable()) fitThread.join();
    fitState = stateFromRun(fitJob->outcome.results, fitJob->aborted);
    if (fitJob->documentGeneration != documentGeneration) {
        fitState = Aborted;
        fitJob.reset();
        return kStale;
    }
    if (!fitJob->analytic) {
        document_.results.lastFit = fitJob->outcome.results;
        // A Classic fit may end on finer steps than it began with; Refine goes on from there.
        continuedFitCount = std::max(fitJob->config.refit, fitJob->outcome.results.refit);
        lastFitOutcome = std::move(fitJob->outcome);
    } else {
        lastFitOutcome = fitting::FitOutcome{};
        document_.results.lastFit = fitJob->outcome.results;
        document_.results.lastFit.analyticObservable = fitJob->analyticTarget;
    }
    document_.results.hasLastFit = true;
    fitJob.reset();
    ++fitResultsRevision;
    return kApplied;
}

void ProjectSession::cancelActiveFit()
{
    if (!fitJob || fitDone.load(std::memory_order_acquire)) return;
    fitJob->cancel.store(true, std::memory_order_release);
    fitState = CancelRequested;
}

std::optional<kinetics::Trace> ProjectSession::liveModelFitTrace(int experiment) const
{
    if (!fitJob || fitJob->analytic || fitJob->documentGeneration != documentGeneration) return std::nullopt;
    // The sink keys traces by experiment id; the job's copy names them.
    if (experiment < 0 || experiment >= static_cast<int>(fitJob->model.experiments.size())) return std::nullopt;
    return fitJob->liveTraces.tryGet(fitJob->model.experiments[static_cast<std::size_t>(experiment)].id);
}

// ---- History ----

void ProjectSession::saveFitHistory(bool spectralFit, std::uint32_t stamp)
{
    fitting::FitResults entry = *lastFitResults();
    entry.snapshot = kinetics::saveParameters(*model());
    entry.fitSpectra = spectralFit;
    entry.spectraFitStamp = stamp;
    fitHistory.push_back(std::move(entry));
    if (fitHistory.size() > kFitHistoryLimit)
        fitHistory.erase(fitHistory.begin(), fitHistory.begin() + static_cast<std::ptrdiff_t>(fitHistory.size() - kFitHistoryLimit));
}

std::optional<std::uint32_t> ProjectSession::revertFitHistory(bool keepLast)
{
    if (fitHistory.empty()) return std::nullopt;
    if (!keepLast && fitHistory.size() >= 2) fitHistory.pop_back();
    const fitting::FitResults& entry = fitHistory.back();
    kinetics::restoreParameters(*model(), entry.snapshot);
    *lastFitResults() = entry;
    document_.results.hasLastFit = true;
    if (entry.fitSpectra && entry.spectraFitStamp != 0) return entry.spectraFitStamp;
    return std::nullopt;
}

int ProjectSession::acceptModelFit(bool force, std::uint32_t stamp)
{
    if (force || lastFitResults()->fitSpectra) saveFitHistory(lastFitResults()->fitSpectra, stamp);
    const int written = lastFitResults()->applyAcceptedToSystem(*model());
    saveFitHistory(lastFitResults()->fitSpectra, lastFitResults()->spectraFitStamp);
    return written;
}

void ProjectSession::acceptFitCommand()
{
    const int written = acceptModelFit(paramsDirty != 0, fitRun.spectraFitStamp);
    if (written != 0) ++modelRevision;
    fitRun.accepted = true;
    paramsDirty = 0;
}

RevertParamsResult ProjectSession::revertParamsCommand()
{
    RevertParamsResult result;
    if (fitHistory.empty()) return result;
    result.reverted = true;
    result.spectraFitStamp = revertFitHistory(paramsDirty != 0);
    paramsDirty = 0;
    ++modelRevision;
    ++fitResultsRevision;
    return result;
}

DiscardFitResult ProjectSession::discardFitCommand()
{
    setPlotOverlay(settings.simulation.plotVaridomeBoundsTraces, settings.simulation.plotStdErrBoundsTraces, 0);
    return DiscardFitResult{static_cast<std::int32_t>(fitRun.spectraFitStamp)};
}

ResetFitResult ProjectSession::resetFitCommand(const ResetFit& command)
{
    ResetFitResult result;
    if (jobBusy(fitState)) {
        result.refused = true;
        return result;
    }
    document_.fitSetup.config.function = 0;
    fitRun.started = false;
    ++fitConfigRevision;
    if (command.clearResults) result.boundaryTracesCleared = dropLastFit();
    return result;
}

bool ProjectSession::dropLastFit()
{
    document_.results.lastFitDirty = 0;
    lastFitResults()->clear();
    // No fit is left to call stale.
    document_.results.hasLastFit = false;
    fitInputs.reset();
    modelFitBeforeAnalytic.reset();
    ++fitResultsRevision;
    if (settings.simulation.plotStdErrBoundsTraces == 0) return false;
    setPlotOverlay(settings.simulation.plotVaridomeBoundsTraces, 0, settings.simulation.plotBestModelFit);
    stdErrBoundaryTraces.experiments.clear();
    stdErrBoundaryTraces.trialValues.clear();
    return true;
}

// ---- Completion ----

void ProjectSession::applyRepositoryDelta(fitting::RepositoryDelta delta)
{
    fitting::applySpectralFitRepositoryDelta(*repository(), delta);
    lastFitResults()->fitSpectra = delta.hasSpectralFits;
    if (delta.hasSpectralFits) {
        fitRun.spectraFitStamp = static_cast<std::uint32_t>(delta.previousUtc);
        lastFitResults()->spectraResidualSSE = delta.totalSse;
    }
}

CompleteFitResult ProjectSession::completeFitCommand(const CompleteFit& command)
{
    CompleteFitResult result;
    fitRun.accepted = false;
    if (!fitting::shouldRefreshModelFit(command.valid, command.repository)) return result;

    result.completed = true;
    document_.results.lastFitDirty = 0;
    lastFitResults()->spectraFitStamp = static_cast<std::uint32_t>(command.stamp);
    const fitting::SpectralFitSelection selection = fitting::selectSpectralFitExperiments(*model(), *lastFitResults());
    fitting::SpectralCompletionLabels labels = command.labels;
    labels.utc = command.stamp;

    fitting::RepositoryDelta delta;
    // The component solve reads the fit's simulated states; without them (an
    // analytic fit, or a model whose experiments changed since) there is nothing to solve.
    const std::size_t states = lastFitOutcome.simulation.states.size();
    const bool simulated = states == model()->experiments.size() &&
                           std::all_of(selection.indices.begin(), selection.indices.end(),
                                       [states](int i) { return i >= 0 && static_cast<std::size_t>(i) < states; });
    if (simulated)
        delta = fitting::buildSpectralFitRepositoryDelta(*model(), *repository(), lastFitOutcome, document_.fitSetup.config,
                                                         selection, labels);
    for (const fitting::RepositoryDelta::Archive& archive : delta.archives) result.closedIds.push_back(archive.collectionId);
    result.message = delta.message;
    result.spectraStored = delta.hasSpectralFits;
    const bool changed = !delta.archives.empty() || !delta.collections.empty() || !delta.spectralMatrices.empty() ||
                         !delta.spectralCollections.empty();
    applyRepositoryDelta(std::move(delta));
    ++fitResultsRevision;
    if (changed) ++repositoryRevision;
    // The fit is in step with what it was computed from until that changes.
    fitInputs = fitInputsDigest(document_, settings);
    return result;
}

ShowRepositoryItemResult ProjectSession::showRepositoryItemCommand(const ShowRepositoryItem& command)
{
    kinetics::TraceCollectionInfo* collection = repository()->getCollection(command.collectionId);
    spectra::SpectralCollection* spectral = repository()->getSpectralCollection(command.collectionId);
    kinetics::Trace* trace = repository()->get(command.traceId);
    const bool hidden = (collection != nullptr && hiddenFlag(collection->intMetadata)) ||
                        (spectral != nullptr && hiddenFlag(spectral->intMetadata)) ||
                        (trace != nullptr && hiddenFlag(trace->properties().intProperties));
    if (!hidden) return ShowRepositoryItemResult{false};
    if (collection != nullptr) collection->intMetadata["plot"] = 1;
    if (spectral != nullptr) spectral->intMetadata["plot"] = 1;
    if (trace != nullptr) trace->properties().intProperties["plot"] = 1;
    ++repositoryRevision;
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
    if (config.function != fitting::kModelFitFunction || running || !(results.elapsedSeconds > 0.0)) return nullptr;
    if (std::find(results.experimentIds.begin(), results.experimentIds.end(), experiment) == results.experimentIds.end())
        return nullptr;
    const auto it = results.fitTraces.find(experiment);
    return it != results.fitTraces.end() ? &it->second : nullptr;
}

}  // namespace mox
