#pragma once
// Linear independence of thermodynamic cycles. Two distinct tests: the cycle
// selection and the constraint rows use Eigen's default rank threshold over
// forward-minus-reverse rows; the editor's redundancy marks count singular
// values above 1e-10 of the largest over forward columns only.

#include <vector>

#include <Eigen/Dense>

#include "fitting/constraints/reaction_cycle.h"

namespace fitting {

// Rank by Jacobi SVD with Eigen's default threshold equals the row count; a
// matrix without rows is of full row rank, one with a non-finite entry is not.
bool isFullRowRank(const Eigen::MatrixXd& matrix);

// The cycles, shortest first, each kept when its row (+s on the forward and -s
// on the reverse rate constant of each pair, n columns) is independent of the
// rows kept before it.
std::vector<ReactionCycle> selectIndependentCycles(const std::vector<ReactionCycle>& cycles, int n);

// Whether the cycle raises the rank of the set (forward columns only, signs of
// repeated pairs summed). True when n < 1.
bool isCycleIndependentOfSet(const ReactionCycle& cycle, const std::vector<ReactionCycle>& set, int n);

}  // namespace fitting
