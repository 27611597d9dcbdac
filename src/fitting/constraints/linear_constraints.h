#pragma once
// Thermodynamic cycles and user paths as linear equality constraints A x = b
// on the fitting array, where fitted rate constants sit as ln k.

#include <cstdint>
#include <vector>

#include "fitting/constraints/reaction_cycle.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/solvers/solver.h"

namespace kinetics {
class System;
}

namespace fitting {

// LinearConstraints (A row-major rows x cols, b, labels) is the record the
// solvers take; see fitting/solvers/solver.h.

struct CombineResult {
    // 0 combined; 1 the stacked rows are not linearly independent; 2 more rows than columns.
    std::int32_t status = 0;
    LinearConstraints constraints;
};

// One row per cycle: sum over its pairs of s (ln k+ - ln k-) = ln(product).
// Fixed rate constants move to the right-hand side, a ratio follower counts as
// its master plus ln of its ratio. Rows without fitted entries, rows dependent
// on those accepted before and rows whose right-hand side is not finite (a
// target of 0 or less) are left out, the last with a warning.
LinearConstraints buildConstraintSystem(const std::vector<ReactionCycle>& cycles, const FitParameterVector& params);

// Rows of the model's independent, oriented cycles; cols 0 when it has none.
LinearConstraints buildThermodynamicConstraints(const kinetics::System& model, const FitParameterVector& params);

CombineResult combineConstraintSystems(const LinearConstraints& first, const LinearConstraints& second);

}  // namespace fitting
