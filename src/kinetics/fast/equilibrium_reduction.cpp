/*
 * Turns rates, concentrations and fixed flags into the structural reduction the equilibrium solver
 * works with, and keeps each result for reuse. speciesSupport first settles which species are
 * present, and matchesPattern compares that with the stored reductions. On a miss, buildReduction
 * writes the active reactions as integer rows and as edges between complexes, eliminates the rows
 * exactly and reads laws, basis and deficiency from them. Callers must pass a rate for each
 * reaction and a concentration for each species, with at most kMaxEquilibriumSpecies species,
 * because the helpers index without checking.
 */
#include "kinetics/fast/equilibrium_reduction.h"

#include "kinetics/fast/equilibrium_solver.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

namespace xcore::fast::detail {

namespace {

using Complex = std::pair<int, int>;

// An empty slot (-1) counts as present, so a reaction without reactants is active as soon as its
// rate is positive.
bool speciesPresent(int species, const SpeciesSupport& support) {
  return species == -1 || support.present[species] != 0;
}

// Free position of each species, -1 when it is not free.
std::array<int, kMaxEquilibriumSpecies> freePositions(const SpeciesSupport& support,
                                                       std::vector<int>& freeSpecies) {
  std::array<int, kMaxEquilibriumSpecies> position{};
  position.fill(-1);
  for (int i = 0; i < support.speciesCount; ++i) {
    if (support.present[i] != 0 && support.fixed[i] == 0) {
      position[i] = static_cast<int>(freeSpecies.size());
      freeSpecies.push_back(i);
    }
  }
  return position;
}

// Sorting the pair makes A + B and B + A one complex. A species that is not free maps to -1 just
// like an empty slot, so with F fixed, A + F and A alone are the same complex.
Complex complexOf(int species0, int species1, const std::array<int, kMaxEquilibriumSpecies>& position) {
  const int a = species0 < 0 ? -1 : position[species0];
  const int b = species1 < 0 ? -1 : position[species1];
  return a < b ? Complex{a, b} : Complex{b, a};
}

// Numbers complexes by first appearance, so the indices are dense and can address the arrays of
// the graph routines.
int complexIndex(std::vector<Complex>& complexes, Complex c) {
  for (std::size_t i = 0; i < complexes.size(); ++i) {
    if (complexes[i] == c) return static_cast<int>(i);
  }
  complexes.push_back(c);
  return static_cast<int>(complexes.size()) - 1;
}

int findRoot(std::vector<int>& parent, int x) {
  while (parent[x] != x) {
    // Path halving: each visited node is hooked to its grandparent, which keeps later searches
    // short without changing the root.
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Union-find that ignores edge direction; each remaining root is one class. Edges 0-1, 1-0 and 2-3
// over four complexes leave the roots 1 and 3, hence 2 classes.
int linkageClassCount(int complexCount, const std::vector<Complex>& edges) {
  std::vector<int> parent(complexCount);
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& [a, b] : edges) {
    const int ra = findRoot(parent, a);
    // If both ends already share a root, this assigns the root to itself and no cycle arises.
    parent[ra] = findRoot(parent, b);
  }
  int classes = 0;
  for (int i = 0; i < complexCount; ++i) {
    if (parent[i] == i) ++classes;
  }
  return classes;
}

// Every edge a -> b has a directed path back from b to a.
bool isWeaklyReversible(int complexCount, const std::vector<Complex>& edges) {
  std::vector<int> stack;
  std::vector<std::uint8_t> visited(complexCount);
  for (const auto& [from, to] : edges) {
    std::fill(visited.begin(), visited.end(), 0);
    // A fresh depth-first search for each edge, from its head back to its tail. A network without
    // edges passes.
    stack.assign(1, to);
    visited[to] = 1;
    bool found = false;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      if (c == from) {
        found = true;
        break;
      }
      for (const auto& [u, v] : edges) {
        if (u == c && visited[v] == 0) {
          visited[v] = 1;
          stack.push_back(v);
        }
      }
    }
    if (!found) return false;
  }
  return true;
}

// Divides the row by the gcd of its magnitudes when that exceeds 1.
void reduceByGcd(std::int64_t* row, int columnCount) {
  // Zero is the neutral start, as gcd(0, v) is v. An all-zero row leaves g at 0 and so skips the
  // division.
  std::uint64_t g = 0;
  for (int c = 0; c < columnCount; ++c) {
    const std::int64_t v = row[c];
    // The negation cannot overflow, because eliminateIntegerRows rejects the minimum int64 value
    // before it is stored in a row.
    g = std::gcd(g, static_cast<std::uint64_t>(v < 0 ? -v : v));
  }
  if (g > 1) {
    const auto d = static_cast<std::int64_t>(g);
    for (int c = 0; c < columnCount; ++c) row[c] /= d;
  }
}

}  // namespace

SpeciesSupport speciesSupport(std::span<const kinetics::Reaction> reactions, int speciesCount,
                              std::span<const int> solverFixed, std::span<const double> rates,
                              std::span<const double> concentrations, std::span<const int> fixed) {
  SpeciesSupport s;
  s.speciesCount = speciesCount;
  for (int i = 0; i < speciesCount; ++i) {
    // Either flag fixes the species; a span shorter than speciesCount leaves the rest unfixed.
    const bool own = static_cast<std::size_t>(i) < solverFixed.size() && solverFixed[i] != 0;
    const bool step = static_cast<std::size_t>(i) < fixed.size() && fixed[i] != 0;
    s.fixed[i] = (own || step) ? 1 : 0;
    s.present[i] = concentrations[i] > 0.0 ? 1 : 0;
  }
  // Repeats because reactions may be listed in any order. With B -> C before A -> B and only A
  // present, the first pass adds B, the second C, and the third changes nothing. Flags only go
  // from 0 to 1, so the loop ends.
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t r = 0; r < reactions.size(); ++r) {
      const kinetics::Reaction& re = reactions[r];
      if (!reactionActive(re, rates[r], s)) continue;
      for (const int product : {re.product0, re.product1}) {
        // A fixed species at zero concentration stays absent even when it is produced, so
        // reactions consuming it stay inactive.
        if (product >= 0 && s.fixed[product] == 0 && s.present[product] == 0) {
          s.present[product] = 1;
          changed = true;
        }
      }
    }
  }
  return s;
}

bool reactionActive(const kinetics::Reaction& reaction, double rate, const SpeciesSupport& support) {
  return rate > 0.0 && speciesPresent(reaction.reactant0, support) &&
         speciesPresent(reaction.reactant1, support);
}

// Must follow the byte layout that buildReduction writes, or reductions would be reused for the
// wrong support.
bool matchesPattern(std::span<const std::uint8_t> pattern, const SpeciesSupport& support,
                    std::span<const kinetics::Reaction> reactions, std::span<const double> rates) {
  const std::size_t n = static_cast<std::size_t>(support.speciesCount);
  if (pattern.size() != 2 * n + reactions.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (pattern[i] != support.fixed[i] || pattern[n + i] != support.present[i]) return false;
  }
  for (std::size_t r = 0; r < reactions.size(); ++r) {
    const std::uint8_t active = reactionActive(reactions[r], rates[r], support) ? 1 : 0;
    if (pattern[2 * n + r] != active) return false;
  }
  return true;
}

bool eliminateIntegerRows(std::span<std::int64_t> rows, int rowCount, int columnCount,
                          std::vector<int>& pivotColumns) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const auto row = [&](int k) { return rows.data() + static_cast<std::ptrdiff_t>(k) * columnCount; };
  for (std::int64_t v : rows.first(static_cast<std::size_t>(rowCount) * columnCount)) {
    if (v == kMin) return false;  // its magnitude has no int64 form
  }
  int i = 0;
  for (int j = 0; j < columnCount && i < rowCount; ++j) {
    int found = -1;
    // Any nonzero entry serves as pivot, since exact arithmetic has no rounding error to limit.
    for (int t = i; t < rowCount; ++t) {
      if (row(t)[j] != 0) {
        found = t;
        break;
      }
    }
    // A column without a pivot does not advance i; buildReduction later makes it a law column.
    if (found < 0) continue;
    if (found != i) std::swap_ranges(row(found), row(found) + columnCount, row(i));
    const std::int64_t* pivotRow = row(i);
    const std::int64_t p = pivotRow[j];
    // Rows above the pivot are cleared too, so each pivot column ends with a single nonzero entry,
    // which the law and basis formulas rely on.
    for (int k = 0; k < rowCount; ++k) {
      std::int64_t* rk = row(k);
      // Copied by value, because the loop below overwrites rk[j].
      const std::int64_t w = rk[j];
      if (k == i || w == 0) continue;
      for (int c = 0; c < columnCount; ++c) {
        std::int64_t a = 0;
        std::int64_t b = 0;
        std::int64_t d = 0;
        // Computes p * rk - w * pivotRow. With pivot row (2, 1) and row (3, 4) this gives (0, 5),
        // which the gcd step reduces to (0, 1). Pivots may be negative and keep their sign.
        if (__builtin_mul_overflow(p, rk[c], &a) || __builtin_mul_overflow(w, pivotRow[c], &b) ||
            __builtin_sub_overflow(a, b, &d) || d == kMin) {
          return false;
        }
        rk[c] = d;
      }
      reduceByGcd(rk, columnCount);
    }
    pivotColumns.push_back(j);
    ++i;
  }
  return true;
}

EquilibriumReduction buildReduction(const SpeciesSupport& support,
                                    std::span<const kinetics::Reaction> reactions,
                                    std::span<const double> rates) {
  const int n = support.speciesCount;
  const std::size_t reactionCount = reactions.size();
  EquilibriumReduction red;
  red.pattern.resize(2 * static_cast<std::size_t>(n) + reactionCount);
  for (int i = 0; i < n; ++i) {
    red.pattern[i] = support.fixed[i];
    red.pattern[n + i] = support.present[i];
  }
  for (std::size_t r = 0; r < reactionCount; ++r)
    red.pattern[2 * n + r] = reactionActive(reactions[r], rates[r], support) ? 1 : 0;
  const auto active = std::span<const std::uint8_t>(red.pattern).subspan(2 * static_cast<std::size_t>(n));

  const auto position = freePositions(support, red.freeSpecies);
  const int f = static_cast<int>(red.freeSpecies.size());
  // The defaults stand here: deficiency 0, weakly reversible, exact. The pattern is already
  // filled, so the cache can still find this entry.
  if (f == 0) return red;

  std::vector<std::int64_t> rows;
  std::vector<Complex> complexes;
  std::vector<Complex> edges;
  std::vector<std::int64_t> change(f);
  for (std::size_t r = 0; r < reactionCount; ++r) {
    if (active[r] == 0) continue;
    const kinetics::Reaction& re = reactions[r];
    // Net change per free species, so 2A -> B becomes -2 for A and +1 for B.
    std::fill(change.begin(), change.end(), 0);
    for (const int s : {re.reactant0, re.reactant1}) {
      if (s >= 0 && position[s] >= 0) --change[position[s]];
    }
    for (const int s : {re.product0, re.product1}) {
      if (s >= 0 && position[s] >= 0) ++change[position[s]];
    }
    bool zero = true;
    for (std::int64_t v : change) zero = zero && v == 0;
    // A reaction that leaves all free species unchanged, such as one between fixed species only,
    // adds neither row nor complex. Every edge therefore joins two different complexes.
    if (zero) continue;
    rows.insert(rows.end(), change.begin(), change.end());
    const int from = complexIndex(complexes, complexOf(re.reactant0, re.reactant1, position));
    const int to = complexIndex(complexes, complexOf(re.product0, re.product1, position));
    edges.emplace_back(from, to);
  }
  const int rowCount = static_cast<int>(rows.size()) / f;
  const int complexCount = static_cast<int>(complexes.size());
  const int classes = linkageClassCount(complexCount, edges);
  red.weaklyReversible = isWeaklyReversible(complexCount, edges);

  std::vector<int> pivots;
  // The pivots go to a local list, so those found before an overflow never reach the result.
  if (!eliminateIntegerRows(rows, rowCount, f, pivots)) {
    red.exact = false;
    red.deficiency = complexCount - classes;
    return red;
  }
  red.pivotColumns = std::move(pivots);
  const int rank = static_cast<int>(red.pivotColumns.size());
  // A single merge pass suffices because the pivot columns were appended in ascending order.
  for (int j = 0, next = 0; j < f; ++j) {
    if (next < rank && red.pivotColumns[next] == j) {
      ++next;
    } else {
      red.lawColumns.push_back(j);
    }
  }

  const auto at = [&](int k, int c) { return rows[static_cast<std::size_t>(k) * f + c]; };
  const int laws = static_cast<int>(red.lawColumns.size());
  red.conservationLaws.assign(static_cast<std::size_t>(laws) * f, 0.0);
  // Sets one law column to 1 and solves each pivot row for its pivot entry, making the law
  // orthogonal to every row. For A + B -> C the row is (-1, -1, 1) with pivot column 0: the laws
  // are (-1, 1, 0), B minus A, and (1, 0, 1), A plus C.
  for (int k = 0; k < laws; ++k) {
    const int m = red.lawColumns[k];
    double* law = red.conservationLaws.data() + static_cast<std::size_t>(k) * f;
    law[m] = 1.0;
    for (int j = 0; j < rank; ++j) {
      const int q = red.pivotColumns[j];
      law[q] = static_cast<double>(-at(j, m)) / static_cast<double>(at(j, q));
    }
  }
  red.stoichiometricBasis.assign(static_cast<std::size_t>(rank) * f, 0.0);
  // Only the first rank rows are nonzero after elimination. Dividing by the pivot makes the pivot
  // columns an identity: (-1, -1, 1) becomes (1, 1, -1).
  for (int i = 0; i < rank; ++i) {
    const double pivot = static_cast<double>(at(i, red.pivotColumns[i]));
    for (int j = 0; j < f; ++j) {
      red.stoichiometricBasis[i + static_cast<std::size_t>(rank) * j] = static_cast<double>(at(i, j)) / pivot;
    }
  }
  // A + B <-> C has 2 complexes, 1 class and rank 1, giving 0.
  red.deficiency = complexCount - classes - rank;
  return red;
}

}  // namespace xcore::fast::detail

namespace xcore::fast {

std::optional<EquilibriumSolver> EquilibriumSolver::build(std::span<const kinetics::Reaction> reactions,
                                                          int speciesCount, std::span<const int> fixed) {
  std::optional<NativeModel> model = NativeModel::build(reactions, speciesCount, fixed);
  if (!model) return std::nullopt;
  EquilibriumSolver solver;
  // Brings the flags to exactly one 0 or 1 per species, whatever length or nonzero values the
  // caller passed.
  solver.fixedSpecies.assign(speciesCount, 0);
  for (int i = 0; i < speciesCount && static_cast<std::size_t>(i) < fixed.size(); ++i) {
    solver.fixedSpecies[i] = fixed[i] != 0 ? 1 : 0;
  }
  solver.model = std::move(*model);
  // The solver keeps its own copy, since reduction reads the reactions on each later call.
  solver.reactions.assign(reactions.begin(), reactions.end());
  solver.speciesCount = solver.model.speciesCount;
  return solver;
}

// The key holds flags, not values: changing a rate from 2 to 5 reuses the entry, while setting it
// to 0 selects another. The returned reference points into reductions, which a later call may
// extend.
const EquilibriumSolver::Reduction& EquilibriumSolver::reduction(std::span<const double> rates,
                                                                 std::span<const double> concentrations,
                                                                 std::span<const int> fixed) {
  const detail::SpeciesSupport support =
      detail::speciesSupport(reactions, speciesCount, fixedSpecies, rates, concentrations, fixed);
  for (const Reduction& cached : reductions) {
    if (detail::matchesPattern(cached.pattern, support, reactions, rates)) return cached;
  }
  reductions.push_back(detail::buildReduction(support, reactions, rates));
  return reductions.back();
}

// May build and store a reduction as a side effect. One that is not exact shows up as rank 0 with
// a deficiency of at least 1.
NetworkFacts EquilibriumSolver::networkFacts(std::span<const double> rates, std::span<const double> concentrations,
                                             std::span<const int> fixed) {
  const Reduction& r = reduction(rates, concentrations, fixed);
  return NetworkFacts{static_cast<int>(r.freeSpecies.size()), static_cast<int>(r.pivotColumns.size()),
                      r.deficiency, r.weaklyReversible};
}

}  // namespace xcore::fast
