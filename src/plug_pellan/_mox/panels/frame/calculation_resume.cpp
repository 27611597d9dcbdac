#include "plug_pellan/_mox/panels/frame/calculation_resume.h"

namespace mox::panels {

CalculationToggleLook calculationToggleLook(bool suspended)
{
    if (suspended) return {"Resume", "buttonGreen"};
    return {"Pause", "buttonYellow"};
}

std::vector<int> resumeReplayOrder(const std::set<int>& queued)
{
    // Re-simulating everything covers every single experiment queued with it.
    if (queued.count(-1) != 0) return {-1};
    return {queued.begin(), queued.end()};
}

}  // namespace mox::panels
