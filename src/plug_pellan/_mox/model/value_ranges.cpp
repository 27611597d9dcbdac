/*
 * Tests a titration's bounds and then its step count, returning the first objection found or an
 * empty string when there is none.
 */
#include "plug_pellan/_mox/model/value_ranges.h"

#include <climits>
#include <cmath>

namespace mox {

std::string titrationRefusal(double start, double end, double steps)
{
    if (end < start) return "end below start";
    if (end == start) return "end equals start";
    if (steps < 2.0) return "at least 2 steps";
    if (steps > INT_MAX) return "too many steps";
    if (steps != std::trunc(steps)) return "whole steps";
    return {};
}

}  // namespace mox
