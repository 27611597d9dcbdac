#pragma once
// Trial fits: one fit of the model with some parameters held at given values
// and every other fitted parameter refitted; the unit of work of boundaries,
// grids and lower-bound detail. Everything a trial needs comes in as
// arguments, so trials run side by side on pool threads.

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/solvers/solver.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

class FitSession;

// Fit name and value of each held parameter; a repeated name keeps the later value.
using HeldParameters = std::vector<std::pair<std::string, double>>;

// The fit return value: -1 cancelled, 16 overflow or numerical failure, else the
// iteration count of the last solve (0 when nothing was left to fit).
inline constexpr int kTrialCancelled = -1;
inline constexpr int kTrialOverflow = 16;

// Status (a FitResults stop-reason code) and fit return value of a trial's last
// solve. Overflow is the "callback-overflow" mark only: a solve that happens to
// take 16 iterations is judged by its stop code.
struct TrialClassification {
    int status = 0;
    int fitReturnValue = 0;
};
TrialClassification classifyTrialSolve(const SolveReport& report, bool unsupported);

// warmStart null: start from the model's values. snapshotOut, fitReturnValue
// null: not reported. solver null: the trial makes its own. dataPoints < 0:
// the session counts. Only the context's cancel flag is used.
TrialFitResult runTrialFitImpl(const kinetics::System& system, const FitConfig& config, const HeldParameters& held,
                               const kinetics::ParameterSnapshot* warmStart, kinetics::ParameterSnapshot* snapshotOut,
                               int* fitReturnValue, int refinePasses, int dataPoints, const Solver* solver,
                               FitRunContext context);

TrialFitResult runTrialFit(const kinetics::System& system, const FitConfig& config, const std::string& name,
                           double value, FitRunContext context);
TrialFitResult runTrialFit(const kinetics::System& system, const FitConfig& config, const std::string& name1,
                           double value1, const std::string& name2, double value2, FitRunContext context);

// The model's parameter values by fit name: the model's list, then every
// experiment's; a repeated fit name keeps the value met last.
std::unordered_map<std::string, double> varidomeParameterValues(const kinetics::System& system);

// Measured points inside the fit windows of every fitted observable of every
// experiment, whatever domain a configuration names; an experiment fitted as a
// whole spectral matrix counts every absorbance of it, as its fit does.
int countFitDataPoints(const kinetics::System& system, const FitConfig& config);

// One trial as the boundary, grid and detail computations see it.
struct TrialRun {
    TrialFitResult result;
    kinetics::ParameterSnapshot snapshot;
    int fitReturnValue = 0;
};
// Runs a trial holding the given parameters, warm-started from the snapshot
// (null: cold start). Called from one thread at a time.
using TrialRunner = std::function<TrialRun(const HeldParameters&, const kinetics::ParameterSnapshot*)>;

// Trials over the model (which must outlive the runner) and a copy of the
// configuration, with one solver shared by every trial of the runner.
// `chi2Threshold` is the chi2 the computation holds each trial's against (its
// fits are exact only as far as that comparison needs; infinity: none).
TrialRunner makeTrialRunner(const kinetics::System& system, const FitConfig& config, double chi2Threshold,
                            int refinePasses, int dataPoints, FitRunContext context);

// A trial computed ahead, warm-started from the snapshot the replaying runner
// is given.
struct PrecomputedTrial {
    HeldParameters held;
    TrialRun run;
};
// Answers from `ready` a trial whose held values and warm start match one of
// them bit for bit, and asks `fallback` for any other: since a trial depends
// on nothing else, the results are those of `fallback` alone.
TrialRunner replayingTrialRunner(std::vector<PrecomputedTrial> ready, kinetics::ParameterSnapshot warmStart,
                                 TrialRunner fallback);

// Warm-start snapshot of the session's parameter vector; empty without one.
kinetics::ParameterSnapshot snapshotFromSessionParams(const FitSession& session);

}  // namespace fitting
