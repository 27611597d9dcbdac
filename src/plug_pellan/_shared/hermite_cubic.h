#pragma once
// Cubic Hermite interpolation: one cubic on [x1, x2] fixed by the values and
// first derivatives at its ends, and piecewise cubics (splines) through nodes
// with given values and derivatives. Evaluation, derivatives, integrals, the
// Lagrange basis, spline quadrature weights and the power form, with small
// helpers: an interval search with a warm start, even spacing, a seeded
// uniform generator, an absolute value and a time stamp.
//
// Arrays returned by pointer are allocated with malloc and freed by the
// caller with free. Points outside [x1, x2] extend the same cubic. Bad
// arguments of the helpers throw std::invalid_argument (never ending the
// program); the spline routines pass it on.

// Value f, first d, second s and third t derivative at n points (out arrays
// may be null).
void hermite_cubic_value(double x1, double f1, double d1, double x2, double f2, double d2, int n, const double x[],
                         double f[], double d[], double s[], double t[]);
double hermite_cubic_integral(double x1, double f1, double d1, double x2, double f2, double d2);
// Integral from a to b for any a, b.
double hermite_cubic_integrate(double x1, double f1, double d1, double x2, double f2, double d2, double a,
                               double b);
// The four basis functions (value at x1, derivative at x1, value at x2,
// derivative at x2) and their derivatives: entry 4j + k for point j, function k.
void hermite_cubic_lagrange_value(double x1, double x2, int n, const double x[], double f[], double d[],
                                  double s[], double t[]);
double* hermite_cubic_lagrange_integral(double x1, double x2);
double* hermite_cubic_lagrange_integrate(double x1, double x2, double a, double b);

// Splines over nn increasing nodes xn with values fn and derivatives dn.
void hermite_cubic_spline_value(int nn, const double xn[], const double fn[], const double dn[], int n,
                                const double x[], double f[], double d[], double s[], double t[]);
// Over [xn[0], xn[nn-1]]; 0 for nn < 2.
double hermite_cubic_spline_integral(int nn, const double xn[], const double fn[], const double dn[]);
// n integrals from a[i] to b[i].
double* hermite_cubic_spline_integrate(int nn, const double xn[], const double fn[], const double dn[], int n,
                                       const double a[], const double b[]);
// 2 nn weights: the spline integral is sum of w[2i] fn[i] + w[2i+1] dn[i]
// (all zero for nn < 2, as that integral is).
double* hermite_cubic_spline_quad_rule(int nn, const double xn[]);

void hermite_cubic_to_power_cubic(double x1, double f1, double d1, double x2, double f2, double d2, double* c0,
                                  double* c1, double* c2, double* c3);
void power_cubic_to_hermite_cubic(double c0, double c1, double c2, double c3, double x1, double x2, double* f1,
                                  double* d1, double* f2, double* d2);

// left such that t[left] <= x <= t[left+1], from the guess in *left; values
// beyond the ends give the first or last interval. n < 2 throws.
void r8vec_bracket3(int n, const double t[], double x, int* left);
double* r8vec_even_new(int n, double lo, double hi);
// Park and Miller's minimal standard generator: seed = 16807 seed mod (2^31 - 1).
double r8_uniform_01(int* seed);
// A seed of 0 throws, before anything is allocated.
double* r8vec_uniform_01_new(int n, int* seed);
double r8_abs(double x);
// Prints the local date and time on standard output.
void timestamp();
