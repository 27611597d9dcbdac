#pragma once
// One whole Varidome analysis: the baseline fit, a boundary per parameter and
// a chi2 grid per parameter pair (each one task on the pool when one is
// given; a grid starts as soon as its two boundaries are in), the lower-bound
// detail, the chi2 range and the normalisation scales.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/varidome/boundary_search.h"
#include "fitting/varidome/varidome_queries.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"

namespace xcore {
class WorkerPool;
}

namespace fitting {

struct VaridomeConfig {
    double thresholdRatio = 1.05;
    // Seeds the caller's results; not read here.
    double lastFitChi2 = 0.0;
    // The pool size the caller prepared; not read here.
    int threads = 0;
    // Every boundary search's; the range factors also bound each searched parameter.
    BoundarySearchRules rules;
    std::vector<std::string> paramNames;
    bool computeGrids = true;
    // Also the number of interior bins of each boundary.
    int gridSteps = 10;
    bool crossRanges = false;
    std::unordered_map<std::string, UserParamBounds> userBounds;
    bool lowerBoundDetail = false;
    bool useUserBounds = false;
};

enum class VaridomePhase : int { Baseline = 1, BoundariesRunning = 2, BoundariesComplete = 3 };

using VaridomeBoundaryCallback = std::function<void(const std::string&, const BoundaryResults&)>;
using VaridomeGridCallback = std::function<void(GridResults)>;
using VaridomeGridProgressCallback = std::function<void(const GridResults&, bool)>;
using VaridomePhaseCallback = std::function<void(VaridomePhase)>;
using VaridomeBaselineCallback = std::function<void(double, double)>;

// Every callback runs on the calling thread; only the context's trace callback
// is also called from pool threads. When a task throws, every task started
// has finished before the exception leaves, and no grid of a failed boundary
// starts. Boundaries reach onBoundary as they finish; grids reach onGrid in
// their saved order, after the last boundary. The results do not depend on
// the pool or its size.
VaridomeResults computeVaridomeParallel(const kinetics::System& model, const FitConfig& config,
                                        const VaridomeConfig& settings, xcore::WorkerPool* pool,
                                        const VaridomeBoundaryCallback& onBoundary,
                                        const VaridomeGridCallback& onGrid,
                                        const VaridomeGridProgressCallback& onGridProgress, FitRunContext context,
                                        const VaridomePhaseCallback& onPhase,
                                        const VaridomeBaselineCallback& onBaseline);

}  // namespace fitting
