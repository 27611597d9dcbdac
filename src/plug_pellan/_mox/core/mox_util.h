#pragma once
// Small rules the panels share: which observable constants may go below zero, a
// duration written compactly for the elapsed time of a long run, and the name of a
// project never saved.

#include <string>
#include <string_view>

namespace mox {

// Observable constants that may go below zero: the data offsets and the SVD amplitudes,
// named "offset_..." and "svd_..." (matched at the start, case-sensitively).
bool allowNegativeObservableConstant(std::string_view name);

// "1h2m5s", "1m5s", "7s": hours and minutes only when they are not zero. The seconds are
// rounded after hours and minutes are split off, so 119.7 gives "1m60s".
std::string secondsToHMSString(double seconds);

}  // namespace mox

namespace mox::panels {

// The name of a project never saved: the title bar's and the fit report's.
inline constexpr std::string_view kUntitledProjectName = "Untitled";

}  // namespace mox::panels
