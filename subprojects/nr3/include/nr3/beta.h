#pragma once
// The regularised incomplete beta function, its inverse, and the quantile of
// the F distribution. Bad arguments follow the failure convention of nr3/error.h.

#include "nr3/gauleg18.h"

struct Beta : Gauleg18 {
    // I_x(a, b); a, b > 0 and 0 <= x <= 1.
    double betai(double a, double b, double x);
    // Continued fraction of betai by the modified Lentz method.
    double betacf(double a, double b, double x);
    // I_x(a, b) by quadrature; for large a and b.
    double betaiapprox(double a, double b, double x);
    // x with I_x(a, b) = p.
    double invbetai(double p, double a, double b);
};

// The F distribution with nu1 and nu2 degrees of freedom (both > 0).
struct Fdist : Beta {
    double nu1;
    double nu2;
    double fac;  // log normalisation of the density

    Fdist(double nu1, double nu2);
    // The quantile F_p.
    double invcdf(double p);
};
