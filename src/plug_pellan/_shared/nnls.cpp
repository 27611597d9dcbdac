/*
 * Adapts pointer-style calls to the nr3 routines, which take their scalars directly. Only nnls_
 * adds logic of its own, a dimension check before the solve and a message after it, and nnls_c
 * goes through it to behave the same. The outcome of a solve is in *mode, since the return value
 * is 0 in either case.
 */
#include "plug_pellan/_shared/nnls.h"

#include <cmath>
#include <cstdio>

#include "nr3/nnls.h"

int nnls_(double* a, const int* mda, const int* m, const int* n, double* b, double* x, double* rnorm, double* w,
          double* zz, int* index, int* mode) {
    // A leading dimension short of m would read across columns.
    if (*m <= 0 || *n <= 0 || *mda < *m) {
        *mode = 2;
        return 0;
    }
    // The enumerator is cast straight to the integer mode, so its values must agree with the codes
    // callers test.
    const nr3::NnlsMode result = nr3::nnls(a, *mda, *m, *n, b, x, w, zz, index, rnorm);
    *mode = static_cast<int>(result);
    if (result == nr3::NnlsMode::IterationLimit) {
        std::printf("\n NNLS quitting on iteration count.\n");
        std::fflush(stdout);
    }
    return 0;
}

int nnls_c(double* a, const int* mda, const int* m, const int* n, double* b, double* x, double* rnorm, double* w,
           double* zz, int* index, int* mode) {
    nnls_(a, mda, m, n, b, x, rnorm, w, zz, index, mode);
    return 0;
}

int h12_(int* mode, int* lpivot, int* l1, const int* m, double* u, int* iue, double* up, double* c, int* ice,
         const int* icv, int* ncv) {
    nr3::householderH12(*mode, *lpivot, *l1, *m, u, *iue, *up, c, *ice, *icv, *ncv);
    return 0;
}

int g1_(double* a, double* b, double* cterm, double* sterm, double* sig) {
    nr3::givensG1(*a, *b, *cterm, *sterm, *sig);
    return 0;
}

double diff_(double* x, double* y) { return *x - *y; }

// A comparison rather than a copy of the sign bit: b = -0.0 gives |a|, where std::copysign would
// give -|a|.
double d_sign(double* a, double* b) { return *b >= 0.0 ? std::fabs(*a) : -std::fabs(*a); }
