#pragma once
// Settings lookups of the simulator: whether a species is held fixed or purged in a mixing
// step, and the factors by which voltage, temperature or solvent concentration scale the
// rate constants. The keys are the stored ones, plain concatenations:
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

// The conditions the rate factors depend on (mV, K and the solvent's concentration).
struct RateConditions {
    double voltage = 0.0;
    double temperature = 298.0;
    double solventConcentration = 0.0;
};

// The factor of every rate constant under those conditions against the model's reference
// ones: empty when its rates depend on neither voltage, temperature nor solvent
// concentration, else `count` factors where the one of reaction r sits at r (the place
// of its rate constant in a simulator's parameter vector). `coefficientValues`, when
// given, holds one value per entry of the model's parameter list and replaces the
// coefficients' own values.
std::vector<double> rateDependenceFactorsAt(const System& system, const RateConditions& conditions, int count,
                                            const double* coefficientValues = nullptr);

}  // namespace kinetics
