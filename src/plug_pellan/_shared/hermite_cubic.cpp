/*
 * Evaluates, integrates and converts cubics given by value and slope at two ends, and splines made
 * of such pieces. The spline routines find a point's interval with r8vec_bracket3 and apply the
 * single-interval formulas there, so a point beyond the nodes is extrapolated from the first or
 * last piece. Nodes must increase strictly, because the search relies on their order and the
 * formulas divide by the interval length. Functions returning double* hand over malloc memory that
 * the caller releases with free; until then an Owned holds it, so an exception cannot leak it.
 */
#include "plug_pellan/_shared/hermite_cubic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// The memory comes from malloc, so unique_ptr's default delete would not match it.
struct FreeDeleter {
    void operator()(double* p) const { std::free(p); }
};
using Owned = std::unique_ptr<double, FreeDeleter>;

Owned allocate(int n) {
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Asks for at least one element, because malloc(0) may return null, which would look like a
    // failure. A negative n counts as zero.
    double* p = static_cast<double*>(std::malloc((count > 0 ? count : 1) * sizeof(double)));
    if (!p) throw std::bad_alloc();
    return Owned(p);
}

// The one single-interval evaluator.
void evaluate(double x1, double f1, double d1, double x2, double f2, double d2, double x, double* f, double* d,
              double* s, double* t) {
    const double h = x2 - x1;
    const double df = (f2 - f1) / h;
    // c2 and c3 are the coefficients in powers of x - x1 that meet f2 and d2 at the far end. For
    // values 0 and 1 with zero slopes on 0 to 1, df = 1, c2 = 3 and c3 = -2; at x = 0.5 this gives
    // f = 0.5 and d = 1.5.
    const double c2 = -(2.0 * d1 - 3.0 * df + d2) / h;
    const double c3 = (d1 - 2.0 * df + d2) / h / h;
    const double dx = x - x1;
    // A null output pointer means that result is not wanted.
    if (f) *f = f1 + dx * (d1 + dx * (c2 + dx * c3));
    if (d) *d = d1 + dx * (2.0 * c2 + 3.0 * c3 * dx);
    if (s) *s = 2.0 * c2 + 6.0 * c3 * dx;
    if (t) *t = 6.0 * c3;
}

// With u the fraction of the interval, h/2 * phi(u) integrates the basis cubic of the end value
// from 0 to u, and h*h/12 * psi(u) that of the end slope. Over the whole interval phi(1) = 1 and
// psi(1) = -1.
double phi(double u) { return u * u * u * (2.0 - u); }
double psi(double u) { return u * u * u * (3.0 * u - 4.0); }

// Keeps a null array null; adding an index to it would make it look like a wanted output.
double* at(double* p, int i) { return p ? p + i : nullptr; }

}  // namespace

void hermite_cubic_value(double x1, double f1, double d1, double x2, double f2, double d2, int n, const double x[],
                         double f[], double d[], double s[], double t[]) {
    for (int i = 0; i < n; ++i) evaluate(x1, f1, d1, x2, f2, d2, x[i], at(f, i), at(d, i), at(s, i), at(t, i));
}

double hermite_cubic_integral(double x1, double f1, double d1, double x2, double f2, double d2) {
    const double h = x2 - x1;
    // The slopes correct the trapezoid rule. For x squared on 0 to 2 the values are 0 and 4 and
    // the slopes 0 and 4: 4 - 8/6 = 8/3, the exact integral.
    return 0.5 * h * (f1 + f2 + h * (d1 - d2) / 6.0);
}

double hermite_cubic_integrate(double x1, double f1, double d1, double x2, double f2, double d2, double a,
                               double b) {
    const double h = x2 - x1;
    // The x2 terms use fractions measured from x1, and the x1 terms use fractions measured from
    // x2, since the two bases mirror each other. Swapping a and b flips the sign, and a = x1 with
    // b = x2 gives hermite_cubic_integral.
    const double ta1 = (a - x1) / h;
    const double ta2 = (x2 - a) / h;
    const double tb1 = (b - x1) / h;
    const double tb2 = (x2 - b) / h;
    return 0.5 * h *
           (f1 * (phi(ta2) - phi(tb2)) + f2 * (phi(tb1) - phi(ta1)) +
            h / 6.0 * (d1 * (psi(tb2) - psi(ta2)) + d2 * (psi(tb1) - psi(ta1))));
}

void hermite_cubic_lagrange_value(double x1, double x2, int n, const double x[], double f[], double d[],
                                  double s[], double t[]) {
    const double h = x2 - x1;
    for (int j = 0; j < n; ++j) {
        const double dx = x[j] - x1;
        const double u = dx / h;
        // Four entries per point, the factors of f1, d1, f2 and d2 in that order, so each array
        // needs room for 4n. Unlike in hermite_cubic_value, none of the arrays may be null. At x =
        // x1 the four f entries are 1, 0, 0, 0.
        const int k = 4 * j;
        f[k] = 1.0 + dx * dx / (h * h) * (2.0 * u - 3.0);
        d[k] = dx / (h * h) * (6.0 * u - 6.0);
        s[k] = (12.0 * u - 6.0) / (h * h);
        t[k] = 12.0 / (h * h * h);

        f[k + 1] = dx + dx * dx / h * (u - 2.0);
        d[k + 1] = u * (3.0 * u - 4.0) + 1.0;
        s[k + 1] = (6.0 * u - 4.0) / h;
        t[k + 1] = 6.0 / (h * h);

        f[k + 2] = dx * dx / (h * h) * (3.0 - 2.0 * u);
        d[k + 2] = dx / (h * h) * (6.0 - 6.0 * u);
        s[k + 2] = (6.0 - 12.0 * u) / (h * h);
        t[k + 2] = -12.0 / (h * h * h);

        f[k + 3] = dx * dx / h * (u - 1.0);
        d[k + 3] = u * (3.0 * u - 2.0);
        s[k + 3] = (6.0 * u - 2.0) / h;
        t[k + 3] = 6.0 / (h * h);  // the derivative of (6u - 2)/h; 6/h holds only for h = 1
    }
}

double* hermite_cubic_lagrange_integral(double x1, double x2) {
    Owned q = allocate(4);
    const double h = x2 - x1;
    double* p = q.get();
    // Weights for f1, d1, f2 and d2; their weighted sum is what hermite_cubic_integral returns.
    // For h = 2 they are 1, 1/3, 1 and -1/3.
    p[0] = h / 2.0;
    p[1] = h * h / 12.0;
    p[2] = h / 2.0;
    p[3] = -h * h / 12.0;
    return q.release();
}

double* hermite_cubic_lagrange_integrate(double x1, double x2, double a, double b) {
    Owned q = allocate(4);
    const double h = x2 - x1;
    const double ta1 = (a - x1) / h;
    const double ta2 = (x2 - a) / h;
    const double tb1 = (b - x1) / h;
    const double tb2 = (x2 - b) / h;
    double* p = q.get();
    // Same order of weights as above, here for the part from a to b: the terms of
    // hermite_cubic_integrate with the end data taken out.
    p[0] = h / 2.0 * (phi(ta2) - phi(tb2));
    p[1] = h / 2.0 * h / 6.0 * (psi(tb2) - psi(ta2));
    p[2] = h / 2.0 * (phi(tb1) - phi(ta1));
    p[3] = h / 2.0 * h / 6.0 * (psi(tb1) - psi(ta1));
    return q.release();
}

void hermite_cubic_spline_value(int nn, const double xn[], const double fn[], const double dn[], int n,
                                const double x[], double f[], double d[], double s[], double t[]) {
    // Just a first guess, which r8vec_bracket3 replaces if it is no valid interval. Carrying left
    // from point to point makes the search short when neighbouring x lie close together.
    int left = n / 2;
    for (int i = 0; i < n; ++i) {
        // A point exactly on an inner node may be assigned to either side, depending on the
        // previous guess. Value and slope agree there, but s and t can differ.
        r8vec_bracket3(nn, xn, x[i], &left);
        evaluate(xn[left], fn[left], dn[left], xn[left + 1], fn[left + 1], dn[left + 1], x[i], at(f, i), at(d, i),
                 at(s, i), at(t, i));
    }
}

double hermite_cubic_spline_integral(int nn, const double xn[], const double fn[], const double dn[]) {
    double q = 0.0;
    // With fewer than two nodes there is no interval and the sum stays 0.
    for (int i = 0; i + 1 < nn; ++i) q += hermite_cubic_integral(xn[i], fn[i], dn[i], xn[i + 1], fn[i + 1], dn[i + 1]);
    return q;
}

double* hermite_cubic_spline_integrate(int nn, const double xn[], const double fn[], const double dn[], int n,
                                       const double a[], const double b[]) {
    Owned result = allocate(n);
    double* q = result.get();
    int left1 = n / 2;
    int left2 = n / 2;
    const auto partial = [&](int l, double from, double to) {
        return hermite_cubic_integrate(xn[l], fn[l], dn[l], xn[l + 1], fn[l + 1], dn[l + 1], from, to);
    };
    for (int i = 0; i < n; ++i) {
        // The pieces are summed from left to right, so the limits are put in order here and the
        // sign is restored at the end.
        const double lo = a[i] < b[i] ? a[i] : b[i];
        const double hi = a[i] < b[i] ? b[i] : a[i];
        r8vec_bracket3(nn, xn, lo, &left1);
        r8vec_bracket3(nn, xn, hi, &left2);
        double v;
        if (left1 == left2) {
            v = partial(left1, lo, hi);
        } else {
            // The rest of the first interval, then the whole ones between, then the start of the
            // last. With nodes 0, 1, 2, 3 and limits 0.5 and 2.5 the pieces are 0.5 to 1, 1 to 2
            // and 2 to 2.5.
            v = partial(left1, lo, xn[left1 + 1]);
            for (int j = left1 + 1; j < left2; ++j)
                v += hermite_cubic_integral(xn[j], fn[j], dn[j], xn[j + 1], fn[j + 1], dn[j + 1]);
            v += partial(left2, xn[left2], hi);
        }
        q[i] = a[i] > b[i] ? -v : v;
    }
    return result.release();
}

double* hermite_cubic_spline_quad_rule(int nn, const double xn[]) {
    // Two weights per node: the even entry multiplies the value and the odd one the slope.
    Owned result = allocate(2 * nn);
    double* w = result.get();
    if (nn < 2) {
        // No interval: the weights of a zero integral, instead of reading past xn.
        for (int i = 0; i < 2 * nn; ++i) w[i] = 0.0;
        return result.release();
    }
    w[0] = 0.5 * (xn[1] - xn[0]);
    w[1] = (xn[1] - xn[0]) * (xn[1] - xn[0]) / 12.0;
    for (int i = 1; i < nn - 1; ++i) {
        w[2 * i] = 0.5 * (xn[i + 1] - xn[i - 1]);
        // An inner node ends one interval and starts the next, so its slope weight is the
        // difference of their squared lengths over 12, factored. Nodes 0, 1, 3 give (4 - 1) / 12 =
        // 0.25; equal spacing gives zero.
        w[2 * i + 1] = (xn[i + 1] - 2.0 * xn[i] + xn[i - 1]) * (xn[i + 1] - xn[i - 1]) / 12.0;
    }
    w[2 * nn - 2] = 0.5 * (xn[nn - 1] - xn[nn - 2]);
    w[2 * nn - 1] = -(xn[nn - 1] - xn[nn - 2]) * (xn[nn - 1] - xn[nn - 2]) / 12.0;
    return result.release();
}

void hermite_cubic_to_power_cubic(double x1, double f1, double d1, double x2, double f2, double d2, double* c0,
                                  double* c1, double* c2, double* c3) {
    const double h = x2 - x1;
    const double df = (f2 - f1) / h;
    double a0 = f1;
    double a1 = d1;
    double a2 = -(2.0 * d1 - 3.0 * df + d2) / h;
    const double a3 = (d1 - 2.0 * df + d2) / h / h;
    // Powers of x - x1 to powers of x by synthetic division by x1.
    a2 -= a3 * x1;
    // The order matters, as each step uses the coefficient just updated. For x squared on 1 to 2,
    // the start 1, 2, 1, 0 in powers of x - 1 ends as 0, 0, 1, 0.
    a1 -= a2 * x1;
    a0 -= a1 * x1;
    a2 -= a3 * x1;
    a1 -= a2 * x1;
    a2 -= a3 * x1;
    *c0 = a0;
    *c1 = a1;
    *c2 = a2;
    *c3 = a3;
}

void power_cubic_to_hermite_cubic(double c0, double c1, double c2, double c3, double x1, double x2, double* f1,
                                  double* d1, double* f2, double* d2) {
    *f1 = c0 + x1 * (c1 + x1 * (c2 + x1 * c3));
    *d1 = c1 + x1 * (2.0 * c2 + 3.0 * c3 * x1);
    *f2 = c0 + x2 * (c1 + x2 * (c2 + x2 * c3));
    *d2 = c1 + x2 * (2.0 * c2 + 3.0 * c3 * x2);
}

// On return *left lies in 0 to n - 2, so *left + 1 is a valid index too. An x below the nodes
// gives 0 and one above them gives n - 2.
void r8vec_bracket3(int n, const double t[], double x, int* left) {
    if (n < 2) throw std::invalid_argument("R8VEC_BRACKET3 - Fatal error\n  N must be at least 2.");
    if (*left < 0 || n - 1 <= *left) *left = (n - 1) / 2;
    const auto bisect = [&](int low, int high) {
        while (low != high) {
            // Finds the last index whose node is not above x. Rounding up makes low = mid advance;
            // rounded down, a range of two could repeat for ever.
            const int mid = (low + high + 1) / 2;
            if (t[mid] <= x) low = mid;
            else high = mid - 1;
        }
        *left = low;
    };
    if (x < t[*left]) {
        if (*left == 0) return;
        if (*left == 1) {
            *left = 0;
        } else if (t[*left - 1] <= x) {
            *left -= 1;
        } else if (x <= t[1]) {
            *left = 0;
        } else {
            // The tests above leave x between t[1] and t[*left - 1], which gives these bounds.
            bisect(1, *left - 2);
        }
    } else if (t[*left + 1] < x) {
        if (*left == n - 2) return;
        if (*left == n - 3) {
            *left += 1;
        } else if (x <= t[*left + 2]) {
            *left += 1;
        } else if (t[n - 2] <= x) {
            *left = n - 2;
        } else {
            // Likewise, x now lies between t[*left + 2] and t[n - 2].
            bisect(*left + 2, n - 3);
        }
    }
}

double* r8vec_even_new(int n, double lo, double hi) {
    Owned result = allocate(n);
    double* v = result.get();
    if (n == 1) {
        // A single point goes to the middle, as the general formula would divide by zero.
        v[0] = 0.5 * (lo + hi);
    } else {
        for (int i = 0; i < n; ++i) v[i] = ((n - 1 - i) * lo + i * hi) / (n - 1);
    }
    return result.release();
}

double r8_uniform_01(int* seed) {
    // Splitting the seed keeps the products within int: 16807 * 127773 + 2836 = 2147483647, the
    // modulus. For seeds from 1 to 2147483646 the result stays in that range; seed 1 becomes
    // 16807.
    const int k = *seed / 127773;
    *seed = 16807 * (*seed - k * 127773) - k * 2836;
    if (*seed < 0) *seed += 2147483647;
    return *seed * 4.656612875e-10;
}

double* r8vec_uniform_01_new(int n, int* seed) {
    // A zero seed would stay zero, and every draw with it.
    if (*seed == 0) throw std::invalid_argument("R8VEC_UNIFORM_01_NEW - Fatal error!\n  Input value of SEED = 0.");
    Owned result = allocate(n);
    double* r = result.get();
    for (int i = 0; i < n; ++i) r[i] = r8_uniform_01(seed);
    return result.release();
}

double r8_abs(double x) { return x < 0.0 ? -x : x; }

void timestamp() {
    char buffer[40];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // When the text does not fit, strftime returns 0 and leaves the buffer's contents unspecified,
    // so it is emptied before printing.
    if (std::strftime(buffer, sizeof buffer, "%d %B %Y %I:%M:%S %p", &local) == 0) buffer[0] = '\0';
    std::printf("%s\n", buffer);
}
