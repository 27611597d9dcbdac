#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"

#include <algorithm>
#include <cstddef>

namespace mox {

int experimentToSelectAfterDelete(const kinetics::System& model, int oldSelected)
{
    const int count = static_cast<int>(model.experiments.size());
    // Members have no tab of their own: only a master can be shown selected.
    for (int i = std::min(oldSelected, count - 1); i >= 0; --i)
        if (model.experiments[static_cast<std::size_t>(i)].masterId == -1) return i;
    return -1;
}

}  // namespace mox
