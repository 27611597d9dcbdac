#include "kinetics/fast/equilibrium_reduction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "kinetics/fast/equilibrium_networks.h"

namespace {

using kinetics::Reaction;
using xcore::fast::EquilibriumReduction;
namespace detail = xcore::fast::detail;

using equilibrium_test::addPair;
using equilibrium_test::rx;

EquilibriumReduction reduce(const std::vector<Reaction>& net, int n, std::vector<double> rates = {},
                            std::vector<double> conc = {}, std::vector<int> fixed = {},
                            std::vector<int> solverFixed = {}) {
  if (rates.empty()) rates.assign(net.size(), 1.0);
  if (conc.empty()) conc.assign(n, 1.0);
  const auto support = detail::speciesSupport(net, n, solverFixed, rates, conc, fixed);
  EXPECT_TRUE(detail::matchesPattern(detail::buildReduction(support, net, rates).pattern, support, net, rates));
  return detail::buildReduction(support, net, rates);
}

struct Expected {
  const char* name;
  std::vector<Reaction> net;
  int species;
  std::vector<int> pivots;
  std::vector<int> lawColumns;
  std::vector<double> laws;
  std::vector<double> basis;  // column-major as stored
  int deficiency;
  bool weaklyReversible;
};

std::vector<Expected> textbookNetworks() {
  std::vector<Expected> cases;
  {
    std::vector<Reaction> net;
    addPair(net, 0, -1, 1, -1);
    cases.push_back({"A=B", net, 2, {0}, {1}, {1, 1}, {1, -1}, 0, true});
  }
  {
    std::vector<Reaction> net;
    addPair(net, 0, 0, 1, -1);
    cases.push_back({"2A=D", net, 2, {0}, {1}, {0.5, 1}, {1, -0.5}, 0, true});
  }
  {
    std::vector<Reaction> net;
    addPair(net, 0, -1, 1, -1);
    addPair(net, 0, 0, 1, 1);
    cases.push_back({"A=B,2A=2B", net, 2, {0}, {1}, {1, 1}, {1, -1}, 1, true});
  }
  {
    // Conserved: B - A and A + C.
    std::vector<Reaction> net;
    addPair(net, 0, 1, 2, -1);
    cases.push_back({"A+B=C", net, 3, {0}, {1, 2}, {-1, 1, 0, 1, 0, 1}, {1, 1, -1}, 0, true});
  }
  {
    // E(0) + S(1) = ES(2) = E + P(3). Conserved: E + ES and S + P - E.
    std::vector<Reaction> net;
    addPair(net, 0, 1, 2, -1);
    addPair(net, 2, -1, 0, 3);
    cases.push_back({"E+S=ES=E+P", net, 4, {0, 1}, {2, 3}, {1, 0, 1, 0, -1, 1, 0, 1},
                     {1, 0, 0, 1, -1, 0, 1, -1}, 0, true});
  }
  {
    // Irreversible cycle A -> B -> C -> A.
    std::vector<Reaction> net{rx(0, -1, 1, -1), rx(1, -1, 2, -1), rx(2, -1, 0, -1)};
    cases.push_back({"cycle", net, 3, {0, 1}, {2}, {1, 1, 1}, {1, 0, 0, 1, -1, -1}, 0, true});
  }
  {
    std::vector<Reaction> net{rx(0, -1, 1, -1)};
    cases.push_back({"A->B", net, 2, {0}, {1}, {1, 1}, {1, -1}, 0, false});
  }
  {
    // Inflow and outflow: the empty complex counts; no conservation law.
    std::vector<Reaction> net;
    addPair(net, -1, -1, 0, -1);
    cases.push_back({"0=A", net, 1, {0}, {}, {}, {1}, 0, true});
  }
  {
    // Deficiency one: A + B = 2A, A = B (complexes A+B, 2A, A, B; 2 classes; rank 1).
    std::vector<Reaction> net;
    addPair(net, 0, 1, 0, 0);
    addPair(net, 0, -1, 1, -1);
    cases.push_back({"A+B=2A,A=B", net, 2, {0}, {1}, {1, 1}, {1, -1}, 1, true});
  }
  return cases;
}

TEST(EquilibriumReduction, TextbookNetworks) {
  for (const Expected& c : textbookNetworks()) {
    SCOPED_TRACE(c.name);
    const EquilibriumReduction r = reduce(c.net, c.species);
    EXPECT_TRUE(r.exact);
    std::vector<int> all(c.species);
    for (int i = 0; i < c.species; ++i) all[i] = i;
    EXPECT_EQ(r.freeSpecies, all);
    EXPECT_EQ(r.pivotColumns, c.pivots);
    EXPECT_EQ(r.lawColumns, c.lawColumns);
    EXPECT_EQ(r.conservationLaws, c.laws);
    EXPECT_EQ(r.stoichiometricBasis, c.basis);
    EXPECT_EQ(r.deficiency, c.deficiency);
    EXPECT_EQ(r.weaklyReversible, c.weaklyReversible);
    EXPECT_EQ(xcore::fast::isCertified(r), c.deficiency == 0 && c.weaklyReversible);
  }
}

TEST(EquilibriumReduction, LawsAnnihilateEveryReaction) {
  for (const Expected& c : textbookNetworks()) {
    SCOPED_TRACE(c.name);
    const EquilibriumReduction r = reduce(c.net, c.species);
    const int f = static_cast<int>(r.freeSpecies.size());
    for (std::size_t k = 0; k < r.lawColumns.size(); ++k) {
      for (const Reaction& re : c.net) {
        std::vector<double> change(f, 0.0);
        for (int s : {re.reactant0, re.reactant1}) if (s >= 0) change[s] -= 1;
        for (int s : {re.product0, re.product1}) if (s >= 0) change[s] += 1;
        double sum = 0.0;
        for (int j = 0; j < f; ++j) sum += r.conservationLaws[k * f + j] * change[j];
        EXPECT_EQ(sum, 0.0);
      }
    }
  }
}

TEST(EquilibriumReduction, OneWayReactionIsNotWeaklyReversible) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  const EquilibriumReduction r = reduce(net, 2, {1.0, 0.0});
  EXPECT_EQ(r.deficiency, 0);
  EXPECT_FALSE(r.weaklyReversible);
  EXPECT_EQ(r.pattern, (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 0}));
}

TEST(EquilibriumReduction, PresencePropagatesAlongActiveChains) {
  // A -> B -> C with only A given: all three present and free.
  std::vector<Reaction> net{rx(0, -1, 1, -1), rx(1, -1, 2, -1)};
  EquilibriumReduction r = reduce(net, 3, {}, {1.0, 0.0, 0.0});
  EXPECT_EQ(r.freeSpecies, (std::vector<int>{0, 1, 2}));
  // Reactions listed in reverse order still propagate (further passes).
  std::vector<Reaction> reversed{rx(1, -1, 2, -1), rx(0, -1, 1, -1)};
  r = reduce(reversed, 3, {}, {1.0, 0.0, 0.0});
  EXPECT_EQ(r.freeSpecies, (std::vector<int>{0, 1, 2}));
  // Without A nothing runs: no species free, all reactions inactive.
  r = reduce(net, 3, {}, {0.0, 0.0, 0.0});
  EXPECT_TRUE(r.freeSpecies.empty());
  EXPECT_EQ(r.pattern, (std::vector<std::uint8_t>(8, 0)));
  EXPECT_EQ(r.deficiency, 0);
  EXPECT_TRUE(r.weaklyReversible);
  // A NaN concentration is not positive; a zero rate blocks the chain.
  r = reduce(net, 3, {1.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0});
  EXPECT_TRUE(r.freeSpecies.empty());
  r = reduce(net, 3, {1.0, 0.0}, {1.0, 0.0, 0.0});
  EXPECT_EQ(r.freeSpecies, (std::vector<int>{0, 1}));
}

TEST(EquilibriumReduction, FixedSpecies) {
  // A + F -> B with F fixed; B -> G with G fixed at zero concentration.
  std::vector<Reaction> net{rx(0, 1, 2, -1), rx(2, -1, 3, -1), rx(3, -1, 0, -1)};
  const EquilibriumReduction r = reduce(net, 4, {}, {1.0, 2.0, 0.0, 0.0}, {0, 1, 0, 1});
  EXPECT_EQ(r.freeSpecies, (std::vector<int>{0, 2}));
  // G stays absent although B -> G runs; G -> A is inactive.
  EXPECT_EQ(r.pattern, (std::vector<std::uint8_t>{0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0}));
  // Build-time flags count like step flags; a longer step span is cut.
  const EquilibriumReduction same = reduce(net, 4, {}, {1.0, 2.0, 0.0, 0.0}, {0, 0, 0, 1, 1, 1}, {0, 1});
  EXPECT_EQ(same.pattern, r.pattern);
  EXPECT_EQ(same.freeSpecies, r.freeSpecies);
}

TEST(EquilibriumReduction, ReactionWithoutNetChangeIsDropped) {
  // A + F -> A + G with F and G fixed, beside A = B.
  std::vector<Reaction> net{rx(0, 2, 0, 3)};
  addPair(net, 0, -1, 1, -1);
  const EquilibriumReduction r = reduce(net, 4, {}, {1.0, 1.0, 1.0, 1.0}, {0, 0, 1, 1});
  EXPECT_EQ(r.freeSpecies, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.pattern[8], 1);  // active, yet no row, complex or edge
  EXPECT_EQ(r.deficiency, 0);
  EXPECT_TRUE(r.weaklyReversible);
}

TEST(EquilibriumReduction, EverySpeciesFixed) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  const EquilibriumReduction r = reduce(net, 2, {}, {}, {1, 1});
  EXPECT_TRUE(r.freeSpecies.empty());
  EXPECT_TRUE(r.pivotColumns.empty());
  EXPECT_TRUE(r.conservationLaws.empty());
  EXPECT_EQ(r.deficiency, 0);
  EXPECT_TRUE(r.weaklyReversible);
}

TEST(EquilibriumReduction, IntegerEliminationReducesByGcd) {
  // Rows (2, 4, 6), (3, 5, 7): column 0 pivot 2; row 1 -> 2*(3,5,7) - 3*(2,4,6) = (0,-2,-4) -> (0,-1,-2);
  // column 1 pivot -1; row 0 -> -1*(2,4,6) - 4*(0,-1,-2) = (-2,0,2) -> (-1,0,1).
  std::vector<std::int64_t> rows{2, 4, 6, 3, 5, 7};
  std::vector<int> pivots;
  ASSERT_TRUE(detail::eliminateIntegerRows(rows, 2, 3, pivots));
  EXPECT_EQ(pivots, (std::vector<int>{0, 1}));
  EXPECT_EQ(rows, (std::vector<std::int64_t>{-1, 0, 1, 0, -1, -2}));
}

TEST(EquilibriumReduction, IntegerOverflowIsReportedNotWrapped) {
  constexpr std::int64_t big = std::int64_t{1} << 62;
  std::vector<int> pivots;
  std::vector<std::int64_t> product{3, 1, 2, big};  // 3 * big overflows
  EXPECT_FALSE(detail::eliminateIntegerRows(product, 2, 2, pivots));
  pivots.clear();
  std::vector<std::int64_t> difference{1, big, -1, big};  // big + big overflows
  EXPECT_FALSE(detail::eliminateIntegerRows(difference, 2, 2, pivots));
  pivots.clear();
  std::vector<std::int64_t> minimum{std::numeric_limits<std::int64_t>::min(), 1};
  EXPECT_FALSE(detail::eliminateIntegerRows(minimum, 1, 2, pivots));
  // Large but representable values go through.
  pivots.clear();
  std::vector<std::int64_t> fits{1, big, 1, big - 1};
  ASSERT_TRUE(detail::eliminateIntegerRows(fits, 2, 2, pivots));
  EXPECT_EQ(fits, (std::vector<std::int64_t>{-1, 0, 0, -1}));
}

}  // namespace
