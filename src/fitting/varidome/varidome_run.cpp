#include "fitting/varidome/varidome_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>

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
    std::vector<std::future<T>>& futures;
    ~WaitForAll()
    {
        for (auto& f : futures) {
            if (f.valid()) f.wait();
        }
    }
};

std::function<bool()> abortChecker(const FitRunContext& context)
{
    const std::atomic<bool>* flag = context.cancelFlag;
    return [flag]() { return flag != nullptr && flag->load(std::memory_order_relaxed); };
}

struct GridTask {
    std::string name1;
    std::string name2;
    const BoundaryResults* boundary1 = nullptr;
    const BoundaryResults* boundary2 = nullptr;
};

}  // namespace

VaridomeResults computeVaridomeParallel(const kinetics::System& model, const FitConfig& config,
                                        const VaridomeConfig& settings, xcore::WorkerPool* pool,
                                        const VaridomeBoundaryCallback& onBoundary,
                                        const VaridomeGridCallback& onGrid,
                                        const VaridomeGridProgressCallback& onGridProgress, FitRunContext context,
                                        const VaridomePhaseCallback& onPhase,
                                        const VaridomeBaselineCallback& onBaseline)
{
    VaridomeResults results;
    results.cancelled = context.cancelled();
    VaridomeScopedPerfTimer totalTimer("computeVaridomeParallel-total");

    FitConfig base = config;
    base.skipCovariance = true;
    // Trials run single-threaded in any case; fixing this keeps every result
    // independent of whether a pool was given.
    base.jacobianThreads = 1;
    kinetics::System clone = model.clone();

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
        for (int pass = 0; pass < settings.refinePasses; ++pass) {
            state.emplace(prepareForSolve(session, abortChecker(context)));
            report = solveFit(*solver, session, &*state);
        }
        if (session.results.stopReason == FitResults::StopReason::Unsupported) {
            results.errorText = report.message;
            return results;
        }
        minChi2 = session.results.chi2;
        if (base.solver == 2) {
            base.fastAccuracy = session.config.fastAccuracy;
            base.fastDecreaseTolerance = 7e-9;
        }
        const FitParameterVector& params = session.params();
        results.baselineDof = session.results.dof;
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
        params.applyToSystem(clone);
    }
    results.minChi2 = minChi2;
    results.chi2Threshold = settings.thresholdRatio * minChi2;
    if (onBaseline) onBaseline(minChi2, results.chi2Threshold);

    std::vector<std::string> names = settings.paramNames;
    if (names.empty()) {
        for (const auto& p : model.parameters) {
            if (p.fit) names.push_back(p.name);
        }
    }
    results.paramNames = names;
    const int dataPoints = countFitDataPoints(clone);
    const auto values = varidomeParameterValues(clone);
    const auto solveStop = static_cast<SolveStop>(results.baselineStop);
    const bool baselineUsable = !failed(solveStop) && solveStop != SolveStop::Aborted;

    const auto searchFor = [&](const std::string& p) {
        BoundarySpec search;
        search.param = p;
        search.tolerance = settings.thresholdRatio;
        search.searchMultiple = settings.searchMultiple;
        search.maxTrials = settings.maxTrials;
        search.refinePasses = settings.refinePasses;
        search.paramsInRange = settings.paramsInRange;
        search.maxParameterValue = settings.maxParameterValue;
        search.sampleInterior = settings.sampleInterior;
        search.rangeMinFactor = settings.rangeMinFactor;
        search.rangeMaxFactor = settings.rangeMaxFactor;
        search.interiorSamples = settings.gridSteps;
        const auto user = settings.userBounds.find(p);
        const auto value = values.find(p);
        const SearchRange range =
            boundarySearchRange(value != values.end() ? value->second : 0.0, settings.rangeMinFactor,
                                settings.rangeMaxFactor, user != settings.userBounds.end() ? &user->second : nullptr);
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
    const auto scanFor = [&](const std::string& p) {
        return settings.useUserBounds && settings.userBounds.count(p) > 0;
    };
    const auto store = [&](const std::string& p, BoundaryResults boundary) -> const BoundaryResults& {
        BoundaryResults& stored = results.boundaries[p];
        stored = std::move(boundary);
        return stored;
    };
    const auto phaseStep = [&]() {
        if (!baselineUsable) return;
        if (results.status < 2) setPhase(2);
        if (!context.cancelled() && !names.empty() && results.boundaries.size() == names.size() &&
            results.status != 3)
            setPhase(3);
    };

    {
        VaridomeScopedPerfTimer timer("boundary-phase");
        if (pool == nullptr) {
            for (const auto& p : names) {
                const BoundarySpec search = searchFor(p);
                const BoundaryResults& stored =
                    store(p, computeBoundary(clone, base, search, minChi2, dataPoints, scanFor(p), context));
                if (onBoundary) onBoundary(p, stored);
                phaseStep();
            }
        } else {
            std::vector<std::future<BoundaryResults>> futures;
            WaitForAll<BoundaryResults> guard{futures};
            futures.reserve(names.size());
            for (const auto& p : names) {
                BoundarySpec search = searchFor(p);
                const bool scan = scanFor(p);
                futures.push_back(pool->submit_task([&clone, &base, search = std::move(search), minChi2, dataPoints,
                                                     scan, context]() {
                    return computeBoundary(clone, base, search, minChi2, dataPoints, scan, context);
                }));
            }
            if (!onBoundary) {
                for (std::size_t k = 0; k < names.size(); ++k) {
                    store(names[k], futures[k].get());
                    phaseStep();
                }
            } else {
                std::vector<char> done(names.size(), 0);
                std::size_t remaining = names.size();
                while (remaining > 0) {
                    bool any = false;
                    for (std::size_t k = 0; k < names.size(); ++k) {
                        if (done[k]) continue;
                        if (futures[k].wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
                        done[k] = 1;
                        --remaining;
                        any = true;
                        const BoundaryResults& stored = store(names[k], futures[k].get());
                        onBoundary(names[k], stored);
                        phaseStep();
                    }
                    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
    }

    if (settings.computeGrids && names.size() >= 2) {
        VaridomeScopedPerfTimer timer("grid-phase");
        std::vector<GridTask> tasks;
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            for (std::size_t j = i + 1; j < names.size(); ++j) {
                const auto b1 = results.boundaries.find(names[i]);
                const auto b2 = results.boundaries.find(names[j]);
                if (b1 == results.boundaries.end() || b2 == results.boundaries.end()) continue;
                tasks.push_back(GridTask{names[i], names[j], &b1->second, &b2->second});
            }
        }
        const auto gridSetup = [&](const GridTask& task) {
            GridSpec search;
            search.param1 = task.name1;
            search.param2 = task.name2;
            search.gridSteps = settings.gridSteps;
            search.refinePasses = settings.refinePasses;
            search.crossRanges = settings.crossRanges;
            return search;
        };
        if (pool == nullptr || tasks.empty()) {
            for (const GridTask& task : tasks) {
                GridResults grid;
                if (onGridProgress) onGridProgress(grid, true);
                const std::function<void()> progress = [&]() {
                    if (onGridProgress) onGridProgress(grid, true);
                };
                computeGridInto(grid, clone, base, gridSetup(task), *task.boundary1, *task.boundary2, minChi2,
                                dataPoints, progress, context);
                if (onGridProgress) onGridProgress(grid, false);
                if (onGrid) onGrid(grid);
                results.grids.push_back(std::move(grid));
            }
        } else {
            // Callbacks other than the trace belong to this thread, so pool tasks get no cell callback.
            FitRunContext taskContext = context;
            taskContext.cellCallback = nullptr;
            std::vector<std::future<GridResults>> futures;
            WaitForAll<GridResults> guard{futures};
            futures.reserve(tasks.size());
            for (const GridTask& task : tasks) {
                futures.push_back(pool->submit_task([&clone, &base, search = gridSetup(task), b1 = task.boundary1,
                                                     b2 = task.boundary2, minChi2, dataPoints, taskContext]() {
                    return computeGrid(clone, base, search, *b1, *b2, minChi2, dataPoints, {}, taskContext);
                }));
            }
            for (auto& f : futures) {
                GridResults grid = f.get();
                if (onGrid) onGrid(grid);
                results.grids.push_back(std::move(grid));
            }
        }
        if (settings.lowerBoundDetail) {
            VaridomeScopedPerfTimer detailTimer("lower-bound-detail-phase");
            for (std::size_t k = 0; k < results.grids.size() && k < tasks.size(); ++k) {
                computeLowerBoundDetail(clone, base, results.grids[k], 2.0 * minChi2, *tasks[k].boundary1,
                                        *tasks[k].boundary2, dataPoints, context);
            }
        }
    }

    {
        VaridomeScopedPerfTimer timer("minmax-chi2-phase");
        const Chi2Summary summary = summarizeVaridomeChi2(results);
        results.trialChi2Min = summary.lowest;
        results.trialChi2Max = summary.highest;
        results.minChi2 = std::min(results.minChi2, summary.lowest);
    }
    {
        VaridomeScopedPerfTimer timer("normalization-scale-phase");
        for (const auto& [p, boundary] : results.boundaries) {
            double s = 0.0;
            for (const auto& t : boundary.trials) {
                const auto it = t.params.find(p);
                if (it != t.params.end()) s = std::max(s, it->second);
            }
            if (s > 0.0) results.normalizationScales[p] = s;
        }
    }

    results.cancelled = context.cancelled();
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
