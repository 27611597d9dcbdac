#pragma once
// Four doubles in the lanes of one vector. Each lane runs the scalar operations
// written (IEEE, no contraction), so the bits do not depend on the register
// width the compiler picks: two SSE registers, or one AVX register in a
// function built for both (PELLAN_WIDE_CLONES).

#include <cstring>

namespace xcore {

typedef double DoubleQuad __attribute__((vector_size(32)));
typedef long long DoubleQuadMask __attribute__((vector_size(32)));

// Always inlined: a vector this wide passed by value has two calling conventions,
// with and without AVX, and the helpers live inside the functions of both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline DoubleQuad splat4(double v) { return DoubleQuad{v, v, v, v}; }

[[gnu::always_inline]] inline DoubleQuad loadQuad(const double* p)
{
    DoubleQuad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void storeQuad(double* p, DoubleQuad v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline double laneSum(DoubleQuad v) { return (v[0] + v[1]) + (v[2] + v[3]); }

#pragma GCC diagnostic pop

}  // namespace xcore

// A hot loop over many points built twice, for AVX2 and for the base instruction
// set, the loader picking one. ThreadSanitizer instruments the clone resolver,
// which the loader may run before the sanitizer's runtime is up: no clones there.
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define PELLAN_WIDE_CLONES
#else
#define PELLAN_WIDE_CLONES [[gnu::target_clones("avx2", "default")]]
#endif
