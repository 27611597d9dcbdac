#pragma once
// Start values for fitting y(t) = sum_k A_k exp(-k_k t) + A_offset + s t to a
// trace over the window [t0, t1]: assumed rates from fixed multiplier tables,
// the sample times to read the trace at, and the amplitudes that put the curve
// through those samples. Size mismatches are fatal assertions.

#include "plug_pellan/_shared/matrixn.h"

// ln 64: six halvings; multiplier m gives the rate m * ln 64 / (t1 - t0).
inline constexpr double kSixHalvings = 4.1588830833596715;

// rates[j] = ms[j] * ln 64 / (t1 - t0) for j < num_ms; rates[num_ms] = 0.
void get_assumed_rates(int num_ms, double t0, double t1, const VectorN& ms, VectorN& rates);
// Multipliers from the model tables; out (may be null) gets 0, or with the
// switch on and at least one multiplier, 1 over the last multiplier.
void get_assumed_rates(int num_rates, double t0, double t1, int num_exps, bool switch_on, double* out,
                       VectorN& rates);
// desired_times[i] = (ln 64 / rates[i]) * ((t1 - t0) / t1) + t0; the last is t0.
void get_desired_sample_times(int num_rates, const VectorN& rates, double t0, double t1, VectorN& desired_times);
// Solves for amplitudes (the last one the offset) so that the model with the
// linear term s = rates[num_exps] meets samps at times. A singular sample
// matrix gives all ones, with two lines printed on standard output.
void guess_amplitudes(int num_exps, const VectorN& rates, const VectorN& times, const VectorN& samps,
                      VectorN& amplitudes);
