#pragma once
// Compiled mass-action mechanism for the native simulator: every directed
// reaction is an irreversible elementary step, stored as per-species lists of
// bilinear terms in compressed-row form. Index N (the species count) is the
// unit pseudo-species, an absent reactant whose concentration is always 1.
//
// Layouts: jacobian N x N row-major (i * N + m); rate Jacobians N x R with the
// reaction as the slow index (i + N * r); sensitivity matrices N x P
// row-major (i * P + p).

#include <optional>
#include <span>
#include <vector>

#include "kinetics/model/system.h"

namespace xcore::fast {

inline constexpr int kMaxNativeSpecies = 32;

struct NativeModel {
  struct Term {
    int factor0 = 0;  // species index, or N for the unit
    int factor1 = 0;  // species index, or N; N whenever factor0 is N
    int reaction = 0;
    double coefficient = 0.0;  // -2, -1, +1 or +2
  };

  int speciesCount = 0;
  std::vector<int> termOffsets;  // N + 1 entries
  std::vector<Term> terms;
  std::vector<double> termRates;  // coefficient * rates[reaction]
  std::vector<double> rates;
  double unitValue = 1.0;

  // Empty when speciesCount is outside 1..32 or a reaction names a species
  // outside -1..N-1. Species with fixed[i] != 0 get no terms.
  static std::optional<NativeModel> build(std::span<const kinetics::Reaction> reactions, int speciesCount,
                                          std::span<const int> fixed);

  // Takes the first R values of k.
  void setRates(std::span<const double> k);

  void rhs(const double* y, double* dydt) const { rhsSized<0>(y, dydt); }
  void jacobian(const double* y, double* jac) const { jacobianSized<0>(y, jac); }
  // d ydot / d k; independent of the current rates.
  void rateJacobian(const double* y, double* out) const;
  // d ydot / d ln k.
  void logRateJacobian(const double* y, double* out) const;
  // out = J(y) s + d ydot / d theta; reactionColumn[r] is the column of k_r or < 0.
  void sensitivityRhs(const double* y, const double* s, int columnCount, std::span<const int> reactionColumn,
                      double* out) const;
  // Derivative of sensitivityRhs with respect to y along dy, s held constant.
  void sensitivityRhsDy(const double* y, const double* s, const double* dy, int columnCount,
                        std::span<const int> reactionColumn, double* out) const;

  // x = (y, unitValue); returns the species count.
  template <int N>
  int extendedState(const double* y, double* x) const {
    const int n = N == 0 ? speciesCount : N;
    for (int i = 0; i < n; ++i) x[i] = y[i];
    x[n] = unitValue;
    return n;
  }

  // The two evaluations with the species count fixed at compile time (N > 0)
  // or taken from the model (N = 0); the integrator inlines these.
  template <int N>
  void rhsSized(const double* y, double* dydt) const {
    double x[kMaxNativeSpecies + 1];
    const int n = extendedState<N>(y, x);
    const int* offsets = termOffsets.data();
    const Term* t = terms.data();
    const double* kr = termRates.data();
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int j = offsets[i]; j < offsets[i + 1]; ++j) sum += (kr[j] * x[t[j].factor0]) * x[t[j].factor1];
      dydt[i] = sum;
    }
  }

  template <int N>
  void jacobianSized(const double* y, double* jac) const {
    double x[kMaxNativeSpecies + 1];
    const int n = extendedState<N>(y, x);
    for (int i = 0; i < n * n; ++i) jac[i] = 0.0;
    const int* offsets = termOffsets.data();
    const Term* t = terms.data();
    const double* kr = termRates.data();
    for (int i = 0; i < n; ++i) {
      double* row = jac + i * n;
      for (int j = offsets[i]; j < offsets[i + 1]; ++j) {
        const double kc = kr[j];
        const int a = t[j].factor0;
        const int b = t[j].factor1;
        if (b < n) {
          row[b] += x[a] * kc;
          row[a] += kc * x[b];
        } else if (a < n) {
          row[a] += kc;
        }
      }
    }
  }
};

}  // namespace xcore::fast
