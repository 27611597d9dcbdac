#pragma once
// Settings lookups of the simulator: whether a species is held fixed or purged in a mixing
// step. The keys are the stored ones, plain concatenations:
//   fixedReagents:  "<mixstep>:<species>" -> bool
//   intValues:      "fixedReagentMix<mixstep><species>"       (any value fixes)
//                   "purgeReagentMix<mixstep><species>"       (any value purges)
//                   "purgeReagentMix<mixstep><species>Hold"   (nonzero: purge held fixed)
// where <mixstep> is the mixing step's position in decimal.

#include <cstddef>
#include <string>
#include <vector>

#include "kinetics/model/metadata.h"
#include "kinetics/model/system.h"

namespace kinetics {

bool isReagentFixed(const ExperimentMetadata& metadata, int mixstep, const std::string& species);

bool isPurged(const Experiment& experiment, const std::vector<std::string>& species, int mixstep,
              std::size_t speciesIndex);

}  // namespace kinetics
