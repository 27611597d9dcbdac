#include "kinetics/simulation/mass_action_sensitivity.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kinetics {

MassActionSensitivity::MassActionSensitivity(const System& system, const std::vector<int>& fixedSpecies,
                                             std::span<const double> rates,
                                             std::vector<int> parameters)
    : speciesCount(static_cast<int>(system.species.size())), parameterReactions(std::move(parameters)) {
  const int n = speciesCount;
  std::vector<int> change(static_cast<std::size_t>(n), 0);
  const auto add = [&](int species, int delta) {
    if (species >= 0 && species < n) change[static_cast<std::size_t>(species)] += delta;
  };
  rxnOfReaction.assign(system.reactions.size(), -1);
  for (std::size_t i = 0; i < system.reactions.size(); ++i) {
    const Reaction& r = system.reactions[i];
    std::fill(change.begin(), change.end(), 0);
    add(r.reactant0, -1);
    add(r.reactant1, -1);
    add(r.product0, 1);
    add(r.product1, 1);
    const int begin = static_cast<int>(terms.size());
    for (int j = 0; j < n; ++j) {
      const std::size_t uj = static_cast<std::size_t>(j);
      const bool fixed = uj < fixedSpecies.size() && fixedSpecies[uj] != 0;
      if (change[uj] != 0 && !fixed) terms.push_back({j, static_cast<double>(change[uj])});
    }
    const int end = static_cast<int>(terms.size());
    if (end > begin) {
      rxnOfReaction[i] = static_cast<int>(rxns.size());
      rxns.push_back({r.reactant0, r.reactant1, rates[i], begin, end});
    }
  }
}

void MassActionSensitivity::scatter(const Rxn& e, double value, double* out) const {
  for (int t = e.termBegin; t < e.termEnd; ++t) out[terms[t].species] += terms[t].coefficient * value;
}

int MassActionSensitivity::directRxn(std::size_t p) const {
  const int reaction = parameterReactions[p];
  if (reaction < 0 || static_cast<std::size_t>(reaction) >= rxnOfReaction.size()) return -1;
  return rxnOfReaction[static_cast<std::size_t>(reaction)];
}

void MassActionSensitivity::rhs(const double* y, const double* S, double* out) const {
  const std::size_t n = static_cast<std::size_t>(speciesCount);
  const std::size_t P = parameterReactions.size();
  std::fill(out, out + P * n, 0.0);
  // J S: the rate k y[r0] y[r1] changes with each reactant's sensitivity.
  for (const Rxn& e : rxns) {
    const double k = e.rate;
    const double a = e.reactant0 >= 0 ? k * y[e.reactant0] : k;
    const double b = e.reactant1 >= 0 ? k * y[e.reactant1] : k;
    for (std::size_t p = 0; p < P; ++p) {
      const double* Sp = S + p * n;
      const double s = (e.reactant0 >= 0 ? Sp[e.reactant0] * b : 0.0) + (e.reactant1 >= 0 ? Sp[e.reactant1] * a : 0.0);
      scatter(e, s, out + p * n);
    }
  }
  // df/dk: the rate without its constant.
  for (std::size_t p = 0; p < P; ++p) {
    const int idx = directRxn(p);
    if (idx < 0) continue;
    const Rxn& e = rxns[static_cast<std::size_t>(idx)];
    const double v = (e.reactant0 >= 0 ? y[e.reactant0] : 1.0) * (e.reactant1 >= 0 ? y[e.reactant1] : 1.0);
    scatter(e, v, out + p * n);
  }
}

void MassActionSensitivity::rhsDy(const double* y, const double* S, const double* v, double* out) const {
  const std::size_t n = static_cast<std::size_t>(speciesCount);
  const std::size_t P = parameterReactions.size();
  std::fill(out, out + P * n, 0.0);
  // The linear part depends on y only through bimolecular rates.
  for (const Rxn& e : rxns) {
    if (e.reactant0 < 0 || e.reactant1 < 0) continue;
    const double k = e.rate;
    for (std::size_t p = 0; p < P; ++p) {
      const double* Sp = S + p * n;
      const double g = k * v[e.reactant1] * Sp[e.reactant0] + k * v[e.reactant0] * Sp[e.reactant1];
      scatter(e, g, out + p * n);
    }
  }
  for (std::size_t p = 0; p < P; ++p) {
    const int idx = directRxn(p);
    if (idx < 0) continue;
    const Rxn& e = rxns[static_cast<std::size_t>(idx)];
    const double v0 = e.reactant0 >= 0 ? v[e.reactant0] : 0.0;
    const double y0 = e.reactant0 >= 0 ? y[e.reactant0] : 1.0;
    const double v1 = e.reactant1 >= 0 ? v[e.reactant1] : 0.0;
    const double y1 = e.reactant1 >= 0 ? y[e.reactant1] : 1.0;
    const double d = v0 * y1 + v1 * y0;
    scatter(e, d, out + p * n);
  }
}

xcore::SensitivityFuncs MassActionSensitivity::funcs() const {
  xcore::SensitivityFuncs f;
  f.count = static_cast<int>(parameterReactions.size());
  f.rhs = [this](const double* y, const double* S, double* out) { rhs(y, S, out); };
  f.rhsDy = [this](const double* y, const double* S, const double* v, double* out) { rhsDy(y, S, v, out); };
  return f;
}

}  // namespace kinetics
