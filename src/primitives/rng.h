#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace xcore {

// Seed sequence that fills the MT19937 state the way the original 1998
// generator did: word 0 is the seed, every next word is 69069 times the one
// before (mod 2^32). The standard engine's own seeding gives other numbers.
class ClassicMtSeedSeq {
public:
    using result_type = std::uint_least32_t;

    explicit ClassicMtSeedSeq(std::uint32_t seed) : seed_(seed) {}

    template <class It>
    void generate(It begin, It end) const
    {
        std::uint32_t word = seed_;
        for (It it = begin; it != end; ++it) {
            *it = word;
            word = word * 69069u;
        }
    }
    std::size_t size() const { return 1; }
    template <class It>
    void param(It out) const { *out = seed_; }

private:
    std::uint32_t seed_;
};

// Seeds `engine` with the 1998 recurrence above; the next draw regenerates the block.
void seedClassicMt(std::mt19937& engine, std::uint32_t seed);

// Random generator of the core: MT19937 bits plus a single-precision normal
// source. A plain value: copies continue the same sequence independently.
// Not thread-safe; give each thread its own instance.
class Rng {
public:
    // Seeded with one 32-bit draw from /dev/urandom.
    Rng();
    explicit Rng(unsigned seed);

    // Re-seeding also drops the cached normal value, so later draws depend on
    // the seed alone.
    void seed(unsigned s);
    // Seed from the monotonic clock in microseconds, truncated to 32 bits.
    void seedFromTime();

    // [min(a, b), max(a, b)); a itself when a == b (no draw).
    int uniformInt(int a, int b);
    // One engine word, scaled in single precision.
    float uniformFloat(float a, float b);
    // Two engine words, scaled like the standard 64-bit canonical draw: [min, max).
    double uniformDouble(double a, double b);
    // Standard normal draw (mean 0, sigma 1), single precision.
    float gaussian();
    // gaussian() * scale + 0.5, clamped to [0, 1].
    float gaussianNormalized(float scale);

private:
    std::mt19937 engine_;
    std::normal_distribution<float> normal_{0.0f, 1.0f};
};

} // namespace xcore
