/*
 * Supplies random numbers from three separate sources: a Mersenne Twister behind the plain,
 * Gaussian, Zipf and weighted functions, std::rand() behind the zrandFast ones, and the word nrv
 * behind zrandNRI(). zrandSeed() resets the first two and leaves nrv alone. The state is global
 * and unlocked, so threads that share it must take turns.
 */
#include "oxulib/runtime/zrand.h"

#include "primitives/rng.h"

#include <spdlog/spdlog.h>
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace {

constexpr std::uint32_t kDefaultSeed = 4357;

std::mt19937 mainEngine;
bool mainSeeded = false;

// Must never be 0, which the shifts would keep at 0; from a non-zero start the shifts and the odd
// multiplier cannot reach it.
std::uint64_t nrv = 4101842887655102017ull;

float cachedGaussian = 0.0f;
bool cachedGaussianValid = false;

std::uint32_t draw()
{
    // Seeding on first use also restarts std::rand().
    if (!mainSeeded) zrandSeed(static_cast<int>(kDefaultSeed));
    return static_cast<std::uint32_t>(mainEngine());
}

float gaussianDeviate()
{
    // Each accepted point yields two deviates; the second waits here for the next call.
    if (cachedGaussianValid) {
        cachedGaussianValid = false;
        return cachedGaussian;
    }
    float x = 0.0f;
    float y = 0.0f;
    float s = 0.0f;
    // Keeps points inside the unit circle; s = 0 would break the logarithm and the division. For s
    // = 0.5, f is about 1.665.
    do {
        x = 2.0f * zrandF(0.0f, 1.0f) - 1.0f;
        y = 2.0f * zrandF(0.0f, 1.0f) - 1.0f;
        s = x * x + y * y;
    } while (s >= 1.0f || s == 0.0f);
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    cachedGaussian = y * f;
    cachedGaussianValid = true;
    return x * f;
}

// lo + r mod span in 64 bits, so spans beyond int do not overflow.
int offsetInSpan(int lo, int hi, std::uint64_t r)
{
    // Needs lo < hi, as a zero span would divide by zero; hi is excluded. With lo = -2, hi = 3 and
    // r = 7, the span is 5 and the result 0.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo);
    return static_cast<int>(static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(r % span));
}

} // namespace

void zrandSeed(int seed)
{
    xcore::seedClassicMt(mainEngine, static_cast<std::uint32_t>(seed));
    mainSeeded = true;
    std::srand(static_cast<unsigned>(seed));
}

int zrandSeedFromTime()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Microseconds only, so seeds lie between 0 and 999999.
    const int seed = static_cast<int>(tv.tv_usec);
    zrandSeed(seed);
    return seed;
}

int zrandI(int a, int b)
{
    // Equal bounds draw nothing, so the sequence does not advance; zrandNRI() advances first.
    if (a == b) return a;
    const std::uint32_t r = draw();
    return a < b ? offsetInSpan(a, b, r) : offsetInSpan(b, a, r);
}

float zrandF(float a, float b)
{
    // The largest draws round up to 2^32 as float, so b itself can come out.
    return a + (b - a) * static_cast<float>(draw()) * 0x1p-32f;
}

double zrandD(double a, double b)
{
    return a + (b - a) * static_cast<double>(draw()) / 4294967295.0;
}

int zrandFastI(int a, int b)
{
    if (a == b) return a;
    const auto r = static_cast<std::uint64_t>(std::rand());
    return a < b ? offsetInSpan(a, b, r) : offsetInSpan(b, a, r);
}

float zrandFastF(float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    // Fifteen bits give 32768 possible fractions, from 0 to 32767/32768.
    return lo + static_cast<float>(std::rand() & 32767) * 0x1p-15f * (hi - lo);
}

double zrandFastD(double a, double b)
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return lo + static_cast<double>(std::rand() & 32767) * 0x1p-15 * (hi - lo);
}

int zrandNRI(int a, int b)
{
    nrv ^= nrv >> 21;
    nrv ^= nrv << 25;
    nrv ^= nrv >> 4;
    nrv *= 2685821657736338717ull;
    if (a == b) return a;
    const auto low = static_cast<std::uint32_t>(nrv);
    return a < b ? offsetInSpan(a, b, low) : offsetInSpan(b, a, low);
}

float zrandGaussianF()
{
    return gaussianDeviate();
}

float zrandGaussianNormalizedF(float scale)
{
    // Centred on 0.5: with scale 0.25, deviates beyond 2 either way are clamped.
    return std::clamp(gaussianDeviate() * scale + 0.5f, 0.0f, 1.0f);
}

double zrandZipf(double exponent)
{
    // The rejection loop never ends for an exponent of 1 or less.
    if (!(exponent > 1.0)) {
        spdlog::warn("zrandZipf: exponent {} is not above 1; returning 1", exponent);
        return 1.0;
    }
    const double q = exponent - 1.0;
    const double b = std::pow(2.0, q);
    for (;;) {
        const double u = zrandD(0.0, 1.0);
        const double v = zrandD(0.0, 1.0);
        if (u <= 0.0) continue;
        // For exponent 2, q = 1 and b = 2: u = 0.3 gives x = 3 and t = 4/3, accepted when v is at
        // most 2/3.
        const double x = std::floor(std::pow(u, -1.0 / q));
        if (!std::isfinite(x)) continue;
        const double t = std::pow(1.0 + 1.0 / x, q);
        if (v * x * (t - 1.0) / (b - 1.0) <= t / b) return x;
    }
}

int zrandBiasI(const int* weights, int count, int total)
{
    int r = 0;
    // A negative total means sum the weights here; 0 ignores them and picks evenly.
    if (total < 0) {
        std::int64_t sum = 0;
        for (int i = 0; i < count; ++i) sum += weights[i];
        r = zrandI(0, static_cast<int>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX)));
    } else if (total == 0) {
        return zrandI(0, count);
    } else {
        r = zrandI(0, total);
    }
    // Weights {1, 3, 2} with r = 3: the sum reaches 1, then 4, so index 1 is chosen.
    std::int64_t running = 0;
    for (int i = 0; i < count; ++i) {
        running += weights[i];
        if (running > r) return i;
    }
    // Reached when r is not below the sum: a total of 10 for those weights sends 6 to 9 to the
    // last index.
    return count - 1;
}
