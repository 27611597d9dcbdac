/*
 * Runs a self-model solve on a thread pool and turns its result into repository records.
 * requestSelfModelAsync() checks the input and queues a task; the task solves and delivers to the
 * registry, which holds the result under a token and passes the token to the installed handler.
 * take() then hands the result out once, in the form handleSelfModelComplete() needs to replace
 * earlier results with new ones. The registry guards its state with a mutex, whereas the
 * completion step takes no lock, so its caller must have the repository to itself.
 */
#include "plug_pellan/_mox/spectra/self_model_async.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kinetics/data/repository_operations.h"

namespace spectra {

// ---- registry

void SelfModelResultRegistry::setNotify(Notify notify)
{
    // A delivery already under way has its own copy of the handler and still calls the previous
    // one.
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

std::uint64_t SelfModelResultRegistry::deliver(FinishedSelfModel finished)
{
    // Read before the result is moved into the map, because the notification needs both ids
    // afterwards.
    const std::int32_t sourceId = finished.sourceId;
    const std::int32_t decompId = finished.decompId;
    Notify notify;
    std::uint64_t token = 0;
    {
        std::lock_guard lock(mutex_);
        // A return of 0 tells the caller that the result was not kept.
        if (closed_) return 0;
        if (!notify_) {
            // Nobody could ever learn the token.
            spdlog::warn("self-model result dropped: no completion handler installed");
            return 0;
        }
        token = ++lastToken_;
        // Stored before the handler is called, so the handler may call take() at once, even from
        // inside the notification, where the mutex is no longer held.
        waiting_.emplace(token, std::move(finished));
        notify = notify_;
        // Counted under the same lock that tested closed_: close() either turns this delivery away
        // or waits for its callback.
        ++notifying_;
    }
    // Exceptions stop here so that the count below is always taken back; otherwise close() would
    // wait forever. The result stays available under its token even when the handler failed.
    try {
        notify(token, sourceId, decompId);
    } catch (const std::exception& e) {
        spdlog::error("self-model completion callback failed: {}", e.what());
    } catch (...) {
        spdlog::error("self-model completion callback failed");
    }
    {
        std::lock_guard lock(mutex_);
        --notifying_;
    }
    idle_.notify_all();
    return token;
}

// Moves the result out and forgets the token, so a second call with it returns nothing, as does an
// unknown token or one dropped by close().
std::optional<FinishedSelfModel> SelfModelResultRegistry::take(std::uint64_t token)
{
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(token);
    if (it == waiting_.end()) return std::nullopt;
    std::optional<FinishedSelfModel> out(std::move(it->second));
    waiting_.erase(it);
    return out;
}

// Refuses new deliveries and discards the waiting results first, then waits until no callback is
// running. The wait releases the mutex, which deliver() needs to lower the count. Must not be
// called from inside a notification: that callback's own count would keep it waiting.
void SelfModelResultRegistry::close()
{
    std::unique_lock lock(mutex_);
    closed_ = true;
    notify_ = nullptr;
    waiting_.clear();
    idle_.wait(lock, [this] { return notifying_ == 0; });
}

std::size_t SelfModelResultRegistry::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

// ---- request and task

bool selfModelInputConsistent(const SelfModelInput& in)
{
    // Tested before the casts, since a negative count would turn into a huge unsigned one. With 2
    // components, 100 spectral points and 50 times, basis must hold 200 values and data 5000.
    if (in.componentCount < 1 || in.spectralPointCount < 1 || in.timeCount < 1) return false;
    const auto k = static_cast<std::uint64_t>(in.componentCount);
    const auto w = static_cast<std::uint64_t>(in.spectralPointCount);
    const auto t = static_cast<std::uint64_t>(in.timeCount);
    return in.basis.size() == k * w && in.data.size() == t * w && in.spectralAxis.size() == w &&
           in.timeAxis.size() == t;
}

void requestSelfModelAsync(SelfModelAsyncArgs args, std::shared_ptr<SelfModelResultRegistry> registry,
                           mox::ThreadPool& pool)
{
    // A refused request is only logged; no result is delivered for it, so the handler is not
    // called.
    if (!selfModelInputConsistent(args.input) || !registry) {
        spdlog::warn("requestSelfModelAsync called with invalid input");
        return;
    }
    auto task = std::make_unique<SelfModelTask>();
    task->args.input = std::move(args.input);
    task->args.config = args.config;
    task->args.sourceId = args.sourceId;
    task->args.decompId = args.decompId;
    // The task shares ownership, so the registry still exists when a long solve ends; if it was
    // closed meanwhile, the delivery is turned away.
    task->registry = std::move(registry);
    pool.setTask<SelfModelTask>(kSelfModelTaskName, &TP_EXECUTE_selfModel, std::move(task), 0);
    spdlog::info("Self-model computation scheduled on thread pool");
}

void TP_EXECUTE_selfModel(SelfModelTask& task)
{
    SelfModelResult result;
    try {
        result = solveSelfModel(task.args.input, task.args.config);
    } catch (const std::exception& e) {
        result = SelfModelResult{};
        // A failure travels as an ordinary result with its error text set, so the handler hears
        // about it too and the completion step can stop on it.
        result.error = std::string("solver failed: ") + e.what();
    } catch (...) {
        result = SelfModelResult{};
        result.error = "solver failed";
    }
    if (task.registry)
        task.registry->deliver(FinishedSelfModel{std::move(result), task.args.sourceId, task.args.decompId});
}

// ---- completion

namespace {

// The solver's shapes: spectra W x k with one axis entry per row, and
// concentrations T x (at least k) likewise.
bool resultShapeValid(const SelfModelResult& r)
{
    const SpectralMatrix& e = r.spectra;
    const SpectralMatrix& c = r.concentrations;
    auto consistent = [](const SpectralMatrix& m) {
        // The signs are tested before the sizes, because a negative count would wrap when
        // converted. Zero rows pass.
        return m.timeCount >= 0 && m.wavelengthCount >= 0 &&
               m.values.size() == std::size_t(m.timeCount) * std::size_t(m.wavelengthCount) &&
               m.times.size() == std::size_t(m.timeCount);
    };
    // The completion step reads as many concentration columns as there are component spectra, so
    // at least that many must exist.
    return consistent(e) && consistent(c) && e.wavelengthCount >= 1 && c.wavelengthCount >= e.wavelengthCount;
}

}  // namespace

std::string selfModelTimeText(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    // The year is counted from 1900 and the month from 0: a tm_year of 124, tm_mon of 2 and
    // tm_mday of 7 print as 2024.03.07.
    std::snprintf(text, sizeof text, "%d%s%02d%s%02d %02d:%02d:%02d", local.tm_year + 1900, ".", local.tm_mon + 1,
                  ".", local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

SelfModelCompletion handleSelfModelComplete(kinetics::TraceRepository& repository, const SelfModelResult& result,
                                            int sourceId, int decompId, const SelfModelConfig& config,
                                            std::time_t now)
{
    namespace repo = kinetics::repo;
    SelfModelCompletion out;
    // Both checks come before the first change, so a failed or misshapen result leaves the
    // repository and its earlier results as they were.
    if (!result.error.empty()) {
        spdlog::warn("Self-model computation failed: {}", result.error);
        return out;
    }
    if (!resultShapeValid(result)) {
        spdlog::error("Self-model result refused: its matrices do not have the solver's shapes");
        return out;
    }
    spdlog::info("Self-model completed: objective={}, iterations={}, converged={}", result.objective,
                 result.iterations, result.converged ? "yes" : "no");

    if (const SelfModelDecomposition* old = repository.findSelfModelBySource(decompId))
        repository.removeSelfModelDecomposition(old->id);

    // Earlier self-modelling results, whatever their source.
    for (int id : repo::spectraFitResultCollectionIds(repository, 1, true)) {
        const auto fitUtc = repo::collectionInteger(repository, id, "spectraFitUTC", 0);
        std::printf("!!! deleting spectraFitResults with fitUTC = %u\n", static_cast<unsigned>(fitUtc));
        if (repository.containsCollection(id)) {
            repository.removeCollectionWithTraces(id);
        } else if (const SpectralCollection* sc = repository.getSpectralCollection(id)) {
            // Copied so that the loop does not walk a list the repository owns while removing its
            // matrices.
            const std::vector<std::int32_t> members = sc->matrixIds;
            for (std::int32_t m : members) repository.removeSpectralMatrix(m);
            repository.removeSpectralCollection(id);
        }
        out.removedCollectionIds.push_back(id);
    }

    SelfModelDecomposition record;
    record.decompositionId = decompId;
    record.sourceId = sourceId;
    // The matrices are copied, not moved, because the component and amplitude collections below
    // are built from the same result.
    record.spectra = result.spectra;
    record.concentrations = result.concentrations;
    record.transform = result.transform;
    record.objective = result.objective;
    record.iterations = result.iterations;
    record.converged = result.converged;
    record.config = config;
    record.createdUtc = static_cast<std::int64_t>(now);
    const int decompositionId = repository.addSelfModelDecomposition(std::move(record));
    spdlog::info("Stored self-model result with ID {}", decompositionId);

    const std::string when = selfModelTimeText(now);
    // Created before the two collections below because both carry its id as spectraFitId, which
    // ties them to this result.
    const int resultId = repo::createEmptyCollection(repository, "");
    if (kinetics::TraceCollectionInfo* c = repository.getCollection(resultId)) {
        c->intMetadata["spectraFitResults"] = 1;
        c->intMetadata["selfModel"] = 1;
        c->intMetadata["selfModelDecompositionId"] = decompositionId;
        c->intMetadata["spectraOriginalId"] = sourceId;
        c->intMetadata["spectraFitUTC"] = static_cast<std::int64_t>(now);
        c->stringMetadata["source"] = fmt::format("SVDModel Results {}", when);
        c->stringMetadata["op"] = when;
    }

    const SpectralMatrix& e = result.spectra;
    const SpectralMatrix& conc = result.concentrations;
    const int k = e.wavelengthCount;
    const std::size_t rows = std::size_t(e.timeCount);

    SpectralCollection components;
    for (int p = 0; p < k; ++p) {
        SpectralMatrix m;
        m.values.reserve(rows);
        // Values lie row by row with k per row: for k = 3, component 1 in row 2 is at index 2 * 3
        // + 1 = 7.
        for (std::size_t r = 0; r < rows; ++r) m.values.push_back(e.values[r * std::size_t(k) + std::size_t(p)]);
        m.times = e.times;
        // The one column needs one axis entry; the spectral positions are in times, one per row.
        m.wavelengths = {0.0};
        m.timeCount = static_cast<std::int32_t>(rows);
        m.wavelengthCount = 1;
        m.stringMetadata["name"] = fmt::format("E{}", p + 1);
        components.matrixIds.push_back(repository.addSpectralMatrix(std::move(m)));
    }
    components.intMetadata = {{"spectraFitId", resultId}, {"componentSpectra", 1}, {"selfModel", 1}, {"plot", 1}};
    components.stringMetadata = {{"optime", when}, {"source", "SVDModel: Components"}};
    repository.addSpectralCollection(std::move(components));

    // Concentrations may have more columns than there are components, so the row stride is their
    // own column count, not k. With 4 columns, component 1 at time 2 is at index 2 * 4 + 1 = 9;
    // columns from k on are left out.
    const std::size_t concCols = std::size_t(conc.wavelengthCount);
    std::vector<kinetics::Trace> amplitudes;
    for (int p = 0; p < k; ++p) {
        kinetics::Trace trace(1, conc.times.size());
        for (std::size_t j = 0; j < conc.times.size(); ++j)
            trace.addColumn(conc.times[j], {conc.values[j * concCols + std::size_t(p)]});
        trace.properties().stringProperties["name"] = fmt::format("C{}", p + 1);
        amplitudes.push_back(std::move(trace));
    }
    repo::createCollectionWithTraces(repository, "", std::move(amplitudes),
                                     {{"spectraFitId", resultId}, {"componentConcs", 1}, {"selfModel", 1}, {"plot", 1}},
                                     {{"optime", when}, {"source", "SVDModel: Amplitudes"}}, {});

    // Set only here, after the record and its collections have been added, so the early returns
    // above leave it untouched.
    out.stored = true;
    return out;
}

}  // namespace spectra
