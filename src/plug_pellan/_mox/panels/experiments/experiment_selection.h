#pragma once
// The experiment list's limits and which experiment the experiments panel
// selects after a deletion.

#include "kinetics/model/system.h"
#include "project/document/project_limits.h"

namespace mox {

// The most experiments a project may hold; adding and copying stop there.
inline constexpr int kMaxExperiments = static_cast<int>(xcore::document::kMaxExperiments);

// On the model as it is after the deletion: the nearest master experiment at or
// below the old selection (clamped to the last experiment); -1 when there is none.
int experimentToSelectAfterDelete(const kinetics::System& model, int oldSelected);

}  // namespace mox
