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
    return {allowNegative ? -kUnbounded : 0.0, kUnbounded};
}

bool allowNegativeObservableConstant(std::string_view name)
{
    return name.starts_with("offset_") || name.starts_with("svd_");
}

}  // namespace mox
