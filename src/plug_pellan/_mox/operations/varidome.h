#pragma once
// Between the project document and a Varidome analysis: preparing the fit
// setup, building the run's configuration from the document and settings,
// seeding and merging results while a run progresses, simulating the model at
// boundary trials, and one whole synchronous run. No state, no locks.

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/results/boundary_traces.h"
#include "fitting/results/fit_results.h"
#include "fitting/varidome/varidome_results.h"
#include "fitting/varidome/varidome_run.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace xcore {
struct Settings;
namespace document {
class ProjectDocument;
}
}  // namespace xcore

namespace xcore::operations {

struct VaridomeRun {
    fitting::FitConfig fitConfig;
    fitting::VaridomeConfig varidomeConfig;
    int observableCount = 0;
};

// Arguments of the synchronous run.
struct VaridomeRequest {
    // Below 1: the default pool size.
    int threads = 0;
    bool computeGrids = true;
};

struct VaridomeOutcome {
    // 0 done, 1 no baseline fit, 2 nothing to fit, 3 the run reported an error,
    // 4 a threshold that admits no fit but the best.
    int code = 0;
    std::string message;
    fitting::VaridomeResults results;
};

using NamedBoundaries = std::vector<std::pair<std::string, fitting::BoundaryResults>>;

// A model fit of measured data; marks the model's fitted observables.
void prepareVaridomeDocument(xcore::document::ProjectDocument& document, const xcore::Settings& settings);

// The document's last fit came from an analytic fit: its parameters (a0, a1,
// b1, ...) are not the model's.
bool lastFitIsAnalytic(const xcore::document::ProjectDocument& document);
// The model fit a Varidome explores: the last fit unless that is an analytic
// one, then `earlierModelFit` (null: there is no model fit to explore).
const fitting::FitResults* varidomeModelFit(const xcore::document::ProjectDocument& document,
                                            const fitting::FitResults* earlierModelFit);

// The run over `modelFit`'s parameters and chi2; without a model fit, over the
// model's free parameters.
VaridomeRun buildVaridomeRun(const xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                             int threads, const fitting::FitResults* modelFit);
// The same over the document's own model fit.
VaridomeRun buildVaridomeRun(const xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                             int threads);
// The limits a run built from the document and settings gives its boundary
// searches, to tell the bounds that only reach them.
fitting::SearchLimits varidomeSearchLimits(const xcore::document::ProjectDocument& document,
                                           const xcore::Settings& settings);

// Parameter names set; the baseline from the reference chi2 when it is finite and positive.
fitting::VaridomeResults seedVaridomeResults(const fitting::VaridomeConfig& config);

// False (nothing changed) for a negative or non-finite minimum chi2.
bool applyVaridomeBaselineProgress(fitting::VaridomeResults& results, double minChi2, double threshold);
// Each boundary replaces any earlier one of its name.
void applyVaridomeBoundaryProgress(fitting::VaridomeResults& results, NamedBoundaries boundaries);
void applyVaridomeGridProgress(fitting::VaridomeResults& results, std::vector<fitting::GridResults> grids);
// Adds only the boundaries the results lack.
fitting::VaridomeResults mergeVaridomeProgress(fitting::VaridomeResults results, NamedBoundaries boundaries);
// What a running analysis shows: the earlier results, each boundary and grid
// replaced by the running one's as it comes in; the running results alone
// when the two vary other parameters.
fitting::VaridomeResults shownVaridomeResults(const fitting::VaridomeResults& earlier,
                                              const fitting::VaridomeResults& running);

// Every experiment simulated at each boundary's lowest and highest trial whose
// chi2 is within the multiple of that boundary's best. The model is not changed.
fitting::BoundaryTraceResult varidomeBoundaryTraces(const kinetics::System& model,
                                                    const fitting::VaridomeResults& results, double exportMultiple);

using BoundaryTrialCallback = std::function<void(const kinetics::System&, const kinetics::SimulationState&)>;
// Calls back once per trial-value set with a clone simulated at it.
void simulateAtBoundaryTrials(const kinetics::System& model, const fitting::BoundaryTraceResult& traces,
                              const BoundaryTrialCallback& callback);

// Model-level, then experiment-level parameters take the values of their fit names.
void applyTrialValues(kinetics::System& model, const std::unordered_map<std::string, double>& values);

// A whole analysis on the calling thread (pool tasks on the context's pool).
VaridomeOutcome varidome(xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                         const VaridomeRequest& request, const fitting::FitRunContext& context);

}  // namespace xcore::operations
