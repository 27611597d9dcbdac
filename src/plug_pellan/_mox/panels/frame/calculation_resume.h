#pragma once
// Pausing the calculation: the look of the pause button, and the experiments
// whose re-simulation was held back, replayed once on resume.

#include <set>
#include <string_view>
#include <vector>

namespace mox::panels {

struct CalculationToggleLook {
    std::string_view text;
    std::string_view buttonColor;
};

// "Resume" in green while suspended, else "Pause" in yellow.
CalculationToggleLook calculationToggleLook(bool suspended);

// The experiment indices to mark dirty on resume: -1 alone when everything
// was edited, else every queued index in ascending order.
std::vector<int> resumeReplayOrder(const std::set<int>& queued);

}  // namespace mox::panels
