#pragma once
// Forward sensitivities of a native integration to rate constants: the
// sensitivities ride on the state's Rosenbrock step (same step sizes, same
// factorisation) and take no part in error control.

#include <span>
#include <vector>

#include "kinetics/fast/native_integrator.h"
#include "kinetics/fast/native_model.h"

namespace xcore::fast {

struct NativeSensitivity {
  // Per column: the reaction whose rate constant (not its log) the column
  // differentiates, or -1 for a column that changes only through the state.
  std::vector<int> columnReaction;
  // N x P, species-major (i * P + p): the sensitivities at t0, and the rows
  // to which held species return after every step.
  std::vector<double> initialSensitivities;
};

// reactionColumn[r]: the column that differentiates reaction r's rate
// constant, or -1. False for a column entry below -1 or not below
// reactionCount, or one reaction named by two columns.
bool reactionColumns(std::span<const int> columnReaction, int reactionCount, std::vector<int>& reactionColumn);

// As the plain overload, and also fills trajectory.sensitivities with one
// N x P block per column. BadInput (trajectory untouched) besides the plain
// overload's reasons: no columns, initial sensitivities of a size other than
// N x P, a column entry below -1 or not below the reaction count, or one
// reaction named by two columns.
NativeResult integrateMixstep(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                              NativeTolerance tolerance, std::span<const int> fixed,
                              const NativeSensitivity& sensitivity, NativeTrajectory& trajectory);

}  // namespace xcore::fast
