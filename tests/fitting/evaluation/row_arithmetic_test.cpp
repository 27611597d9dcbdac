#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/row_arithmetic.h"

namespace {

using namespace fitting;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Rows taken two at a time give each row the one-row arithmetic, bit for bit:
// even and odd counts (the tail), measured values in place among other rows of
// their trace, both signs, sigmas of 1 beside others; the sum of squares is the
// rows' own.
TEST(RowArithmetic, ResidualRowsAreTheOneRowArithmetic)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::uniform_real_distribution<double> sigma(0.01, 2.0);
    for (std::size_t count : {0U, 1U, 2U, 3U, 8U, 9U})
        for (std::size_t stride : {1U, 3U})
            for (bool negative : {false, true})
                for (bool unit : {false, true}) {
                    SCOPED_TRACE(testing::Message() << count << " rows, stride " << stride
                                                    << (negative ? ", negative" : "")
                                                    << (unit ? ", sigmas 1 but the second" : ""));
                    std::vector<double> measured(count * stride + 1), simulated(count), sigmas(count);
                    for (double& v : measured) v = value(rng);
                    for (double& v : simulated) v = value(rng);
                    for (std::size_t m = 0; m < sigmas.size(); ++m) sigmas[m] = unit && m != 1 ? 1.0 : sigma(rng);
                    const double w = std::sqrt(0.37);
                    std::vector<double> out(count + 1, 99.0);
                    const double sse = residualRows(measured.data(), stride, simulated.data(), sigmas.data(), w,
                                                    negative, count, out.data());
                    double expectedSse = 0.0;
                    for (std::size_t m = 0; m < count; ++m) {
                        const double y = measured[m * stride];
                        const double r = (negative ? y - simulated[m] : simulated[m] - y) * w / sigmas[m];
                        EXPECT_EQ(bits(out[m]), bits(r)) << "row " << m;
                        expectedSse += r * r;
                    }
                    EXPECT_EQ(out[count], 99.0);
                    EXPECT_NEAR(sse, expectedSse, 1e-14 * expectedSse);
                }
}

// A Jacobian row, columns two at a time: each entry is its column's sum of uses
// times the chain factor, weight and sigma, bit for bit, for even and odd column
// counts, one use per column and a column with two uses beside one with none
// (a ratio follower; a start concentration of another experiment).
TEST(RowArithmetic, JacobianRowIsTheOneColumnArithmetic)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> g(6);
    for (double& v : g) v = value(rng);
    const struct {
        const char* name;
        std::vector<std::pair<int, double>> uses;
        std::vector<std::size_t> begin;
    } cases[] = {
        {"one column", {{2, 1.0}}, {0, 1}},
        {"four columns", {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, {0, 1, 2, 3, 4}},
        {"five columns", {{4, 1.0}, {0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, {0, 1, 2, 3, 4, 5}},
        {"a follower and an empty column", {{0, 1.0}, {1, 1.0}, {5, 0.25}, {2, 1.0}}, {0, 1, 3, 3, 4}},
    };
    for (const auto& c : cases)
        for (bool negative : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (negative ? ", negative" : ""));
            const std::size_t columns = c.begin.size() - 1;
            std::vector<double> chain(columns);
            for (double& v : chain) v = value(rng);
            const double w = std::sqrt(2.5);
            const double sigma = 0.3;
            std::vector<double> out(columns + 1, 99.0);
            jacobianRow(g.data(), columnUses(c.uses.data(), c.begin.data(), columns), chain.data(), w, sigma, negative,
                        out.data());
            for (std::size_t j = 0; j < columns; ++j) {
                double total = 0.0;
                for (std::size_t u = c.begin[j]; u < c.begin[j + 1]; ++u) total += c.uses[u].second * g[c.uses[u].first];
                const double v = total * chain[j] * w / sigma;
                EXPECT_EQ(bits(out[j]), bits(negative ? v : -v)) << "column " << j;
            }
            EXPECT_EQ(out[columns], 99.0);
        }
}

// Rows of several points at once: each the one-point arithmetic, bit for bit,
// for the column counts of the fixed kernels and beyond, uses of other
// sensitivities than their own column's, sigmas of 1 among others, rows apart.
TEST(RowArithmetic, JacobianRowsOfAChunkAreTheOnePointArithmetic)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (std::size_t columns : {1U, 4U, 5U, 8U, 9U})
        for (bool negative : {false, true}) {
            SCOPED_TRACE(testing::Message() << columns << " columns" << (negative ? ", negative" : ""));
            const std::size_t S = columns + 1, count = 7, stride = columns + 2;
            std::vector<std::pair<int, double>> uses;
            std::vector<std::size_t> begin{0};
            for (std::size_t j = 0; j < columns; ++j) {
                uses.emplace_back(static_cast<int>((j + 1) % S), value(rng));
                begin.push_back(uses.size());
            }
            std::vector<double> g(S * count), chain(columns), sigmas(count);
            for (double& v : g) v = value(rng);
            for (double& v : chain) v = value(rng);
            for (std::size_t l = 0; l < count; ++l) sigmas[l] = l % 3 == 0 ? 1.0 : 0.1 + std::abs(value(rng));
            const double w = std::sqrt(1.7);
            const ColumnUses c = columnUses(uses.data(), begin.data(), columns);
            std::vector<double> out(stride * count, 99.0);
            jacobianRows(g.data(), S, count, c, chain.data(), w, sigmas.data(), negative, out.data(), stride);
            for (std::size_t l = 0; l < count; ++l) {
                for (std::size_t j = 0; j < columns; ++j) {
                    const double v = (0.0 + uses[j].second * g[l * S + uses[j].first]) * chain[j] * w / sigmas[l];
                    EXPECT_EQ(bits(out[l * stride + j]), bits(negative ? v : -v)) << "point " << l << ", column " << j;
                }
                for (std::size_t j = columns; j < stride; ++j) EXPECT_EQ(out[l * stride + j], 99.0);
            }
        }
}

}  // namespace
