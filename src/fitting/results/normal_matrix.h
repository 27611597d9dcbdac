#pragma once
// The normal matrix of a row-major Jacobian with rescaled columns,
// A = sum over rows of (J_ij / d_j)(J_ik / d_k), its upper triangle (k >= j).
// For a few columns the sums stay in registers, two of them in the lanes of
// each, and every lane adds the same products in the same order as one sum at
// a time does: the same bits, without a trip through memory per row.

#include <algorithm>
#include <cstddef>

#include "primitives/double_pair.h"

namespace fitting {

namespace detail {

// One sum per entry, row after row, added onto a; the reference the others match.
inline void normalMatrixRows(const double* jacobian, std::size_t rows, std::size_t n, const double* divisors,
                             double* a, double* row)
{
    for (std::size_t i = 0; i < rows; ++i) {
        const double* src = jacobian + i * n;
        for (std::size_t j = 0; j < n; ++j) row[j] = src[j] / divisors[j];
        for (std::size_t j = 0; j < n; ++j) {
            const double rj = row[j];
            double* aj = a + j * n;
            for (std::size_t k = j; k < n; ++k) aj[k] += rj * row[k];
        }
    }
}

template <std::size_t N>
void normalMatrixFixed(const double* jacobian, std::size_t rows, const double* divisors, double* a)
{
    using xcore::DoublePair;
    constexpr std::size_t P = (N + 1) / 2;  // pairs per row, the last one padded for odd N
    DoublePair d[P];
    for (std::size_t p = 0; p < P; ++p) d[p] = DoublePair{divisors[2 * p], 2 * p + 1 < N ? divisors[2 * p + 1] : 1.0};
    // sum[j][p]: entries (j, 2p) and (j, 2p + 1); those left of the diagonal are not kept.
    DoublePair sum[N][P];
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t p = 0; p < P; ++p) sum[j][p] = xcore::splat(0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        const double* src = jacobian + i * N;
        DoublePair row[P];
        for (std::size_t p = 0; p < P; ++p) row[p] = DoublePair{src[2 * p], 2 * p + 1 < N ? src[2 * p + 1] : 0.0} / d[p];
        for (std::size_t j = 0; j < N; ++j) {
            const DoublePair rj = xcore::splat(row[j / 2][j % 2]);
            for (std::size_t p = j / 2; p < P; ++p) sum[j][p] += rj * row[p];
        }
    }
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t k = j; k < N; ++k) a[j * N + k] = sum[j][k / 2][k % 2];
}

}  // namespace detail

// The normal matrix into a (n x n, row-major): its upper triangle, zeros below;
// row is n doubles of scratch.
inline void normalMatrix(const double* jacobian, std::size_t rows, std::size_t n, const double* divisors, double* a,
                         double* row)
{
    std::fill(a, a + n * n, 0.0);
    switch (n) {
    case 2: return detail::normalMatrixFixed<2>(jacobian, rows, divisors, a);
    case 3: return detail::normalMatrixFixed<3>(jacobian, rows, divisors, a);
    case 4: return detail::normalMatrixFixed<4>(jacobian, rows, divisors, a);
    case 5: return detail::normalMatrixFixed<5>(jacobian, rows, divisors, a);
    case 6: return detail::normalMatrixFixed<6>(jacobian, rows, divisors, a);
    default: return detail::normalMatrixRows(jacobian, rows, n, divisors, a, row);
    }
}

}  // namespace fitting
