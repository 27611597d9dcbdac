#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/results/normal_matrix.h"

namespace {

// The sums kept in registers, two to a register, are the sums taken one at a
// time, bit for bit: even and odd column counts, no row, one row and many,
// columns rescaled by divisors of either sign; whatever a held is replaced.
TEST(NormalMatrix, RegisterSumsAreTheOneAtATimeSums)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    for (std::size_t n = 1; n <= 7; ++n)
        for (std::size_t rows : {0U, 1U, 1001U}) {
            SCOPED_TRACE(testing::Message() << n << " columns, " << rows << " rows");
            std::vector<double> jacobian(rows * n), divisors(n);
            for (double& v : jacobian) v = value(rng);
            for (double& v : divisors) v = value(rng);
            std::vector<double> a(n * n), reference(n * n), row(n);
            for (double& v : a) v = value(rng);
            fitting::normalMatrix(jacobian.data(), rows, n, divisors.data(), a.data(), row.data());
            fitting::detail::normalMatrixRows(jacobian.data(), rows, n, divisors.data(), reference.data(), row.data());
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = j; k < n; ++k)
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[j * n + k]), std::bit_cast<std::uint64_t>(reference[j * n + k]))
                        << j << "," << k;
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < j; ++k) EXPECT_EQ(a[j * n + k], 0.0);
        }
}

}  // namespace
