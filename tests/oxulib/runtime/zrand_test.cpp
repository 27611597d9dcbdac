/*
 * Checks the random generators draw by draw against models where the sequence is fixed, and by
 * range or statistics elsewhere. The generator state is process-wide, so a test that predicts the
 * main generator seeds it and a ReferenceMt alike, then takes one reference word for each draw it
 * expects. A call that consumed a word too many or too few would shift every later comparison.
 */
#include "oxulib/runtime/zrand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Straight transcription of the published 1998 MT19937 (sgenrand / genrand),
// independent of the standard library's engine.
class ReferenceMt {
public:
    // Fills the state by repeated multiplication modulo 2^32 and leaves mti_ at kN, so the first
    // next() regenerates the whole block before giving a word.
    explicit ReferenceMt(std::uint32_t seed)
    {
        mt_[0] = seed;
        for (mti_ = 1; mti_ < kN; ++mti_) mt_[mti_] = 69069u * mt_[mti_ - 1];
    }

    std::uint32_t next()
    {
        static const std::uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
        std::uint32_t y = 0;
        if (mti_ >= kN) {
            int kk = 0;
            // The new word kk depends on words kk, kk + 1 and kk + 397 modulo 624. The work is
            // split into ranges so that no index needs a modulo, and it must run upwards because
            // later words use ones already renewed: word 227 reads the new word 0.
            for (; kk < kN - kM; ++kk) {
                y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
                mt_[kk] = mt_[kk + kM] ^ (y >> 1) ^ mag01[y & 0x1u];
            }
            for (; kk < kN - 1; ++kk) {
                y = (mt_[kk] & kUpper) | (mt_[kk + 1] & kLower);
                mt_[kk] = mt_[kk + (kM - kN)] ^ (y >> 1) ^ mag01[y & 0x1u];
            }
            // The last word wraps around and pairs with word 0, which is already renewed.
            y = (mt_[kN - 1] & kUpper) | (mt_[0] & kLower);
            mt_[kN - 1] = mt_[kM - 1] ^ (y >> 1) ^ mag01[y & 0x1u];
            mti_ = 0;
        }
        // The shifts and masks below change only the copy; the stored word stays as it is for the
        // next regeneration.
        y = mt_[mti_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr int kN = 624;
    static constexpr int kM = 397;
    static constexpr std::uint32_t kUpper = 0x80000000u;
    static constexpr std::uint32_t kLower = 0x7fffffffu;
    std::uint32_t mt_[kN];
    int mti_ = 0;
};

TEST(Zrand, MainGeneratorMatchesPublishedMt19937With1998Seeding)
{
    for (const std::uint32_t seed : {1u, 4357u, 19650218u, 0xdeadbeefu}) {
        // Seeds above INT_MAX become negative here but keep their 32 bits, so both generators
        // start alike.
        zrandSeed(static_cast<int>(seed));
        ReferenceMt ref(seed);
        // Past two block regenerations; zrandD exposes the raw draw exactly.
        for (int i = 0; i < 1500; ++i)
            ASSERT_EQ(zrandD(0.0, 1.0), ref.next() / 4294967295.0) << "seed " << seed << " draw " << i;
    }
}

TEST(Zrand, IntegerAndFloatDrawsUseTheSameWords)
{
    zrandSeed(99);
    ReferenceMt ref(99);
    EXPECT_EQ(zrandI(0, 100), static_cast<int>(ref.next() % 100));
    // The upper bound is excluded: the span is 7 - (-5) = 12, so results run from -5 to 6.
    EXPECT_EQ(zrandI(-5, 7), -5 + static_cast<int>(ref.next() % 12));
    // b below a draws from [b, a)
    EXPECT_EQ(zrandI(10, 3), 3 + static_cast<int>(ref.next() % 7));
    // a span beyond int does not overflow
    const std::uint32_t w = ref.next();
    // The span is 2^32 - 1, which fits only an unsigned word, and the sum is formed in 64 bits
    // before it is narrowed.
    EXPECT_EQ(zrandI(INT_MIN, INT_MAX), static_cast<int>(static_cast<std::int64_t>(INT_MIN) + w % 0xFFFFFFFFu));
    // Floats scale the word by 2^-32, whereas zrandD divides by 2^32 - 1.
    EXPECT_EQ(zrandF(2.0f, 4.0f), 2.0f + 2.0f * static_cast<float>(ref.next()) * 0x1p-32f);
}

TEST(Zrand, UnseededFirstDrawEqualsSeed4357)
{
    // A fresh process: nothing has seeded the generator yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program afresh for the child, so draws made by earlier
    // tests cannot matter. The exit code carries the comparison back.
    EXPECT_EXIT(
        {
            const int first = zrandI(0, 100);
            zrandSeed(4357);
            std::exit(first == zrandI(0, 100) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Zrand, EqualBoundsDoNotDraw)
{
    zrandSeed(7);
    ReferenceMt ref(7);
    // No word may be used up here, so the next draw still equals the reference's first one.
    EXPECT_EQ(zrandI(5, 5), 5);
    EXPECT_EQ(zrandD(0.0, 1.0), ref.next() / 4294967295.0);
}

TEST(Zrand, SameSeedRepeatsMainAndRandSequences)
{
    std::vector<int> a;
    std::vector<int> b;
    zrandSeed(1234);
    // Combining both generators in one value makes the test fail if the seed resets only one of
    // them.
    for (int i = 0; i < 20; ++i) a.push_back(zrandI(0, 1000) ^ zrandFastI(0, 1000));
    zrandSeed(1234);
    for (int i = 0; i < 20; ++i) b.push_back(zrandI(0, 1000) ^ zrandFastI(0, 1000));
    EXPECT_EQ(a, b);
}

TEST(Zrand, FastVariantsStayInTheirRanges)
{
    zrandSeed(5);
    for (int i = 0; i < 2000; ++i) {
        const float f = zrandFastF(3.0f, 1.0f);
        ASSERT_GE(f, 1.0f);
        ASSERT_LT(f, 3.0f);
        const double d = zrandFastD(0.0, 1.0);
        ASSERT_LT(d, 1.0);
        const int k = zrandFastI(9, 4);
        ASSERT_GE(k, 4);
        ASSERT_LT(k, 9);
    }
    EXPECT_EQ(zrandFastI(3, 3), 3);
}

TEST(Zrand, SecondGeneratorIsXorshiftMultiply)
{
    // Nothing is seeded here: the three draws must be the first ones taken from this starting
    // state.
    std::uint64_t v = 4101842887655102017ull;
    for (int i = 0; i < 3; ++i) {
        v ^= v >> 21;
        v ^= v << 25;
        v ^= v >> 4;
        v *= 2685821657736338717ull;
        EXPECT_EQ(zrandNRI(10, 1010), 10 + static_cast<int>(static_cast<std::uint32_t>(v) % 1000u));
    }
}

TEST(Zrand, BiasedChoice)
{
    const int onlyLast[] = {0, 0, 5};
    // Entries of weight zero can never be chosen, so the result is fixed whatever state the
    // generator is in.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(zrandBiasI(onlyLast, 3, -1), 2);

    // Weights 1, 1 with a claimed total of 10: index 0 only for the draw 0.
    const int pair[] = {1, 1};
    zrandSeed(42);
    ReferenceMt ref(42);
    for (int i = 0; i < 300; ++i) {
        // Draws 0 and 1 fall on the two weights; 2 to 9 lie beyond their sum and go to the last
        // index. A draw of 7 therefore gives 1.
        const int expected = ref.next() % 10 == 0 ? 0 : 1;
        ASSERT_EQ(zrandBiasI(pair, 2, 10), expected);
    }
    // No weights: count - 1.
    EXPECT_EQ(zrandBiasI(nullptr, 0, 5), -1);
}

TEST(Zrand, NormalDeviates)
{
    zrandSeed(11);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zrandGaussianNormalizedF(0.0f), 0.5f);
    double sum = 0.0;
    double sumSq = 0.0;
    // With 40000 samples the mean has a standard error of 0.005 and the variance one of about
    // 0.007, so both margins below are wider than five of them.
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const double g = zrandGaussianF();
        sum += g;
        sumSq += g * g;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(sumSq / n - mean * mean, 1.0, 0.04);
    for (int i = 0; i < 500; ++i) {
        const float u = zrandGaussianNormalizedF(0.3f);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

TEST(Zrand, ZipfEndsForEveryExponent)
{
    // For exponents up to 1 the series behind the distribution diverges, so a fixed 1.0 is
    // expected.
    EXPECT_EQ(zrandZipf(1.0), 1.0);
    EXPECT_EQ(zrandZipf(0.5), 1.0);
    zrandSeed(3);
    int ones = 0;
    // The share of ones then varies by about 0.008, well inside the margin of 0.03.
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        const double x = zrandZipf(2.0);
        ASSERT_GE(x, 1.0);
        ASSERT_EQ(x, std::floor(x));
        ones += x == 1.0;
    }
    // P(X = 1) = 1 / zeta(2) = 6 / pi^2 = 0.6079
    EXPECT_NEAR(static_cast<double>(ones) / n, 6.0 / (M_PI * M_PI), 0.03);
}

} // namespace
