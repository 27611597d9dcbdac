#pragma once
// Structural analysis of a mass-action network for the equilibrium solver:
// which species and reactions take part for a given support, the conservation
// laws among the free species (exact integer elimination), a basis of the
// stoichiometric subspace, the deficiency and weak reversibility.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kinetics/model/system.h"

namespace xcore::fast {

// One reduction per support pattern (fixed, present and active flags).
struct EquilibriumReduction {
  // Bytes 0..n-1 fixed flags, n..2n-1 present flags, 2n..2n+R-1 active flags.
  std::vector<std::uint8_t> pattern;
  // Present and not fixed species, ascending; the index here is the free position.
  std::vector<int> freeSpecies;
  // Free positions of the pivot columns of the row reduction, ascending.
  std::vector<int> pivotColumns;
  // The other free positions, ascending: one conservation law each.
  std::vector<int> lawColumns;
  // (f - r) x f, row-major: row k is the law of lawColumns[k].
  std::vector<double> conservationLaws;
  // r x f, column-major (element (i, j) at i + r * j): reduced reaction rows
  // divided by their pivot entries.
  std::vector<double> stoichiometricBasis;
  // Complexes minus linkage classes minus rank.
  int deficiency = 0;
  bool weaklyReversible = true;
  // False when the integer elimination left the 64-bit range. Then the
  // elimination results (pivotColumns, lawColumns, conservationLaws,
  // stoichiometricBasis) are empty, the rank counts as 0 in `deficiency`
  // (which makes it at least 1) and the network must not be certified.
  bool exact = true;
};

struct NetworkFacts {
  int freeSpeciesCount = 0;
  int rank = 0;
  int deficiency = 0;
  bool weaklyReversible = true;
};

// Deficiency zero, weakly reversible, and exactly reduced.
inline bool isCertified(const EquilibriumReduction& r) {
  return r.exact && r.deficiency == 0 && r.weaklyReversible;
}

namespace detail {

inline constexpr int kMaxEquilibriumSpecies = 32;

// Fixed and present flags of every species for one endpoint.
struct SpeciesSupport {
  int speciesCount = 0;
  std::array<std::uint8_t, kMaxEquilibriumSpecies> fixed{};
  std::array<std::uint8_t, kMaxEquilibriumSpecies> present{};
};

// solverFixed holds the build-time flags (one per species); fixed are the
// step's flags of any length. Present: positive concentration, or produced by
// an active reaction (propagated until nothing changes). Allocates nothing.
SpeciesSupport speciesSupport(std::span<const kinetics::Reaction> reactions, int speciesCount,
                              std::span<const int> solverFixed, std::span<const double> rates,
                              std::span<const double> concentrations, std::span<const int> fixed);

// Positive rate constant and every reactant present.
bool reactionActive(const kinetics::Reaction& reaction, double rate, const SpeciesSupport& support);

// True when `pattern` is the pattern of this support; allocates nothing.
bool matchesPattern(std::span<const std::uint8_t> pattern, const SpeciesSupport& support,
                    std::span<const kinetics::Reaction> reactions, std::span<const double> rates);

// Builds the full reduction of one support.
EquilibriumReduction buildReduction(const SpeciesSupport& support,
                                    std::span<const kinetics::Reaction> reactions,
                                    std::span<const double> rates);

// Fraction-free Gauss-Jordan elimination of rowCount x columnCount integer rows
// (row-major) with gcd reduction of every changed row. Appends the pivot
// columns. Returns false, leaving the rows unspecified, when an intermediate
// value leaves the signed 64-bit range.
bool eliminateIntegerRows(std::span<std::int64_t> rows, int rowCount, int columnCount,
                          std::vector<int>& pivotColumns);

}  // namespace detail
}  // namespace xcore::fast
