#pragma once
// The per-point arithmetic of a block of residual rows and of a Jacobian row.
// Both take two items at a time in the lanes of one register, each lane the
// one-item arithmetic of the tail: the same bits, at half the divisions.

#include <cstddef>
#include <utility>

#include "primitives/double_pair.h"

namespace fitting {

// out[m] = (simulated - measured) w / sigma (measured - simulated when
// `negative`), measured[m * stride]; returns the sum of the squares.
inline double residualRows(const double* measured, std::size_t stride, const double* simulated, const double* sigmas,
                           double w, bool negative, std::size_t count, double* out)
{
    using xcore::DoublePair;
    // The sum of squares (a progress figure) adds each lane on its own.
    DoublePair squares = xcore::splat(0.0);
    std::size_t m = 0;
    for (; m + 1 < count; m += 2) {
        const DoublePair y = {measured[m * stride], measured[(m + 1) * stride]};
        const DoublePair yhat = {simulated[m], simulated[m + 1]};
        const DoublePair r = (negative ? y - yhat : yhat - y) * xcore::splat(w) / DoublePair{sigmas[m], sigmas[m + 1]};
        out[m] = r[0];
        out[m + 1] = r[1];
        squares += r * r;
    }
    for (; m < count; ++m) {
        const double y = measured[m * stride];
        const double r = (negative ? y - simulated[m] : simulated[m] - y) * w / sigmas[m];
        out[m] = r;
        squares[0] += r * r;
    }
    return squares[0] + squares[1];
}

// Which entries of a point's sensitivities make each Jacobian column: column
// j sums uses[begin[j] .. begin[j + 1]) (index into the sensitivities, factor).
struct ColumnUses {
    const std::pair<int, double>* uses;
    const std::size_t* begin;
    std::size_t columns;
    bool oneEach;  // begin[j] == j: column j is uses[j] alone
};

inline ColumnUses columnUses(const std::pair<int, double>* uses, const std::size_t* begin, std::size_t columns)
{
    bool oneEach = true;
    for (std::size_t j = 0; j < columns; ++j) oneEach = oneEach && begin[j + 1] == j + 1;
    return {uses, begin, columns, oneEach};
}

// One row of the Jacobian from the point's sensitivities g: column j is its
// sum times chain[j] w / sigma, negated unless `negative`.
inline void jacobianRow(const double* g, const ColumnUses& c, const double* chain, double w, double sigma,
                        bool negative, double* out)
{
    using xcore::DoublePair;
    const auto total = [&](std::size_t j) {
        if (c.oneEach) return 0.0 + c.uses[j].second * g[c.uses[j].first];
        double sum = 0.0;
        for (std::size_t u = c.begin[j]; u < c.begin[j + 1]; ++u) sum += c.uses[u].second * g[c.uses[u].first];
        return sum;
    };
    std::size_t j = 0;
    for (; j + 1 < c.columns; j += 2) {
        const DoublePair value = DoublePair{total(j), total(j + 1)} * DoublePair{chain[j], chain[j + 1]} *
                                 xcore::splat(w) / xcore::splat(sigma);
        out[j] = negative ? value[0] : -value[0];
        out[j + 1] = negative ? value[1] : -value[1];
    }
    for (; j < c.columns; ++j) {
        const double value = total(j) * chain[j] * w / sigma;
        out[j] = negative ? value : -value;
    }
}

}  // namespace fitting
