/*
 * The functions form a chain: table multipliers become rates, rates become sample times, and trace
 * values the caller reads at those times become amplitudes through a linear solve. Vectors have
 * one slot more than there are exponentials; the last slot holds the slope of the linear term, the
 * time t0 or the offset, depending on the vector.
 */
#include "plug_pellan/_shared/sffit_shared.h"

#include <cmath>
#include <cstdio>

#include "plug_pellan/_shared/matrixn_lu.h"

void get_assumed_rates(int num_ms, double t0, double t1, const VectorN& ms, VectorN& rates) {
    ZASSERT(ms.n == num_ms);
    ZASSERT(rates.n == (num_ms + 1));
    const double base = kSixHalvings / (t1 - t0);
    for (int j = 0; j < num_ms; ++j) rates[j] = ms[j] * base;
    rates[num_ms] = 0.0;
}

void get_assumed_rates(int num_rates, double t0, double t1, int num_exps, bool switch_on, double* out,
                       VectorN& rates) {
    ZASSERT(num_rates == (num_exps + 1));
    ZASSERT(rates.n == num_rates);
    // The row number is the count of exponentials and the row starts with that many multipliers,
    // fastest first; the rest is zero padding. Row 0 of kOff is never selected, while row 0 of kOn
    // is valid and yields no exponentials.
    static const double kOff[5][4] = {{0}, {1}, {6, 1}, {8, 3, 1}, {8, 3, 2, 1}};
    static const double kOn[4][3] = {{0}, {4}, {10, 3}, {10, 3, 2}};
    const double* table = nullptr;
    int mcount = -1;
    if (!switch_on && num_exps >= 1 && num_exps <= 4) {
        table = kOff[num_exps];
        mcount = num_exps;
    } else if (switch_on && num_exps >= 0 && num_exps <= 3) {
        table = kOn[num_exps];
        mcount = num_exps;
    } else {
        ZASSERT(0 && "Invalid model");
    }
    ZASSERT(mcount == num_exps);
    VectorN ms(mcount);
    for (int j = 0; j < mcount; ++j) ms[j] = table[j];
    get_assumed_rates(mcount, t0, t1, ms, rates);
    // The last multiplier in use is the smallest: two exponentials with the switch on use {10, 3}
    // and give 1/3. Testing mcount first avoids reading before the table.
    if (out) *out = switch_on && mcount > 0 ? 1.0 / table[mcount - 1] : 0.0;
}

void get_desired_sample_times(int num_rates, const VectorN& rates, double t0, double t1, VectorN& desired_times) {
    ZASSERT(rates.n == num_rates);
    ZASSERT(desired_times.n == num_rates);
    // The last rate is left out because get_assumed_rates sets it to 0, which cannot be a divisor.
    // With t0 = 0 and t1 = 12, multiplier 6 gives the rate ln 64 / 2 and the time 2, which is t1 /
    // 6.
    for (int i = 0; i + 1 < num_rates; ++i)
        desired_times[i] = (kSixHalvings / rates[i]) * ((t1 - t0) / t1) + t0;
    if (num_rates > 0) desired_times[num_rates - 1] = t0;
}

void guess_amplitudes(int num_exps, const VectorN& rates, const VectorN& times, const VectorN& samps,
                      VectorN& amplitudes) {
    const int n = num_exps + 1;
    ZASSERT(rates.n == n);
    ZASSERT(times.n == n);
    ZASSERT(samps.n == n);
    ZASSERT(amplitudes.n == n);
    MatrixN M(n, n);
    M.fill(0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < num_exps; ++j) M(i, j) = std::exp(-rates[j] * times[i]);
        M(i, num_exps) = 1.0;
    }
    // The slope is known, so its contribution moves to the right-hand side and only the amplitudes
    // and the offset remain unknown.
    const double s = rates[num_exps];
    VectorN r(n);
    for (int i = 0; i < n; ++i) r[i] = samps[i] - s * times[i];
    IntVectorN pivot(n);
    try {
        // Factors M in place; the back substitution then needs these factors with the same pivot
        // and leaves the solution in r. Two equal sample times make two equal rows, which is one
        // way to a singular matrix.
        matrix_lu_decompose(M.row_ptr, pivot.data, n);
    } catch (const MatrixN_Exception& e) {
        std::printf("Exception in LU system. Using all ones as guess.\n");
        std::printf("MatrixN error %d : %s\n", e.code, e.message.c_str());
        amplitudes.fill(1.0);
        return;
    }
    matrix_lu_backsub(M.row_ptr, pivot.data, r.data, n);
    for (int i = 0; i < n; ++i) amplitudes[i] = r[i];
}
