/*
 * Tells by its prefix whether an observable constant may be negative, and writes a duration as
 * hours, minutes and seconds.
 */
#include "plug_pellan/_mox/core/mox_util.h"

#include <fmt/format.h>

namespace mox {

bool allowNegativeObservableConstant(std::string_view name)
{
    return name.starts_with("offset_") || name.starts_with("svd_");
}

std::string secondsToHMSString(double seconds)
{
    const long long hours = static_cast<long long>(seconds / 3600.0);
    seconds -= 3600.0 * static_cast<double>(hours);
    const long long minutes = static_cast<long long>(seconds / 60.0);
    seconds -= 60.0 * static_cast<double>(minutes);
    // Half away from zero; the largest double below one half keeps 0.49999999999999994 from rounding up.
    const long long rest = static_cast<long long>(seconds + (seconds < 0.0 ? -0.49999999999999994 : 0.49999999999999994));
    std::string out;
    if (hours > 0) out += fmt::format("{}h", hours);
    // Minutes are written even at zero once hours are, so 3605 seconds gives "1h0m5s", while 65
    // gives "1m5s" and 7 just "7s".
    if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
    out += fmt::format("{}s", rest);
    return out;
}

}  // namespace mox
