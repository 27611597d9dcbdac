#pragma once
// Values of the analytic fit panels that need no window: the project-option
// key of a remembered start value, the times of the guess curve, and the read
// accessors of the plots.

#include <string>
#include <string_view>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "kinetics/data/trace.h"

namespace mox {

// Points of the guess curve the plots draw for a parameter table.
inline constexpr int kAnalyticGuessPoints = 256;

// "afit<repo>_<function code>_<name>": repo 0 is the observable panel, 1 the raw-data panel.
std::string analyticStartValueKey(int repo, int functionCode, std::string_view name);

// kAnalyticGuessPoints times evenly from t0 to t1, the first exactly t0 and the last exactly t1.
std::vector<double> analyticGuessTimes(double t0, double t1);

// Analytic results may be shown: no fit runs, a fit was started and the
// configured function is analytic (1 to 17).
bool hasAnalyticFitResults(const fitting::FitConfig& config, const fitting::FitRunState& run, bool running,
                           const fitting::FitResults& results);

// The fitted curve of the data set, keyed as the results key it; null when no
// analytic results may be shown or the data set was not fitted.
const kinetics::Trace* getAnalyticFitTrace(const fitting::FitConfig& config, const fitting::FitRunState& run,
                                           bool running, const fitting::FitResults& results, int index);

// The fitted curve of a repository trace: the last analytic fit was one of
// repository data (its data sets name no experiment) and fitted that trace.
const kinetics::Trace* getAnalyticRepositoryFitTrace(const fitting::FitConfig& config,
                                                     const fitting::FitRunState& run, bool running,
                                                     const fitting::FitResults& results, int traceId);

}  // namespace mox
