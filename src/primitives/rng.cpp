/*
 * Produces random integers, floating-point values and normal draws from one Mersenne Twister
 * engine per Rng. The draws share that engine, so the order and kind of calls decide what later
 * calls return. seedClassicMt instead fills a bare engine supplied by the caller.
 */
#include "primitives/rng.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace xcore {

namespace {

unsigned deviceSeed()
{
    std::random_device device("/dev/urandom");
    return static_cast<unsigned>(device());
}

} // namespace

void seedClassicMt(std::mt19937& engine, std::uint32_t seed)
{
    ClassicMtSeedSeq seq(seed);
    engine.seed(seq);
}

Rng::Rng() : engine_(deviceSeed()) {}

Rng::Rng(unsigned seed) : engine_(seed) {}

void Rng::seed(unsigned s)
{
    engine_.seed(s);
    normal_.reset();
}

void Rng::seedFromTime()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Only the low 32 bits of the microsecond count remain, so seeds repeat after about 71.6
    // minutes.
    seed(static_cast<unsigned>(static_cast<std::uint64_t>(ns / 1000) & 0xFFFFFFFFu));
}

int Rng::uniformInt(int a, int b)
{
    if (a == b)
        return a;
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    // The distribution includes both ends, hence hi - 1: uniformInt(5, 2) draws from 2, 3 and 4.
    std::uniform_int_distribution<int> dist(lo, hi - 1);
    return dist(engine_);
}

float Rng::uniformFloat(float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const auto u = static_cast<float>(engine_());
    // Converting to float can round the largest words up to 2^32, so hi itself can be returned.
    return lo + u * 0x1p-32f * (hi - lo);
}

double Rng::uniformDouble(double a, double b)
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const std::uint64_t u1 = engine_();
    // The second word becomes the high half; swapping the two draws would change the sequence for
    // a given seed.
    const std::uint64_t u2 = engine_();
    // One rounding of the 64-bit sum; a sum that rounds up to 2^64 would give
    // exactly 1, so it is pulled back to the largest double below 1.
    double scaled = static_cast<double>((u2 << 32) | u1) * 0x1p-64;
    if (scaled >= 1.0)
        scaled = std::nextafter(1.0, 0.0);
    return lo + scaled * (hi - lo);
}

float Rng::gaussian()
{
    return normal_(engine_);
}

float Rng::gaussianNormalized(float scale)
{
    return std::clamp(gaussian() * scale + 0.5f, 0.0f, 1.0f);
}

} // namespace xcore
