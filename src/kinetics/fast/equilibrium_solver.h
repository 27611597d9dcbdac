#pragma once
// Direct solver for the equilibrium endpoint of a mass-action mixing step:
// damped Newton on the conservation-reduced network, gated by deficiency,
// weak reversibility and a relaxation-time margin, with warm starts, a coarse
// integration before a second Newton attempt, and native integration as the
// last resort.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/fast/equilibrium_reduction.h"
#include "kinetics/fast/native_integrator.h"
#include "kinetics/fast/native_model.h"
#include "kinetics/fast/native_sensitivity.h"

namespace xcore::fast {

// How an endpoint was solved.
enum class EquilibriumPath : std::uint8_t { WarmNewton = 0, Newton = 1, CoarseNewton = 2, NativeIntegration = 3 };

// Why an earlier way was abandoned.
enum class EquilibriumIssue : std::uint8_t {
  None = 0,
  NotCertified = 1,
  NewtonNotConverged = 2,
  EndTimeTooShort = 3,
  RootDiffers = 4,
  NegativeRate = 5,
  IntegratedBefore = 6,
};

std::string_view toString(EquilibriumPath path);
std::string_view toString(EquilibriumIssue issue);

struct EquilibriumOutcome {
  EquilibriumPath path = EquilibriumPath::Newton;
  EquilibriumIssue issue = EquilibriumIssue::None;
  // Iterations of the Newton solve whose root reached the relaxation check; 0 if none did.
  int newtonIterations = 0;
  // Interval over the slowest relaxation time at that root; +inf without pivot
  // columns; 0 for a singular projection or when no root reached the check.
  double relaxationMargin = 0.0;
  // The native integration's result when path is NativeIntegration.
  NativeResult integration{};
};

struct EquilibriumHint {
  std::span<const double> root;  // a remembered root of speciesCount values, or empty
  bool integrated = false;       // an earlier call fell back to native integration
};

// Per-endpoint warm starts, kept for the life of the cache.
struct EquilibriumCache {
  struct Entry {
    int experiment = 0;
    int mixstep = 0;
    int step = 0;
    std::vector<double> root;  // empty after a native integration
    bool integrated = false;   // never cleared once set
  };

  std::vector<Entry> entries;

  // The span points into the cache until the next store.
  EquilibriumHint hint(int experiment, int mixstep, int step) const;
  void store(int experiment, int mixstep, int step, const EquilibriumOutcome& outcome, std::span<const double> root);
};

struct EquilibriumSolver {
  using Reduction = EquilibriumReduction;

  NativeModel model;
  std::vector<kinetics::Reaction> reactions;
  std::vector<int> fixedSpecies;  // build-time flags, 0 or 1 per species
  int speciesCount = 0;
  std::vector<Reduction> reductions;  // one per support pattern, in order of creation

  // Empty when the native model cannot be built from the same arguments.
  static std::optional<EquilibriumSolver> build(std::span<const kinetics::Reaction> reactions, int speciesCount,
                                                std::span<const int> fixed);

  // The cached reduction of the support pattern of these inputs, appended when
  // new. The reference stays valid until the next call that appends.
  const Reduction& reduction(std::span<const double> rates, std::span<const double> concentrations,
                             std::span<const int> fixed);

  NetworkFacts networkFacts(std::span<const double> rates, std::span<const double> concentrations,
                            std::span<const int> fixed);

  // Writes the equilibrium of all species into out (speciesCount values). The
  // trajectory is reset and holds the native integration when that path was taken.
  EquilibriumOutcome solve(std::span<const double> rates, std::span<const double> concentrations,
                           std::span<const int> fixed, double startTime, double endTime, NativeTolerance tolerance,
                           EquilibriumHint hint, std::span<double> out, NativeTrajectory& trajectory);

  // d equilibrium / d parameter by implicit differentiation of the reduced
  // steady state at a Newton root; out is N x P, species-major. False when the
  // derivatives cannot be given this way.
  bool sensitivities(std::span<const double> rates, std::span<const double> concentrations,
                     std::span<const int> fixed, std::span<const double> equilibrium,
                     const NativeSensitivity& sensitivity, std::span<double> out);
};

}  // namespace xcore::fast
