/*
 * Turns a list of reactions into a flat table of signed two-factor terms grouped by species, and
 * evaluates derivatives of the resulting rate equations from that table. The table is laid out
 * once with every rate at zero; until setRates runs, only the parts that do not depend on a rate
 * come out nonzero. Each evaluator copies the state into a local array with one extra slot, so
 * that an absent reactant multiplies in like any other factor. Output blocks are cleared first and
 * then summed into, because several terms can land in one entry.
 */
#include "kinetics/fast/native_model.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "xcore/ode/parameter_count.h"

namespace xcore::fast {

namespace {

// Index n itself is refused because the term table reserves it for the unit.
bool speciesFieldOk(int v, int n) { return v >= -1 && v < n; }

// Reactant pair with absent slots mapped to the unit; a lone reactant goes first.
std::pair<int, int> termFactors(const kinetics::Reaction& r, int n) {
  // With n = 3, the pair (-1, 2) maps to (3, 2) and is swapped to (2, 3). The first factor is
  // therefore the unit only when both are, so a test of b < n also proves a < n.
  int a = r.reactant0 < 0 ? n : r.reactant0;
  int b = r.reactant1 < 0 ? n : r.reactant1;
  if (a == n && b != n) std::swap(a, b);
  return {a, b};
}

// Builds the extended state x (N + 1 values) from y.
void extend(const double* y, int n, double unit, double* x) {
  for (int i = 0; i < n; ++i) x[i] = y[i];
  // The unit is a parameter because a direction vector needs 0 here: a constant factor does not
  // change along it.
  x[n] = unit;
}

// Calls fn(species, term, termRate) for every term, species by species in term order.
template <class Fn>
void forEachTerm(const NativeModel& m, Fn&& fn) {
  for (int i = 0; i < m.speciesCount; ++i)
    for (int j = m.termOffsets[static_cast<std::size_t>(i)]; j < m.termOffsets[static_cast<std::size_t>(i) + 1]; ++j)
      fn(i, m.terms[static_cast<std::size_t>(j)], m.termRates[static_cast<std::size_t>(j)]);
}

}  // namespace

std::optional<NativeModel> NativeModel::build(std::span<const kinetics::Reaction> reactions, int speciesCount,
                                              std::span<const int> fixed) {
  const int n = speciesCount;
  if (n < 1 || n > kMaxNativeSpecies) return std::nullopt;
  // Checking every index up front lets the evaluators index their fixed-size arrays without bounds
  // tests.
  for (const kinetics::Reaction& r : reactions) {
    if (!speciesFieldOk(r.reactant0, n) || !speciesFieldOk(r.reactant1, n) || !speciesFieldOk(r.product0, n) ||
        !speciesFieldOk(r.product1, n))
      return std::nullopt;
  }

  NativeModel model;
  model.speciesCount = n;
  model.rates.assign(reactions.size(), 0.0);
  model.termOffsets.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    // The offset is recorded before the hold test, so a held species still gets an entry. Its
    // range is empty and its derivative sums to zero.
    model.termOffsets.push_back(static_cast<int>(model.terms.size()));
    if (static_cast<std::size_t>(i) < fixed.size() && fixed[static_cast<std::size_t>(i)] != 0) continue;
    for (std::size_t r = 0; r < reactions.size(); ++r) {
      const kinetics::Reaction& re = reactions[r];
      // A reaction using the species twice still gives one loss term, with the coefficient
      // doubled: 2A -> B adds -2 k A A to A and +1 k A A to B.
      if (re.reactant0 != i && re.reactant1 != i) continue;
      const auto [a, b] = termFactors(re, n);
      model.terms.push_back({a, b, static_cast<int>(r), re.reactant0 == re.reactant1 ? -2.0 : -1.0});
    }
    for (std::size_t r = 0; r < reactions.size(); ++r) {
      const kinetics::Reaction& re = reactions[r];
      if (re.product0 != i && re.product1 != i) continue;
      // A gain term also multiplies the reactants, since they set the speed of the reaction. A
      // species on both sides gets a loss and a gain that cancel.
      const auto [a, b] = termFactors(re, n);
      model.terms.push_back({a, b, static_cast<int>(r), re.product0 == re.product1 ? 2.0 : 1.0});
    }
  }
  // The closing offset gives the last species an end to its range.
  model.termOffsets.push_back(static_cast<int>(model.terms.size()));
  model.termRates.assign(model.terms.size(), 0.0);
  model.unitValue = 1.0;
  return model;
}

// Rates must change through here, because termRates caches their products with the coefficients:
// coefficient -2 with rate 3 is stored as -6.
void NativeModel::setRates(std::span<const double> k) {
  // Callers pass at least R values; a shorter span leaves the rest as they were.
  std::copy_n(k.begin(), std::min(k.size(), rates.size()), rates.begin());
  for (std::size_t j = 0; j < terms.size(); ++j)
    termRates[j] = terms[j].coefficient * rates[static_cast<std::size_t>(terms[j].reaction)];
}

// Every term is linear in its rate constant, so the derivative is the term without it. out must
// hold species times reactions values.
void NativeModel::rateJacobian(const double* y, double* out) const {
  const int n = speciesCount;
  const std::size_t total = static_cast<std::size_t>(n) * rates.size();
  std::fill_n(out, total, 0.0);
  double x[kMaxNativeSpecies + 1];
  extend(y, n, 1.0, x);
  forEachTerm(*this, [&](int i, const Term& t, double) {
    out[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * static_cast<std::size_t>(t.reaction)] +=
        (x[t.factor0] * x[t.factor1]) * t.coefficient;
  });
}

// Uses d/d ln k = k d/dk, so a reaction with rate zero gets a zero column.
void NativeModel::logRateJacobian(const double* y, double* out) const {
  rateJacobian(y, out);
  const std::size_t n = static_cast<std::size_t>(speciesCount);
  for (std::size_t r = 0; r < rates.size(); ++r)
    for (std::size_t i = 0; i < n; ++i) out[i + n * r] *= rates[r];
}

namespace {

// The sensitivity products walk the terms in place of forEachTerm: the
// restrict-qualified blocks let the parameter loops run without alias checks.
// Count is std::size_t or std::integral_constant (withParameterCount), with
// which the column loops unroll; each entry sums in the same order either way.
template <class Count>
void sensitivityProducts(const NativeModel& m, const double* y, const double* __restrict s, Count count,
                         std::span<const int> reactionColumn, double* __restrict out) {
  const int n = m.speciesCount;
  const int P = static_cast<int>(static_cast<std::size_t>(count));
  std::fill_n(out, static_cast<std::size_t>(n) * static_cast<std::size_t>(P > 0 ? P : 0), 0.0);
  double x[kMaxNativeSpecies + 1];
  extend(y, n, m.unitValue, x);
  for (int i = 0; i < n; ++i)
  for (int j = m.termOffsets[static_cast<std::size_t>(i)]; j < m.termOffsets[static_cast<std::size_t>(i) + 1]; ++j) {
    const NativeModel::Term& t = m.terms[static_cast<std::size_t>(j)];
    const double kc = m.termRates[static_cast<std::size_t>(j)];
    double* __restrict o = out + i * P;
    const int a = t.factor0;
    const int b = t.factor1;
    // Product rule over the two factors. When both are the same species the parts add up: kc = -2
    // and x = 3 give v = w = -6, hence -12 s, the derivative of -2 x x. A unit factor has no row
    // in s, so its part must be skipped.
    if (a < n) {
      const double v = x[b] * kc;
      const double* sa = s + a * P;
      if (b < n) {
        const double w = kc * x[a];
        const double* sb = s + b * P;
        for (int p = 0; p < P; ++p) o[p] += sa[p] * v + sb[p] * w;
      } else {
        for (int p = 0; p < P; ++p) o[p] += sa[p] * v;
      }
    }
    // The direct dependence on the rate constant uses the bare coefficient, so it stays correct
    // when the rate is zero.
    const int col = reactionColumn[static_cast<std::size_t>(t.reaction)];
    if (col >= 0) o[col] += t.coefficient * x[a] * x[b];
  }
}

// sensitivityRhsDy's work, with the column count as in sensitivityProducts.
template <class Count>
void sensitivityCoupling(const NativeModel& m, const double* y, const double* __restrict s, const double* dy,
                         Count count, std::span<const int> reactionColumn, double* __restrict out) {
  const int n = m.speciesCount;
  const int P = static_cast<int>(static_cast<std::size_t>(count));
  std::fill_n(out, static_cast<std::size_t>(n) * static_cast<std::size_t>(P > 0 ? P : 0), 0.0);
  double x[kMaxNativeSpecies + 1];
  double d[kMaxNativeSpecies + 1];
  extend(y, n, m.unitValue, x);
  extend(dy, n, 0.0, d);
  for (int i = 0; i < n; ++i)
  for (int j = m.termOffsets[static_cast<std::size_t>(i)]; j < m.termOffsets[static_cast<std::size_t>(i) + 1]; ++j) {
    const NativeModel::Term& t = m.terms[static_cast<std::size_t>(j)];
    const double kc = m.termRates[static_cast<std::size_t>(j)];
    double* __restrict o = out + i * P;
    const int a = t.factor0;
    const int b = t.factor1;
    if (b < n) {  // a term with a unit factor has a constant Jacobian entry
      const double* sa = s + a * P;
      const double* sb = s + b * P;
      // The term puts kc x[b] into Jacobian column a and kc x[a] into column b; along dy these
      // entries change by kc d[b] and kc d[a].
      const double da = d[b] * kc;
      const double db = kc * d[a];
      for (int p = 0; p < P; ++p) o[p] += sa[p] * da + sb[p] * db;
    }
    const int col = reactionColumn[static_cast<std::size_t>(t.reaction)];
    // For a lone reactant d[b] is 0, which leaves only the first product.
    if (col >= 0) o[col] += (d[a] * x[b] + x[a] * d[b]) * t.coefficient;
  }
}

}  // namespace

void NativeModel::sensitivityRhs(const double* y, const double* __restrict s, int columnCount,
                                 std::span<const int> reactionColumn, double* __restrict out) const {
  // A negative count is raised to zero before the cast, which would otherwise turn it into a huge
  // unsigned value.
  withParameterCount(static_cast<std::size_t>(std::max(columnCount, 0)),
                     [&](auto count) { sensitivityProducts(*this, y, s, count, reactionColumn, out); });
}

void NativeModel::sensitivityRhsDy(const double* y, const double* __restrict s, const double* dy, int columnCount,
                                   std::span<const int> reactionColumn, double* __restrict out) const {
  withParameterCount(static_cast<std::size_t>(std::max(columnCount, 0)),
                     [&](auto count) { sensitivityCoupling(*this, y, s, dy, count, reactionColumn, out); });
}

}  // namespace xcore::fast
