#pragma once

#include <random>

namespace xcore {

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
