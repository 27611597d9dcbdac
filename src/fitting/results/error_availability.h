#pragma once
// Rebuilding of the parameters' errorAvailable flags after a result is read back.

#include <vector>

#include "fitting/results/fit_results.h"

namespace fitting {

// Walks the fitted records with a counter j and marks record j available when
// covariance (j, j) is a finite number >= 0. Does nothing unless the covariance is
// present and holds covarianceSize^2 entries. Records flagged in `keep` (one flag per
// record) are counted but left alone.
void rebuildErrorAvailability(FitResults& results, const std::vector<bool>* keep);

}  // namespace fitting
