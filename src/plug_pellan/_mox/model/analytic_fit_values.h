#pragma once
// Values of the analytic fit panels that need no window: the project-option
// key of a remembered start value and the times of the guess curve.

#include <string>
#include <string_view>
#include <vector>

namespace mox {

// Points of the guess curve the plots draw for a parameter table.
inline constexpr int kAnalyticGuessPoints = 256;

// "afit<repo>_<function code>_<name>": repo 0 is the observable panel, 1 the raw-data panel.
std::string analyticStartValueKey(int repo, int functionCode, std::string_view name);

// kAnalyticGuessPoints times evenly from t0 to t1, the first exactly t0 and the last exactly t1.
std::vector<double> analyticGuessTimes(double t0, double t1);

}  // namespace mox
