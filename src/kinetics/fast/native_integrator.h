#pragma once
// Native stiff integrator for a NativeModel: the six-stage Rosenbrock method
// of order 4 (embedded order 3) with predictive step-size control and an
// optional midpoint test of the recorded Hermite interpolant. One column is
// recorded for the start and for every accepted step. Instances are compiled
// for 1 to 16 species; 17 to 32 species run the run-time-size instance.

#include <cstdint>
#include <span>
#include <vector>

#include "kinetics/fast/native_model.h"

namespace xcore::fast {

struct NativeTolerance {
  // Absolute tolerance per unit of concentration scale.
  double atol = 1e-6;
  double rtol = 1e-6;
  // Per-species scales floored at scaleFloor times the largest start value,
  // and absolute tolerances that follow growing concentrations.
  bool perSpeciesScale = false;
  double scaleFloor = 1e-4;
  // Bounds the first step from the start state and tests every step's midpoint.
  bool strictStepControl = false;
  // Limit on accepted plus rejected steps of one call; <= 0: none.
  std::int32_t maxSteps = 0;
};

enum class NativeStatus : std::uint8_t { Done = 0, StepUnderflow = 1, StepLimit = 2, BadInput = 3 };

struct NativeResult {
  NativeStatus status = NativeStatus::Done;
  std::int32_t accepted = 0;
  std::int32_t rejected = 0;
};

// Caller-owned output; column k of concentrations and derivatives is at
// k * species, sensitivity block k at k * species * parameters.
struct NativeTrajectory {
  std::int32_t species = 0;
  std::int32_t parameters = 0;
  std::vector<double> times;
  std::vector<double> concentrations;
  std::vector<double> derivatives;
  std::vector<double> sensitivities;

  std::size_t columnCount() const { return times.size(); }

  // Drops every column (keeping the capacity) and sets the shape.
  void reset(std::int32_t speciesCount, std::int32_t parameterCount) {
    species = speciesCount;
    parameters = parameterCount;
    times.clear();
    concentrations.clear();
    derivatives.clear();
    sensitivities.clear();
  }
};

// Integrates model from y0 over [t0, t1]. fixed: per-species hold flags,
// ignored when shorter than the species count. A trajectory with the same
// species count and no sensitivity columns is appended to; otherwise it is
// emptied first. BadInput (trajectory untouched) for a species count outside
// 1..32, too few initial values, or a time window that is not finite or runs
// backwards.
NativeResult integrateMixstep(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                              NativeTolerance tolerance, std::span<const int> fixed, NativeTrajectory& trajectory);

// The same, always through the run-time-size instance.
NativeResult integrateMixstepGeneric(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                                     NativeTolerance tolerance, std::span<const int> fixed,
                                     NativeTrajectory& trajectory);

}  // namespace xcore::fast
