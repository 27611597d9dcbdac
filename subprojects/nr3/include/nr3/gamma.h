#pragma once
// ln Gamma and the regularised upper incomplete gamma function Q(a, x).
// Bad arguments follow the failure convention of nr3/error.h.

#include "nr3/gauleg18.h"

// ln Gamma(x) for x > 0 (reentrant: safe on several threads).
double gammln(double x);

struct Gamma : Gauleg18 {
    // ln Gamma(a) of the last evaluation.
    double gln = 0.0;

    // Q(a, x) = 1 - P(a, x); a > 0, x >= 0. Q(a, +inf) = 0.
    double gammq(double a, double x);
    // P(a, x) when psig != 0, Q(a, x) when psig == 0, by quadrature; for large a.
    double gammpapprox(double a, double x, int psig);

private:
    double gser(double a, double x);
    double gcf(double a, double x);
};
