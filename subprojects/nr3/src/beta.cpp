/*
 * Evaluates the regularised incomplete beta function and inverts it. betai chooses between a
 * continued fraction (betacf) and quadrature (betaiapprox) by the size of a and b. invbetai
 * refines a closed-form first guess through repeated betai calls, and Fdist::invcdf converts its
 * result to an F quantile.
 */
#include "nr3/beta.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nr3/error.h"
#include "nr3/gamma.h"

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Stands in for a vanishing denominator in betacf; its reciprocal, 2^970, is still finite.
const double kFpmin = std::ldexp(1.0, -970);
constexpr double kQuadratureSwitch = 3000.0;
constexpr int kMaxRounds = 10000;

} // namespace

double Beta::betai(double a, double b, double x)
{
    if (a <= 0.0 || b <= 0.0)
        nrError("Bad a or b in routine betai");
    if (x < 0.0 || x > 1.0)
        nrError("Bad x in routine betai");
    if (x == 0.0 || x == 1.0)
        return x;
    if (a > kQuadratureSwitch && b > kQuadratureSwitch)
        return betaiapprox(a, b, x);
    // The factor x^a (1-x)^b / B(a, b) is summed in logs so that large gamma values cancel before
    // exp. The endpoints returned above would give log(0).
    const double bt =
        std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) + b * std::log(1.0 - x));
    // The fraction converges quickly only below this point; above it, I_x(a, b) = 1 - I_(1-x)(b,
    // a) is used. With a = 2, b = 3 the limit is 3/7, so x = 0.6 is evaluated as 1 - I_0.4(3, 2).
    if (x < (a + 1.0) / (a + b + 2.0))
        return bt * betacf(a, b, x) / a;
    return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}

double Beta::betacf(double a, double b, double x)
{
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < kFpmin)
        d = kFpmin;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m < kMaxRounds; ++m) {
        // Each round applies the even and then the odd coefficient, multiplying h by both
        // corrections.
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kFpmin)
            d = kFpmin;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kFpmin)
            c = kFpmin;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kFpmin)
            d = kFpmin;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kFpmin)
            c = kFpmin;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) <= kEps)
            break;
    }
    return h;
}

double Beta::betaiapprox(double a, double b, double x)
{
    const double a1 = a - 1.0;
    const double b1 = b - 1.0;
    const double mu = a / (a + b);
    const double lnmu = std::log(mu);
    const double lnmuc = std::log(1.0 - mu);
    // Standard deviation of the beta distribution, the unit for the integration limits below.
    const double t = std::sqrt(a * b / ((a + b) * (a + b) * (a + b + 1.0)));
    double xu;
    if (x > mu) {
        if (x >= 1.0)
            return 1.0;
        // Integrates from x away from the mean, far enough into the tail that the rest is
        // negligible.
        xu = std::min(1.0, std::max(mu + 10.0 * t, x + 5.0 * t));
    } else {
        if (x <= 0.0)
            return 0.0;
        xu = std::max(0.0, std::min(mu - 10.0 * t, x - 5.0 * t));
    }
    const auto& yy = y();
    const auto& ww = w();
    double sum = 0.0;
    for (int j = 0; j < ngau; ++j) {
        const double s = x + (xu - x) * yy[size_t(j)];
        sum += ww[size_t(j)] * std::exp(a1 * (std::log(s) - lnmu) + b1 * (std::log(1.0 - s) - lnmuc));
    }
    const double ans =
        sum * (xu - x) * std::exp(a1 * lnmu - gammln(a) + b1 * lnmuc - gammln(b) + gammln(a + b));
    // The sign of xu - x tells which tail was summed: positive is the upper tail, so its
    // complement is returned; negative is the lower tail.
    return ans > 0.0 ? 1.0 - ans : -ans;
}

double Beta::invbetai(double p, double a, double b)
{
    if (p <= 0.0)
        return 0.0;
    if (p >= 1.0)
        return 1.0;
    double x;
    if (a >= 1.0 && b >= 1.0) {
        // Approximate normal deviate, positive for p below 0.5 and near 0 at p = 0.5.
        const double pp = p < 0.5 ? p : 1.0 - p;
        const double t = std::sqrt(-2.0 * std::log(pp));
        x = (2.30753 + t * 0.27061) / (1.0 + t * (0.99229 + t * 0.04481)) - t;
        if (p < 0.5)
            x = -x;
        const double al = (x * x - 3.0) / 6.0;
        const double h = 2.0 / (1.0 / (2.0 * a - 1.0) + 1.0 / (2.0 * b - 1.0));
        const double w = (x * std::sqrt(al + h) / h) -
                         (1.0 / (2.0 * b - 1.0) - 1.0 / (2.0 * a - 1.0)) * (al + 5.0 / 6.0 - 2.0 / (3.0 * h));
        x = a / (a + b * std::exp(2.0 * w));
    } else {
        // With a or b below 1, the density is treated as a power law on either side of the mean,
        // and the side containing p is inverted.
        const double lna = std::log(a / (a + b));
        const double lnb = std::log(b / (a + b));
        const double t = std::exp(a * lna) / a;
        const double u = std::exp(b * lnb) / b;
        const double w = t + u;
        if (p < t / w)
            x = std::pow(a * w * p, 1.0 / a);
        else
            x = 1.0 - std::pow(b * w * (1.0 - p), 1.0 / b);
    }
    const double a1 = a - 1.0;
    const double b1 = b - 1.0;
    const double afac = -gammln(a) - gammln(b) + gammln(a + b);
    for (int j = 0; j < 10; ++j) {
        if (x == 0.0 || x == 1.0)
            return x;
        const double err = betai(a, b, x) - p;
        double t = std::exp(a1 * std::log(x) + b1 * std::log(1.0 - x) + afac);
        const double u = err / t;
        // Halley step; capping the correction at 1 keeps the divisor at least 0.5, so the Newton
        // step is at most doubled.
        t = u / (1.0 - 0.5 * std::min(1.0, u * (a1 / x - b1 / (1.0 - x))));
        x -= t;
        // x + t restores the old x, so an overshoot goes halfway to the bound: from 0.2 with t =
        // 0.3, x becomes 0.1.
        if (x <= 0.0)
            x = 0.5 * (x + t);
        if (x >= 1.0)
            x = 0.5 * (x + t + 1.0);
        if (std::fabs(t) < 1e-8 * x && j > 0)
            break;
    }
    return x;
}

Fdist::Fdist(double nu1In, double nu2In) : nu1(nu1In), nu2(nu2In), fac(0.0)
{
    if (nu1 <= 0.0 || nu2 <= 0.0)
        nrError("bad nu1,nu2 in Fdist");
    fac = 0.5 * (nu1 * std::log(nu1) + nu2 * std::log(nu2)) + gammln(0.5 * (nu1 + nu2)) -
          gammln(0.5 * nu1) - gammln(0.5 * nu2);
}

double Fdist::invcdf(double p)
{
    const double x = invbetai(p, 0.5 * nu1, 0.5 * nu2);
    // Solves x = nu1 F / (nu2 + nu1 F) for F: nu1 = nu2 = 2 and x = 0.75 give 3.
    return nu2 * x / (nu1 * (1.0 - x));
}
