/*
 * Turns a value's sign into fit limits a thousand times its size: -2.5 gives -2500 to 0.
 */
#include "plug_pellan/_mox/model/parameter_bounds.h"

namespace mox {

namespace {
constexpr double kUnbounded = 1e15;
constexpr double kSpan = 1000.0;
}  // namespace

std::pair<double, double> defaultParamBounds(double value, bool allowNegative)
{
    if (value > 0.0) return {0.0, kSpan * value};
    if (value < 0.0) return {kSpan * value, 0.0};
    // NaN also ends here, failing both comparisons.
    return {allowNegative ? -kUnbounded : 0.0, kUnbounded};
}

}  // namespace mox
