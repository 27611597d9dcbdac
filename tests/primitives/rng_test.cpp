#include "primitives/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Reference values come from a separate Python implementation of MT19937
// (init_genrand seeding), with the 64-bit sum (u2 << 32 | u1) * 2^-64 and the
// single-precision u * 2^-32 scaling evaluated outside this code base.

TEST(Rng, UniformDoubleMatchesReferenceSequence)
{
    xcore::Rng rng(12345);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(0.0, 1.0), 0.8901547132827379);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(0.0, 1.0), 0.13070729405534817);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(0.0, 1.0), 0.039759496502559354);

    // Reversed bounds: the lower one is the start of the range.
    rng.seed(12345);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(5.0, -3.0), 4.121237706261903);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(5.0, -3.0), -1.9543416475572146);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(5.0, -3.0), -2.6819240279795253);
}

TEST(Rng, UniformFloatMatchesReferenceSequence)
{
    xcore::Rng rng(777);
    EXPECT_EQ(rng.uniformFloat(2.0f, -1.0f), -0.5420087575912476f);
    EXPECT_EQ(rng.uniformFloat(2.0f, -1.0f), 0.9393491744995117f);
    EXPECT_EQ(rng.uniformFloat(2.0f, -1.0f), -0.09293019771575928f);
}

TEST(Rng, FloatTakesOneWordAndDoubleTwo)
{
    // Reference: word 1 -> float, words 2 and 3 -> double.
    xcore::Rng rng(777);
    EXPECT_EQ(rng.uniformFloat(0.0f, 1.0f), 0.15266373753547668f);
    EXPECT_DOUBLE_EQ(rng.uniformDouble(0.0, 1.0), 0.3023566146489349);
}

TEST(Rng, EqualBoundsReturnWithoutDrawing)
{
    xcore::Rng rng(12345);
    EXPECT_EQ(rng.uniformInt(5, 5), 5);
    EXPECT_EQ(rng.uniformInt(-2, -2), -2);
    // The sequence is untouched: still the first reference draw.
    EXPECT_DOUBLE_EQ(rng.uniformDouble(0.0, 1.0), 0.8901547132827379);
}

TEST(Rng, UniformIntCoversHalfOpenRangeInEitherOrder)
{
    xcore::Rng rng(1);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = rng.uniformInt(7, 3);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 6);
        seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6}));

    // A range of one value.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(rng.uniformInt(-4, -3), -4);
}

TEST(Rng, SameSeedSameSequencesAndCopiesAreIndependent)
{
    xcore::Rng a(99);
    xcore::Rng b(99);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(a.uniformDouble(-1.0, 1.0), b.uniformDouble(-1.0, 1.0));
        EXPECT_EQ(a.gaussian(), b.gaussian());
    }

    xcore::Rng copy = a;
    const float fromCopy = copy.gaussian();
    const double fromCopyD = copy.uniformDouble(0.0, 1.0);
    EXPECT_EQ(a.gaussian(), fromCopy);
    EXPECT_EQ(a.uniformDouble(0.0, 1.0), fromCopyD);
}

TEST(Rng, ReseedDropsCachedNormal)
{
    xcore::Rng fresh(2024);
    const float first = fresh.gaussian();
    const float second = fresh.gaussian();

    // One draw leaves a cached value behind; re-seeding must discard it.
    xcore::Rng rng(5);
    rng.gaussian();
    rng.seed(2024);
    EXPECT_EQ(rng.gaussian(), first);
    EXPECT_EQ(rng.gaussian(), second);
}

TEST(Rng, GaussianHasUnitSpread)
{
    xcore::Rng rng(314);
    const int n = 20000;
    double sum = 0.0;
    double sumSq = 0.0;
    for (int i = 0; i < n; ++i) {
        const double g = rng.gaussian();
        sum += g;
        sumSq += g * g;
    }
    const double mean = sum / n;
    const double var = sumSq / n - mean * mean;
    // Five standard errors.
    EXPECT_NEAR(mean, 0.0, 5.0 / std::sqrt(double(n)));
    EXPECT_NEAR(var, 1.0, 5.0 * std::sqrt(2.0 / n));
}

TEST(Rng, GaussianNormalizedStaysInUnitInterval)
{
    xcore::Rng rng(8);
    for (int i = 0; i < 1000; ++i) {
        const float v = rng.gaussianNormalized(10.0f);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    // Scale 0 gives exactly the centre.
    EXPECT_EQ(rng.gaussianNormalized(0.0f), 0.5f);
}

TEST(Rng, UnseededGeneratorsWork)
{
    xcore::Rng a;
    xcore::Rng b;
    b.seedFromTime();
    for (int i = 0; i < 100; ++i) {
        const double x = a.uniformDouble(2.0, 3.0);
        const double y = b.uniformDouble(2.0, 3.0);
        ASSERT_GE(x, 2.0);
        ASSERT_LT(x, 3.0);
        ASSERT_GE(y, 2.0);
        ASSERT_LT(y, 3.0);
    }
}

} // namespace
