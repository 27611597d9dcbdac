#include "nr3/gamma.h"

#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "nr3/error.h"

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Smallest normal double over EPS: the floor of the Lentz continued fraction.
const double kFpmin = std::ldexp(1.0, -970);
// The series and the continued fraction converge in far fewer rounds for any
// argument that reaches them; the cap only guards against non-finite input.
constexpr int kMaxRounds = 10000;
constexpr double kQuadratureSwitch = 100.0;

} // namespace

double gammln(double x)
{
    if (x <= 0.0)
        nrError("bad arg in gammln");
    int sign = 0;
    return lgamma_r(x, &sign);  // not lgamma: its global sign would race between fit threads
}

double Gamma::gammq(double a, double x)
{
    if (!(a > 0.0) || !(x >= 0.0))
        nrError("bad args in gammq");
    if (x == 0.0)
        return 1.0;
    if (std::isinf(x))
        return 0.0;
    if (a >= kQuadratureSwitch)
        return gammpapprox(a, x, 0);
    if (x < a + 1.0)
        return 1.0 - gser(a, x);
    return gcf(a, x);
}

double Gamma::gser(double a, double x)
{
    gln = gammln(a);
    double ap = a;
    double del = 1.0 / a;
    double sum = del;
    for (int round = 0; round < kMaxRounds; ++round) {
        ++ap;
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * kEps)
            return sum * std::exp(-x + a * std::log(x) - gln);
    }
    spdlog::warn("gammq: series for a={} x={} did not converge in {} rounds", a, x, kMaxRounds);
    return sum * std::exp(-x + a * std::log(x) - gln);
}

double Gamma::gcf(double a, double x)
{
    gln = gammln(a);
    double b = x + 1.0 - a;
    double c = 1.0 / kFpmin;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= kMaxRounds; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kFpmin)
            d = kFpmin;
        c = b + an / c;
        if (std::fabs(c) < kFpmin)
            c = kFpmin;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) <= kEps)
            return std::exp(-x + a * std::log(x) - gln) * h;
    }
    spdlog::warn("gammq: continued fraction for a={} x={} did not converge in {} rounds", a, x,
                 kMaxRounds);
    return std::exp(-x + a * std::log(x) - gln) * h;
}

double Gamma::gammpapprox(double a, double x, int psig)
{
    const double a1 = a - 1.0;
    const double lna1 = std::log(a1);
    const double sqrta1 = std::sqrt(a1);
    gln = gammln(a);
    double xu;
    if (x > a1)
        xu = std::max(a1 + 11.5 * sqrta1, x + 6.0 * sqrta1);
    else
        xu = std::max(0.0, std::min(a1 - 7.5 * sqrta1, x - 5.0 * sqrta1));
    const auto& yy = y();
    const auto& ww = w();
    double sum = 0.0;
    for (int j = 0; j < ngau; ++j) {
        const double t = x + (xu - x) * yy[size_t(j)];
        sum += ww[size_t(j)] * std::exp(-(t - a1) + a1 * (std::log(t) - lna1));
    }
    const double ans = sum * (xu - x) * std::exp(a1 * (lna1 - 1.0) - gln);
    // Above the peak the integral runs up to xu and is Q; below it runs down to
    // xu and is -P. The side decides, not the sign of ans: an integrand that
    // underflows gives a zero of either sign, and -0.0 passes for a Q of 0.
    if (x > a1)
        return psig != 0 ? 1.0 - ans : ans;
    return psig != 0 ? 0.0 - ans : 1.0 + ans;
}
