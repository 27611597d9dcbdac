#pragma once
// The per-point arithmetic of a block of residual rows and of Jacobian rows.
// Both take several items at a time in the lanes of one register, each lane the
// one-item arithmetic of the tail: the same bits, at a fraction of the
// divisions. A division by a sigma of 1 (the data without sigmas) is left out:
// x / 1 is x.

#include <cstddef>
#include <utility>

#include "primitives/double_pair.h"

namespace fitting {

// out[m] = (simulated - measured) w / sigma (measured - simulated when
// `negative`), measured[m * stride]; returns the sum of the squares.
double residualRows(const double* measured, std::size_t stride, const double* simulated, const double* sigmas,
                    double w, bool negative, std::size_t count, double* out);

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
        DoublePair value = DoublePair{total(j), total(j + 1)} * DoublePair{chain[j], chain[j + 1]} * xcore::splat(w);
        if (sigma != 1.0) value = value / xcore::splat(sigma);
        out[j] = negative ? value[0] : -value[0];
        out[j + 1] = negative ? value[1] : -value[1];
    }
    for (; j < c.columns; ++j) {
        double value = total(j) * chain[j] * w;
        if (sigma != 1.0) value = value / sigma;
        out[j] = negative ? value : -value;
    }
}

// jacobianRow for `count` points: point l's sensitivities at g + l S, its
// sigma sigmas[l] and its row at out + l stride.
void jacobianRows(const double* g, std::size_t S, std::size_t count, const ColumnUses& c, const double* chain,
                  double w, const double* sigmas, bool negative, double* out, std::size_t stride);

}  // namespace fitting
