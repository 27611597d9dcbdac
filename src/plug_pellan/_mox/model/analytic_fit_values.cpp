/*
 * Builds the key and time grid used for guess curves and decides which fitted curve a plot may
 * read. Both curve getters first ask hasAnalyticFitResults, then look for the id among those the
 * fit covered, and only then search the fitTraces map they share. The pointers they return lead
 * into the results.
 */
#include "plug_pellan/_mox/model/analytic_fit_values.h"

#include <algorithm>

#include <fmt/format.h>

namespace mox {

std::string analyticStartValueKey(int repo, int functionCode, std::string_view name)
{
    // Repo 1, function code 3 and name "b1" give "afit1_3_b1".
    return fmt::format("afit{}_{}_{}", repo, functionCode, name);
}

std::vector<double> analyticGuessTimes(double t0, double t1)
{
    std::vector<double> x(kAnalyticGuessPoints);
    // There is one interval fewer than points: 256 points from 0 to 51 lie 51 / 255 = 0.2 apart.
    const int last = kAnalyticGuessPoints - 1;
    // t0 + k * (t1 - t0) / last may miss t1 by rounding; the end is set.
    for (int k = 0; k < last; ++k) x[static_cast<std::size_t>(k)] = t0 + k * (t1 - t0) / last;
    x[static_cast<std::size_t>(last)] = t1;
    return x;
}

bool hasAnalyticFitResults(const fitting::FitConfig& config, const fitting::FitRunState& run, bool running,
                           const fitting::FitResults&)
{
    return !running && run.started && fitting::isAnalyticFitType(config.function);
}

const kinetics::Trace* getAnalyticFitTrace(const fitting::FitConfig& config, const fitting::FitRunState& run,
                                           bool running, const fitting::FitResults& results, int index)
{
    if (!hasAnalyticFitResults(config, run, running, results)) return nullptr;
    // An empty id list, as a repository fit leaves it, ends here, so a curve keyed by an equal
    // trace id is not returned as an experiment's.
    if (std::find(results.experimentIds.begin(), results.experimentIds.end(), index) == results.experimentIds.end())
        return nullptr;
    const auto it = results.fitTraces.find(index);
    return it != results.fitTraces.end() ? &it->second : nullptr;
}

const kinetics::Trace* getAnalyticRepositoryFitTrace(const fitting::FitConfig& config,
                                                     const fitting::FitRunState& run, bool running,
                                                     const fitting::FitResults& results, int traceId)
{
    // A fit of experiment data keys its curves by experiment id, which a trace id may equal.
    if (!hasAnalyticFitResults(config, run, running, results) || !results.experimentIds.empty()) return nullptr;
    if (std::find(results.batchIds.begin(), results.batchIds.end(), traceId) == results.batchIds.end())
        return nullptr;
    const auto it = results.fitTraces.find(traceId);
    return it != results.fitTraces.end() ? &it->second : nullptr;
}

}  // namespace mox
