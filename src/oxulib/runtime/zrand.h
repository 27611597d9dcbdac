#pragma once
// Random numbers of the base library: the main generator (MT19937 with the
// 1998 seeding), "fast" variants on the C library's rand, a small 64-bit
// generator, normal deviates, Zipf integers and a weighted index.
// Main thread only: the generator states are unguarded globals.

// Seeds the main generator and rand with `seed`.
void zrandSeed(int seed);
// Seeds both with the microseconds part of the time of day; returns that seed.
int zrandSeedFromTime();

// a when a == b; otherwise a draw from [min(a, b), max(a, b)).
int zrandI(int a, int b);
// a + (b - a) * draw * 2^-32.
float zrandF(float a, float b);
// a + (b - a) * draw / (2^32 - 1): b itself can occur.
double zrandD(double a, double b);

// The same ranges drawn from rand (values not reproducible across C libraries).
int zrandFastI(int a, int b);
float zrandFastF(float a, float b);
double zrandFastD(double a, double b);

// a + (low 32 bits of the 64-bit xorshift-multiply generator) mod (b - a), unsigned.
int zrandNRI(int a, int b);

// Standard normal deviate (polar method; every second call returns the cached one).
float zrandGaussianF();
// Normal deviate * scale + 0.5, clamped to [0, 1].
float zrandGaussianNormalizedF(float scale);

// Zipf-distributed integer >= 1 for an exponent above 1; 1 (and a log line) otherwise.
double zrandZipf(double exponent);

// Index chosen with probability proportional to its weight. total < 0: the weights
// are summed; total == 0: a uniform index; total > 0: the caller's sum.
int zrandBiasI(const int* weights, int count, int total);
