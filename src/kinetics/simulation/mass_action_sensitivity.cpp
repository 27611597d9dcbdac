#include "kinetics/simulation/mass_action_sensitivity.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "xcore/ode/parameter_count.h"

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
  for (std::size_t p = 0; p < parameterReactions.size(); ++p) directOfParameter.push_back(directRxn(p));
  for (const Rxn& e : rxns) {
    Transfer transfer;
    const Term* tb = terms.data() + e.termBegin;
    if (e.termEnd - e.termBegin == 2 && tb[0].coefficient == -tb[1].coefficient &&
        (tb[1].coefficient == 1.0 || tb[1].coefficient == -1.0)) {
      const bool forward = tb[1].coefficient == 1.0;
      transfer.gain = forward ? tb[1].species : tb[0].species;
      transfer.loss = forward ? tb[0].species : tb[1].species;
    }
    transfers.push_back(transfer);
  }
}

namespace {

using Term = MassActionSensitivity::Term;
using Transfer = MassActionSensitivity::Transfer;

// Adds value times each species change in [t, end) into out; out never
// aliases the terms, which lets the compiler keep them in registers.
inline void addChanges(const Term* t, const Term* end, double value, double* __restrict out) {
  if (end - t == 2) {
    // The commonest reaction changes two species.
    out[t[0].species] += t[0].coefficient * value;
    out[t[1].species] += t[1].coefficient * value;
    return;
  }
  for (; t != end; ++t) out[t->species] += t->coefficient * value;
}

// Adds value(s_p) times the changes into out_p for every parameter p, where
// s_p and out_p are the parameter's blocks of n. A reaction changes at most
// four species and mostly two: those counts keep the changes in registers.
// Count is std::size_t or std::integral_constant<std::size_t, P>, with which
// the parameter loops unroll.
template <class Count, class Value>
inline void addToEachParameter(Transfer transfer, const Term* tb, const Term* te, const double* S, std::size_t n,
                               Count count, double* __restrict out, Value value) {
  const std::size_t P = count;
  if (transfer.loss >= 0) {
    // One species into another, the commonest reaction: the products with -1 and 1 are
    // exact, so subtracting and adding give the same sums without the multiplications.
    const int loss = transfer.loss, gain = transfer.gain;
#pragma GCC unroll 16
    for (std::size_t p = 0; p < P; ++p, S += n, out += n) {
      const double v = value(S);
      out[loss] -= v;
      out[gain] += v;
    }
  } else if (te - tb == 2) {
    const int i0 = tb[0].species, i1 = tb[1].species;
    const double c0 = tb[0].coefficient, c1 = tb[1].coefficient;
#pragma GCC unroll 16
    for (std::size_t p = 0; p < P; ++p, S += n, out += n) {
      const double v = value(S);
      out[i0] += c0 * v;
      out[i1] += c1 * v;
    }
  } else if (te - tb == 1) {
    const int i0 = tb[0].species;
    const double c0 = tb[0].coefficient;
#pragma GCC unroll 16
    for (std::size_t p = 0; p < P; ++p, S += n, out += n) out[i0] += c0 * value(S);
  } else {
    for (std::size_t p = 0; p < P; ++p, S += n, out += n) addChanges(tb, te, value(S), out);
  }
}

// For every parameter p: adds (w0 S_p[r0] + w1 S_p[r1]) times the changes into
// out_p; a reactant index of -1 drops its product. Branches are taken once per
// reaction, not per parameter.
template <class Count>
[[gnu::always_inline]] inline void addLinear(int r0, double w0, int r1, double w1, Transfer transfer,
                                             const Term* tb, const Term* te, const double* S, std::size_t n,
                                             Count P, double* __restrict out) {
  if (r0 >= 0 && r1 >= 0)
    addToEachParameter(transfer, tb, te, S, n, P, out, [=](const double* s) { return s[r0] * w0 + s[r1] * w1; });
  else if (r0 >= 0)
    addToEachParameter(transfer, tb, te, S, n, P, out, [=](const double* s) { return s[r0] * w0; });
  else if (r1 >= 0)
    addToEachParameter(transfer, tb, te, S, n, P, out, [=](const double* s) { return s[r1] * w1; });
}

// Adds value times the changes of one reaction into out.
inline void addChangesOf(Transfer transfer, const Term* tb, const Term* te, double value, double* __restrict out) {
  if (transfer.loss >= 0) {
    out[transfer.loss] -= value;
    out[transfer.gain] += value;
  } else {
    addChanges(tb, te, value, out);
  }
}

}  // namespace

int MassActionSensitivity::directRxn(std::size_t p) const {
  const int reaction = parameterReactions[p];
  if (reaction < 0 || static_cast<std::size_t>(reaction) >= rxnOfReaction.size()) return -1;
  return rxnOfReaction[static_cast<std::size_t>(reaction)];
}

void MassActionSensitivity::rhs(const double* y, const double* S, double* out) const {
  xcore::withParameterCount(parameterReactions.size(), [&](auto P) { rhsWith(P, y, S, out); });
}

void MassActionSensitivity::rhsDy(const double* y, const double* S, const double* v, double* out) const {
  xcore::withParameterCount(parameterReactions.size(), [&](auto P) { rhsDyWith(P, y, S, v, out); });
}

template <class Count>
void MassActionSensitivity::rhsWith(Count count, const double* y, const double* S, double* out) const {
  const std::size_t n = static_cast<std::size_t>(speciesCount);
  const std::size_t P = count;
  std::fill(out, out + P * n, 0.0);
  const Term* t0 = terms.data();
  // J S: the rate k y[r0] y[r1] changes with each reactant's sensitivity.
  for (std::size_t r = 0; r < rxns.size(); ++r) {
    const Rxn& e = rxns[r];
    const double k = e.rate;
    const double a = e.reactant0 >= 0 ? k * y[e.reactant0] : k;
    const double b = e.reactant1 >= 0 ? k * y[e.reactant1] : k;
    addLinear(e.reactant0, b, e.reactant1, a, transfers[r], t0 + e.termBegin, t0 + e.termEnd, S, n, count, out);
  }
  // df/dk: the rate without its constant.
  for (std::size_t p = 0; p < P; ++p) {
    const int idx = directOfParameter[p];
    if (idx < 0) continue;
    const Rxn& e = rxns[static_cast<std::size_t>(idx)];
    const double v = (e.reactant0 >= 0 ? y[e.reactant0] : 1.0) * (e.reactant1 >= 0 ? y[e.reactant1] : 1.0);
    addChangesOf(transfers[static_cast<std::size_t>(idx)], t0 + e.termBegin, t0 + e.termEnd, v, out + p * n);
  }
}

template <class Count>
void MassActionSensitivity::rhsDyWith(Count count, const double* y, const double* S, const double* v,
                                      double* out) const {
  const std::size_t n = static_cast<std::size_t>(speciesCount);
  const std::size_t P = count;
  std::fill(out, out + P * n, 0.0);
  const Term* t0 = terms.data();
  // The linear part depends on y only through bimolecular rates.
  for (std::size_t r = 0; r < rxns.size(); ++r) {
    const Rxn& e = rxns[r];
    if (e.reactant0 < 0 || e.reactant1 < 0) continue;
    const double k = e.rate;
    addLinear(e.reactant0, k * v[e.reactant1], e.reactant1, k * v[e.reactant0], transfers[r], t0 + e.termBegin,
              t0 + e.termEnd, S, n, count, out);
  }
  for (std::size_t p = 0; p < P; ++p) {
    const int idx = directOfParameter[p];
    if (idx < 0) continue;
    const Rxn& e = rxns[static_cast<std::size_t>(idx)];
    const double v0 = e.reactant0 >= 0 ? v[e.reactant0] : 0.0;
    const double y0 = e.reactant0 >= 0 ? y[e.reactant0] : 1.0;
    const double v1 = e.reactant1 >= 0 ? v[e.reactant1] : 0.0;
    const double y1 = e.reactant1 >= 0 ? y[e.reactant1] : 1.0;
    const double d = v0 * y1 + v1 * y0;
    addChangesOf(transfers[static_cast<std::size_t>(idx)], t0 + e.termBegin, t0 + e.termEnd, d, out + p * n);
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
