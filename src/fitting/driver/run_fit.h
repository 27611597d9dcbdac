#pragma once
// Entry point of one model fit: session, solver, abort checker (cancel flag and
// time limit), the solve, the stop reason and detail, and the post-fit products.
// The model passed in is only read.

#include <chrono>
#include <optional>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace fitting {

// With scalingStrategy 2 and series scaling factors, two passes ("AnchorBySSE").
FitResults runFit(const FitConfig& config, const kinetics::System& system,
                  const std::optional<kinetics::ParameterSnapshot>& initial, const FitRunContext& ctx);

// One pass; the time limit and the elapsed time count from `start`.
FitResults runSinglePassFit(const FitConfig& config, const kinetics::System& system,
                            const std::optional<kinetics::ParameterSnapshot>& initial,
                            std::chrono::steady_clock::time_point start, const FitRunContext& ctx);

// A Fast convergence that the KKT verdict does not confirm becomes SmallStep.
void labelFastStop(const FitConfig& config, FitResults& results);

}  // namespace fitting
