#pragma once
// The per-point arithmetic of a block of residual rows and of Jacobian rows.
// Both take two items at a time in the lanes of one register, each lane the
// one-item arithmetic of the tail: the same bits, at half the divisions. A
// division by a sigma of 1 (the data without sigmas) is left out: x / 1 is x.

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
        DoublePair r = (negative ? y - yhat : yhat - y) * xcore::splat(w);
        if (sigmas[m] != 1.0 || sigmas[m + 1] != 1.0) r = r / DoublePair{sigmas[m], sigmas[m + 1]};
        out[m] = r[0];
        out[m + 1] = r[1];
        squares += r * r;
    }
    for (; m < count; ++m) {
        const double y = measured[m * stride];
        double r = (negative ? y - simulated[m] : simulated[m] - y) * w;
        if (sigmas[m] != 1.0) r = r / sigmas[m];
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

namespace detail {

// jacobianRows of N columns of one use each, the uses and factors held in
// registers across the points.
template <std::size_t N>
void jacobianRowsFixed(const double* g, std::size_t S, std::size_t count, const ColumnUses& c, const double* chain,
                       double w, const double* sigmas, bool negative, double* out, std::size_t stride)
{
    using xcore::DoublePair;
    int index[N];
    double factor[N];
    double links[N];
    for (std::size_t j = 0; j < N; ++j) {
        index[j] = c.uses[j].first;
        factor[j] = c.uses[j].second;
        links[j] = chain[j];
    }
    for (std::size_t l = 0; l < count; ++l, g += S, out += stride) {
        const double sigma = sigmas[l];
        std::size_t j = 0;
        for (; j + 1 < N; j += 2) {
            DoublePair value = DoublePair{0.0 + factor[j] * g[index[j]], 0.0 + factor[j + 1] * g[index[j + 1]]} *
                               DoublePair{links[j], links[j + 1]} * xcore::splat(w);
            if (sigma != 1.0) value = value / xcore::splat(sigma);
            out[j] = negative ? value[0] : -value[0];
            out[j + 1] = negative ? value[1] : -value[1];
        }
        if constexpr (N % 2 == 1) {
            double value = (0.0 + factor[N - 1] * g[index[N - 1]]) * links[N - 1] * w;
            if (sigma != 1.0) value = value / sigma;
            out[N - 1] = negative ? value : -value;
        }
    }
}

}  // namespace detail

// jacobianRow for `count` points: point l's sensitivities at g + l S, its
// sigma sigmas[l] and its row at out + l stride.
inline void jacobianRows(const double* g, std::size_t S, std::size_t count, const ColumnUses& c, const double* chain,
                         double w, const double* sigmas, bool negative, double* out, std::size_t stride)
{
    if (c.oneEach) {
        switch (c.columns) {
        case 1: return detail::jacobianRowsFixed<1>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 2: return detail::jacobianRowsFixed<2>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 3: return detail::jacobianRowsFixed<3>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 4: return detail::jacobianRowsFixed<4>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 5: return detail::jacobianRowsFixed<5>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 6: return detail::jacobianRowsFixed<6>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 7: return detail::jacobianRowsFixed<7>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 8: return detail::jacobianRowsFixed<8>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        default: break;
        }
    }
    for (std::size_t l = 0; l < count; ++l) jacobianRow(g + l * S, c, chain, w, sigmas[l], negative, out + l * stride);
}

}  // namespace fitting
