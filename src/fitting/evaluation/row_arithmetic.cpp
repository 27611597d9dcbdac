#include "fitting/evaluation/row_arithmetic.h"

#include "primitives/double_quad.h"

// The wide vectors never cross a call: their helpers are inlined into both
// builds of each function (double_quad.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fitting {

using xcore::DoubleQuad;
using xcore::loadQuad;
using xcore::splat4;
using xcore::storeQuad;

PELLAN_WIDE_CLONES double residualRows(const double* measured, std::size_t stride, const double* simulated,
                                       const double* sigmas, double w, bool negative, std::size_t count, double* out)
{
    // The sum of squares (a progress figure) adds each lane on its own.
    DoubleQuad squares = splat4(0.0);
    // Splatted once: written in the loop, they were built again at every step.
    const DoubleQuad weights = splat4(w);
    const DoubleQuad ones = splat4(1.0);
    std::size_t m = 0;
    for (; m + 3 < count; m += 4) {
        const DoubleQuad y = {measured[m * stride], measured[(m + 1) * stride], measured[(m + 2) * stride],
                              measured[(m + 3) * stride]};
        const DoubleQuad yhat = loadQuad(simulated + m);
        DoubleQuad r = (negative ? y - yhat : yhat - y) * weights;
        const DoubleQuad s = loadQuad(sigmas + m);
        const xcore::DoubleQuadMask unit = s == ones;
        if ((unit[0] & unit[1] & unit[2] & unit[3]) == 0) r = r / s;
        storeQuad(out + m, r);
        squares += r * r;
    }
    double sum = xcore::laneSum(squares);
    for (; m < count; ++m) {
        const double y = measured[m * stride];
        double r = (negative ? y - simulated[m] : simulated[m] - y) * w;
        if (sigmas[m] != 1.0) r = r / sigmas[m];
        out[m] = r;
        sum += r * r;
    }
    return sum;
}

namespace {

// jacobianRows of N columns of one use each, the uses and factors held in
// registers across the points, four columns to a register.
template <std::size_t N>
[[gnu::always_inline]] inline void jacobianRowsFixed(const double* g, std::size_t S, std::size_t count,
                                                     const ColumnUses& c, const double* chain, double w,
                                                     const double* sigmas, bool negative, double* out,
                                                     std::size_t stride)
{
    int index[N];
    double factor[N];
    double links[N];
    for (std::size_t j = 0; j < N; ++j) {
        index[j] = c.uses[j].first;
        factor[j] = c.uses[j].second;
        links[j] = chain[j];
    }
    // Column j the point's sensitivity j, as a fit of rate constants alone has
    // it: four of them loaded at once.
    bool inOrder = S >= N;
    for (std::size_t j = 0; j < N; ++j) inOrder = inOrder && index[j] == static_cast<int>(j);
    // Splatted once: written in the loop, they were built again at every row.
    const DoubleQuad zeros = splat4(0.0);
    const DoubleQuad weights = splat4(w);
    for (std::size_t l = 0; l < count; ++l, g += S, out += stride) {
        const double sigma = sigmas[l];
        std::size_t j = 0;
        for (; j + 3 < N; j += 4) {
            const DoubleQuad sums =
                inOrder ? zeros + loadQuad(factor + j) * loadQuad(g + j)
                        : DoubleQuad{0.0 + factor[j] * g[index[j]], 0.0 + factor[j + 1] * g[index[j + 1]],
                                     0.0 + factor[j + 2] * g[index[j + 2]], 0.0 + factor[j + 3] * g[index[j + 3]]};
            DoubleQuad value = sums * loadQuad(links + j) * weights;
            if (sigma != 1.0) value = value / splat4(sigma);
            storeQuad(out + j, negative ? value : -value);
        }
        for (; j < N; ++j) {
            double value = (0.0 + factor[j] * g[index[j]]) * links[j] * w;
            if (sigma != 1.0) value = value / sigma;
            out[j] = negative ? value : -value;
        }
    }
}

}  // namespace

PELLAN_WIDE_CLONES void jacobianRows(const double* g, std::size_t S, std::size_t count, const ColumnUses& c,
                                     const double* chain, double w, const double* sigmas, bool negative, double* out,
                                     std::size_t stride)
{
    if (c.oneEach) {
        switch (c.columns) {
        case 1: return jacobianRowsFixed<1>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 2: return jacobianRowsFixed<2>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 3: return jacobianRowsFixed<3>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 4: return jacobianRowsFixed<4>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 5: return jacobianRowsFixed<5>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 6: return jacobianRowsFixed<6>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 7: return jacobianRowsFixed<7>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        case 8: return jacobianRowsFixed<8>(g, S, count, c, chain, w, sigmas, negative, out, stride);
        default: break;
        }
    }
    for (std::size_t l = 0; l < count; ++l) jacobianRow(g + l * S, c, chain, w, sigmas[l], negative, out + l * stride);
}

}  // namespace fitting
