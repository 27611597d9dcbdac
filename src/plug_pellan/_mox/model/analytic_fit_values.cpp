#include "plug_pellan/_mox/model/analytic_fit_values.h"

#include <fmt/format.h>

namespace mox {

std::string analyticStartValueKey(int repo, int functionCode, std::string_view name)
{
    return fmt::format("afit{}_{}_{}", repo, functionCode, name);
}

std::vector<double> analyticGuessTimes(double t0, double t1)
{
    std::vector<double> x(kAnalyticGuessPoints);
    const int last = kAnalyticGuessPoints - 1;
    // t0 + k * (t1 - t0) / last may miss t1 by rounding; the end is set.
    for (int k = 0; k < last; ++k) x[static_cast<std::size_t>(k)] = t0 + k * (t1 - t0) / last;
    x[static_cast<std::size_t>(last)] = t1;
    return x;
}

}  // namespace mox
