/*
 * Runs a whole Varidome analysis: it fits the model once for a baseline, then searches the
 * boundaries of each named parameter, then fills a grid for each pair of parameters from their two
 * boundaries. The trials work from a clone holding the baseline fit, so the caller's model is left
 * alone. Without a pool the steps run one after another on the calling thread. With a pool, tasks
 * write to slots of their own and report their ids to a board, while the calling thread starts the
 * work that has become possible, merges results and calls back. Chi2 range, normalization scales
 * and final status are worked out last, once the boundaries and grids are in.
 */
#include "fitting/varidome/varidome_run.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/solve_fit.h"
#include "fitting/solvers/solver.h"
#include "fitting/varidome/boundary_search.h"
#include "fitting/varidome/lower_bound_detail.h"
#include "fitting/varidome/pair_grid.h"
#include "fitting/varidome/trial_fit.h"
#include "fitting/varidome/varidome_diagnostics.h"
#include "xcore/worker_pool.h"

namespace fitting {

namespace {

// Waits for every future still pending, on every way out of a phase: the
// tasks read the clone and the configuration, which must outlive them.
template <class T>
struct WaitForAll {
    // Held by reference because tasks are still being added after the guard is made; the
    // destructor sees the futures present at that time.
    std::vector<std::future<T>>& futures;
    ~WaitForAll()
    {
        for (auto& f : futures) {
            if (f.valid()) f.wait();
        }
    }
};

// Only the flag's pointer is captured, so the checker may outlive the context but not the flag. A
// null flag means the run cannot be aborted. Relaxed order is enough, since no other data is read
// on the strength of the flag.
std::function<bool()> abortChecker(const FitRunContext& context)
{
    const std::atomic<bool>* flag = context.cancelFlag;
    return [flag]() { return flag != nullptr && flag->load(std::memory_order_relaxed); };
}

// Ids of the pool tasks that have finished, reported by the tasks and taken
// by the calling thread.
class CompletionBoard {
public:
    void report(std::size_t id)
    {
        // Notified under the lock: the board may go as soon as the last id is taken.
        std::lock_guard lock(mutex_);
        finished_.push_back(id);
        ready_.notify_one();
    }

    // Waits for at least one; ascending.
    std::vector<std::size_t> take()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !finished_.empty(); });
        std::vector<std::size_t> ids = std::move(finished_);
        // A moved-from vector has no guaranteed content, so it is emptied before the next report
        // adds to it.
        finished_.clear();
        // Sorting works on the local copy, so tasks can report meanwhile.
        lock.unlock();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::size_t> finished_;
};

}  // namespace

// Returns early with a partly filled record when nothing is to be fitted (status still 0) or when
// the baseline is unsupported (status 1 and errorText set). An exception in any task leaves
// through here as well, and the results gathered so far are then lost.
VaridomeResults computeVaridomeParallel(const kinetics::System& model, const FitConfig& config,
                                        const VaridomeConfig& settings, xcore::WorkerPool* pool,
                                        const VaridomeBoundaryCallback& onBoundary,
                                        const VaridomeGridCallback& onGrid,
                                        const VaridomeGridProgressCallback& onGridProgress, FitRunContext context,
                                        const VaridomePhaseCallback& onPhase,
                                        const VaridomeBaselineCallback& onBaseline)
{
    VaridomeResults results;
    // Set now so that the early returns carry it; it is read again at the end.
    results.cancelled = context.cancelled();
    VaridomeScopedPerfTimer totalTimer("computeVaridomeParallel-total");

    FitConfig base = config;
    base.skipCovariance = true;
    // Trials run single-threaded in any case; fixing this keeps every result
    // independent of whether a pool was given.
    base.jacobianThreads = 1;
    kinetics::System clone = model.clone();

    // The status is stored before the callback runs, so a listener is told of a phase the record
    // already has.
    const auto setPhase = [&](int status) {
        results.status = static_cast<std::uint8_t>(status);
        if (onPhase) onPhase(static_cast<VaridomePhase>(status));
    };

    double minChi2 = 0.0;
    {
        VaridomeScopedPerfTimer timer("baseline-chi2");
        FitSession session(model, base, base.useBoxConstraints);
        if (!session.paramVector || session.paramVector->fittingArray.empty()) {
            spdlog::warn("Varidome[MODERN]: no params/fittingCount=0, returning empty");
            return results;
        }
        const std::unique_ptr<Solver> solver = selectSolver(base);
        if (results.status != 1) setPhase(1);
        std::optional<FitThreadState> state(prepareForSolve(session, abortChecker(context)));
        SolveReport report = solveFit(*solver, session, &*state);
        // refinePasses counts extra solves of the same session: 2 means three solves in all. Each
        // gets a newly prepared thread state, and only the last report is kept.
        for (int pass = 0; pass < settings.rules.refinePasses; ++pass) {
            state.emplace(prepareForSolve(session, abortChecker(context)));
            report = solveFit(*solver, session, &*state);
        }
        if (session.results.stopReason == FitResults::StopReason::Unsupported) {
            results.errorText = report.message;
            return results;
        }
        minChi2 = session.results.chi2;
        // The baseline is finished by now, so these two settings affect the later trial fits
        // alone. The accuracy comes from the session's configuration, not from the one passed in.
        if (base.solver == 2) {
            base.fastAccuracy = session.config.fastAccuracy;
            base.fastDecreaseTolerance = 7e-9;
        }
        const FitParameterVector& params = session.params();
        results.baselineDof = session.results.dof;
        // Adds the fitted parameters back to the degrees of freedom: a dof of 97 with 3 fitted
        // values gives 100 points.
        results.baselineDataPoints = session.results.dof + static_cast<std::int32_t>(params.fittingArray.size());
        results.baselineStop = static_cast<std::uint8_t>(report.stop);
        results.baselineFastRefined = session.results.fastReport && session.results.fastReport->refined;
        for (const FitParameter& p : params.parameters) {
            BaselineFitParameter b;
            b.name = p.name;
            b.value = p.value;
            b.free = p.constraint != ConstraintType::Ratio && p.constraint != ConstraintType::Fixed;
            b.kind = static_cast<std::int32_t>(p.kind);
            b.experiment = p.experiment;
            b.mixstep = p.mixstep;
            if (b.free) results.fittedParamNames.push_back(p.name);
            results.baselineParams.push_back(std::move(b));
        }
        // From here on the clone holds the baseline fit. The best-fit values, the data point count
        // and all trials below are taken from it, so this must come before them.
        params.applyToSystem(clone);
    }
    results.minChi2 = minChi2;
    // With a ratio of 1.2 and a baseline chi2 of 50 the threshold is 60. It stays tied to the
    // baseline even if a trial later lowers minChi2.
    results.chi2Threshold = settings.thresholdRatio * minChi2;
    if (onBaseline) onBaseline(minChi2, results.chi2Threshold);

    std::vector<std::string> names = settings.paramNames;
    // An empty list in the settings stands for every parameter the model marks for fitting, in
    // model order.
    if (names.empty()) {
        for (const auto& p : model.parameters) {
            if (p.fit) names.push_back(p.name);
        }
    }
    results.paramNames = names;
    const int dataPoints = countFitDataPoints(clone, base);
    const auto values = varidomeParameterValues(clone);
    const auto solveStop = static_cast<SolveStop>(results.baselineStop);
    // After a failed or aborted baseline the searches still run, but phaseStep does nothing, so
    // the status never gets to 3 or 4.
    const bool baselineUsable = !failed(solveStop) && solveStop != SolveStop::Aborted;

    // User bounds set the range whenever they exist for the parameter, whether or not
    // useUserBounds is on. A parameter without a known value passes 0, which boundarySearchRange
    // treats as 1 when it applies the factors.
    const auto searchFor = [&](const std::string& p) {
        BoundarySpec search;
        search.param = p;
        search.tolerance = settings.thresholdRatio;
        search.rules = settings.rules;
        search.interiorSamples = settings.gridSteps;
        const auto user = settings.userBounds.find(p);
        const auto value = values.find(p);
        const SearchRange range =
            boundarySearchRange(value != values.end() ? value->second : 0.0, settings.rules.rangeMinFactor,
                                settings.rules.rangeMaxFactor,
                                user != settings.userBounds.end() ? &user->second : nullptr);
        search.minValue = range.min;
        search.maxValue = range.max;
        if (context.traceCallback) {
            context.traceCallback("B0", "BOUNDARY_SPEC",
                                  {{"param", p},
                                   {"hasUserBounds", user != settings.userBounds.end() ? "1" : "0"},
                                   {"minValue", formatParityDouble(search.minValue)},
                                   {"maxValue", formatParityDouble(search.maxValue)},
                                   {"bestFitValue", formatParityDouble(value != values.end() ? value->second : 0.0)}});
        }
        return search;
    };
    // Needs both the switch and an entry for this parameter; bounds alone only set the search
    // range.
    const auto scanFor = [&](const std::string& p) {
        return settings.useUserBounds && settings.userBounds.count(p) > 0;
    };
    // The returned reference stays good while further boundaries are added, because an
    // unordered_map does not move its elements when it grows.
    const auto store = [&](const std::string& p, BoundaryResults boundary) -> const BoundaryResults& {
        BoundaryResults& stored = results.boundaries[p];
        stored = std::move(boundary);
        return stored;
    };
    // Called after each stored boundary. The first call moves to 2 and the one that completes the
    // set moves to 3, so with a single parameter one call does both. The sizes can only match if
    // the names are distinct. A cancelled run stays at 2.
    const auto phaseStep = [&]() {
        if (!baselineUsable) return;
        if (results.status < 2) setPhase(2);
        if (!context.cancelled() && !names.empty() && results.boundaries.size() == names.size() &&
            results.status != 3)
            setPhase(3);
    };

    // Grid pairs in their saved order.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (settings.computeGrids && names.size() >= 2) {
        // Three names give (0,1), (0,2) and (1,2). Testing i + 1 rather than size() - 1 avoids
        // unsigned wrap-around.
        for (std::size_t i = 0; i + 1 < names.size(); ++i)
            for (std::size_t j = i + 1; j < names.size(); ++j) pairs.emplace_back(i, j);
    }
    const auto gridSetup = [&](const std::pair<std::size_t, std::size_t>& pair) {
        GridSpec search;
        search.param1 = names[pair.first];
        search.param2 = names[pair.second];
        search.gridSteps = settings.gridSteps;
        search.refinePasses = settings.rules.refinePasses;
        search.crossRanges = settings.crossRanges;
        return search;
    };

    if (pool == nullptr) {
        {
            VaridomeScopedPerfTimer timer("boundary-phase");
            for (const auto& p : names) {
                const BoundarySpec search = searchFor(p);
                const BoundaryResults& stored =
                    store(p, computeBoundary(clone, base, search, minChi2, dataPoints, scanFor(p), context));
                if (onBoundary) onBoundary(p, stored);
                phaseStep();
            }
        }
        if (!pairs.empty()) {
            VaridomeScopedPerfTimer timer("grid-phase");
            for (const auto& pair : pairs) {
                const BoundaryResults& b1 = results.boundaries.at(names[pair.first]);
                const BoundaryResults& b2 = results.boundaries.at(names[pair.second]);
                GridResults grid;
                if (onGridProgress) onGridProgress(grid, true);
                // The grid is filled in place, so this callback shows its current state. True
                // marks a grid under way; the call after the computation passes false.
                const std::function<void()> progress = [&]() {
                    if (onGridProgress) onGridProgress(grid, true);
                };
                computeGridInto(grid, clone, base, gridSetup(pair), b1, b2, minChi2, dataPoints, progress, context);
                if (onGridProgress) onGridProgress(grid, false);
                if (onGrid) onGrid(grid);
                // Moved only after the callbacks, which still need its content.
                results.grids.push_back(std::move(grid));
            }
            if (settings.lowerBoundDetail) {
                VaridomeScopedPerfTimer detailTimer("lower-bound-detail-phase");
                // Grids were appended in pair order, so index k names the same pair in both lists.
                for (std::size_t k = 0; k < pairs.size(); ++k) {
                    computeLowerBoundDetail(clone, base, results.grids[k], 2.0 * minChi2,
                                            results.boundaries.at(names[pairs[k].first]),
                                            results.boundaries.at(names[pairs[k].second]), dataPoints, context);
                }
            }
        }
    } else {
        // A grid starts as soon as its two boundaries are in, so no thread
        // idles behind the slowest boundary while grids of finished pairs wait;
        // its opening trials run as tasks of their own, then the grid replays
        // them, so a long grid does not hold one thread while the others idle.
        // Every task writes only its own slot; the slots are merged in a fixed
        // order, so the results do not depend on which thread ran what when.
        VaridomeScopedPerfTimer timer("boundary-grid-phase");
        const std::size_t boundaryCount = names.size();
        // Task ids: the boundaries, then per grid its opening trials and its growth.
        constexpr std::size_t kGridStride = 9;
        // Parts 0 to 7 are opening trials and part 8 is the growth, so a grid may have at most 8
        // openings before ids collide. With 3 boundaries, the growth of grid 1 is 3 + 1 * 9 + 8 =
        // 20.
        const auto gridTaskId = [&](std::size_t g, std::size_t part) { return boundaryCount + g * kGridStride + part; };
        // The outer vectors are sized once and must not be resized afterwards, since running tasks
        // hold references to their elements.
        std::vector<BoundaryResults> boundarySlots(boundaryCount);
        std::vector<GridResults> gridSlots(pairs.size());
        std::vector<std::vector<PrecomputedTrial>> openings(pairs.size());
        std::vector<std::size_t> openingsLeft(pairs.size(), 0);
        std::vector<std::exception_ptr> errors(boundaryCount + pairs.size() * kGridStride);
        CompletionBoard board;
        std::vector<std::future<void>> futures;
        // Declared after the slots, errors, board and futures, so it is destroyed before them: if
        // an exception leaves this block, the wait happens while everything the tasks use still
        // exists.
        WaitForAll<void> guard{futures};
        // With room for every id, push_back cannot fail after a task has been submitted and leave
        // that task unknown to the guard.
        futures.reserve(errors.size());
        const auto submit = [&](std::size_t id, auto work) {
            // Exceptions go to the error slot, so the futures serve only for waiting. The report
            // comes last: the board's lock then makes the slot and the error visible to the thread
            // that takes the id.
            futures.push_back(pool->submit_task([&board, &error = errors[id], id, work = std::move(work)]() mutable {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
                board.report(id);
            }));
        };
        for (std::size_t k = 0; k < boundaryCount; ++k) {
            BoundarySpec search = searchFor(names[k]);
            submit(k, [&clone, &base, &slot = boundarySlots[k], search = std::move(search), minChi2, dataPoints,
                       scan = scanFor(names[k]), context]() {
                slot = computeBoundary(clone, base, search, minChi2, dataPoints, scan, context);
            });
        }
        // Callbacks other than the trace belong to this thread, so pool tasks get no cell callback.
        FitRunContext taskContext = context;
        taskContext.cellCallback = nullptr;
        const bool detail = settings.lowerBoundDetail;
        // Submitted once per grid, as the opening trials are moved out of their slot. Both
        // boundary slots are complete by then and are only read from here on.
        const auto submitGrowth = [&](std::size_t g) {
            const BoundaryResults& b1 = boundarySlots[pairs[g].first];
            const BoundaryResults& b2 = boundarySlots[pairs[g].second];
            submit(gridTaskId(g, kGridStride - 1),
                   [&clone, &base, &slot = gridSlots[g], &opening = openings[g], &b1, &b2,
                    search = gridSetup(pairs[g]), minChi2, dataPoints, taskContext, detail]() {
                       slot = computeGridAfterOpening(std::move(opening), clone, base, search, b1, b2, minChi2,
                                                      dataPoints, taskContext);
                       if (detail)
                           computeLowerBoundDetail(clone, base, slot, 2.0 * minChi2, b1, b2, dataPoints, taskContext);
                   });
        };
        // Returns the number of tasks submitted.
        const auto startGrid = [&](std::size_t g) -> std::size_t {
            const GridSpec search = gridSetup(pairs[g]);
            std::vector<HeldParameters> held =
                gridOpeningTrials(search, boundarySlots[pairs[g].first], boundarySlots[pairs[g].second]);
            // Sized before the first submit, because each task keeps a reference to its element. A
            // grid without openings goes straight to its growth and counts as one task.
            openings[g].resize(held.size());
            openingsLeft[g] = held.size();
            for (std::size_t k = 0; k < held.size(); ++k) {
                openings[g][k].held = std::move(held[k]);
                submit(gridTaskId(g, k), [&clone, &base, &trial = openings[g][k], search, minChi2, dataPoints,
                                          taskContext]() {
                    trial.run = runGridOpeningTrial(clone, base, search, minChi2, dataPoints, taskContext, trial.held);
                });
            }
            if (held.empty()) submitGrowth(g);
            return held.empty() ? 1 : held.size();
        };

        std::vector<char> boundaryIn(boundaryCount, 0), gridStarted(pairs.size(), 0), gridIn(pairs.size(), 0);
        std::size_t pending = boundaryCount, boundariesIn = 0, gridsDelivered = 0;
        bool boundaryFailed = false, failed = false;
        // pending counts tasks submitted but not yet taken. It is tested only after a batch has
        // started its follow-up work, so reaching 0 in the middle of a batch does not end the loop
        // early.
        while (pending > 0) {
            for (const std::size_t id : board.take()) {
                --pending;
                // A failure stops callbacks and storing, while the loop keeps draining tasks. A
                // failed opening is not taken off openingsLeft, so the growth of that grid is
                // never submitted.
                if (errors[id]) {
                    failed = true;
                    boundaryFailed |= id < boundaryCount;
                } else if (id < boundaryCount) {
                    boundaryIn[id] = 1;
                    ++boundariesIn;
                    if (!failed) {
                        // Passes a copy, because grid tasks go on reading the slot.
                        const BoundaryResults& stored = store(names[id], boundarySlots[id]);
                        if (onBoundary) onBoundary(names[id], stored);
                        phaseStep();
                    }
                } else {
                    // Undoes gridTaskId: with 3 boundaries, id 20 gives 17 / 9 = grid 1 and
                    // remainder 8, its growth.
                    const std::size_t g = (id - boundaryCount) / kGridStride;
                    if ((id - boundaryCount) % kGridStride == kGridStride - 1) {
                        gridIn[g] = 1;
                    } else if (--openingsLeft[g] == 0) {
                        ++pending;
                        submitGrowth(g);
                    }
                }
            }
            // A failed boundary leaves its grids unstarted; the tasks under way finish.
            for (std::size_t g = 0; g < pairs.size() && !boundaryFailed; ++g) {
                // If boundaries 0 and 2 finish first, the grid of (0,2) starts before that of
                // (0,1), but its delivery below still waits for its turn.
                if (gridStarted[g] || !boundaryIn[pairs[g].first] || !boundaryIn[pairs[g].second]) continue;
                gridStarted[g] = 1;
                pending += startGrid(g);
            }
            // The caller gets the grids in their saved order, after every boundary.
            while (!failed && boundariesIn == boundaryCount && gridsDelivered < pairs.size() &&
                   gridIn[gridsDelivered]) {
                if (onGrid) onGrid(gridSlots[gridsDelivered]);
                ++gridsDelivered;
            }
        }
        // All tasks have reported by now. The lowest id wins, so a boundary's error is preferred
        // to a grid's, whichever came first in time.
        for (const std::exception_ptr& error : errors) {
            if (error) std::rethrow_exception(error);
        }
        for (GridResults& grid : gridSlots) results.grids.push_back(std::move(grid));
    }

    {
        VaridomeScopedPerfTimer timer("minmax-chi2-phase");
        const Chi2Summary summary = summarizeVaridomeChi2(results);
        results.trialChi2Min = summary.lowest;
        results.trialChi2Max = summary.highest;
        // Trials may find a better fit than the baseline: 50 with a trial at 48 becomes 48.
        results.minChi2 = std::min(results.minChi2, summary.lowest);
    }
    {
        VaridomeScopedPerfTimer timer("normalization-scale-phase");
        for (const auto& [p, boundary] : results.boundaries) {
            // The scale is the largest value the parameter took in its own search: 0.5, 2 and 1.2
            // give 2. Starting from 0 means a parameter without a positive value gets no entry.
            double s = 0.0;
            for (const auto& t : boundary.trials) {
                const auto it = t.params.find(p);
                if (it != t.params.end()) s = std::max(s, it->second);
            }
            if (s > 0.0) results.normalizationScales[p] = s;
        }
    }

    results.cancelled = context.cancelled();
    // Also holds when fewer than two names left no pairs to compute. The status is set directly,
    // so onPhase is not called for 4. A run cancelled during the grids keeps status 3.
    if (!results.cancelled && results.status == 3 && settings.computeGrids) {
        results.status = 4;
        results.gridsComplete = true;
    }
    varidomePerfLogMetric("boundary-count", static_cast<double>(results.boundaries.size()), "");
    varidomePerfLogMetric("grid-count", static_cast<double>(results.grids.size()), "");
    varidomePerfLogMetric("param-count", static_cast<double>(results.paramNames.size()), "");
    return results;
}

}  // namespace fitting
