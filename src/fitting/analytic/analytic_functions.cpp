/*
 * Computes the value and the partial derivatives of closed-form curves at a single x. The two
 * evaluators check the type, wrap the stored parameters in Params, which applies the squaring, and
 * hand over to the helper of the matching family: exponentials and bursts by their term count, the
 * rest by a switch whose default is the site functions. The batch and Jacobian-row functions add
 * size checks and loop over those evaluators, while the analytic namespace packs named arguments
 * into an array in table order. No state is kept between calls.
 */
#include "fitting/analytic/analytic_functions.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace fitting {

namespace {

// Parameters as the formula sees them: squared where force positive asks for it.
struct Params {
    AnalyticType type;
    // Borrowed, not copied: the array must outlive this object and hold a value for each index the
    // formula reads.
    const double* p;
    bool forcePositive;

    bool squared(int i) const { return forcePositive && analyticSquaresRateParam(type, i); }
    // At a squared index a stored 3 enters the formula as 9 and chain gives 6; a stored -3 also
    // enters as 9, but chain gives -6.
    double operator()(int i) const { return squared(i) ? p[i] * p[i] : p[i]; }
    // d(value as used) / d(stored value).
    double chain(int i) const { return squared(i) ? 2.0 * p[i] : 1.0; }
};

// Has to run before the dispatch, because the switches there send types they do not list to the
// site functions.
void checkType(AnalyticType type)
{
    const auto t = static_cast<int>(type);
    if (t == 0) throw std::invalid_argument("analytic function type is None");
    if (t < 0 || t > kAnalyticFunctionCount) throw std::invalid_argument("analytic function type is invalid");
}

// Exponential and burst layout: v pairs (a_i, b_i), then the burst slope, then a0.
int exponentialCount(AnalyticType type) { return exponentialTermCount(type); }

bool isBurst(AnalyticType type) { return isBurstType(type); }

// Each term a * (1 - exp(-b * x)) is zero at x = 0, so the curve starts at a0. With v = 2 a burst
// keeps its slope at index 4 and a0 at index 5; without a burst a0 is at index 4.
double exponentialValue(const Params& q, double x)
{
    const int v = exponentialCount(q.type);
    double y = 0.0;
    for (int i = 0; i < v; ++i) y += q(2 * i) * (1.0 - std::exp(-q(2 * i + 1) * x));
    if (isBurst(q.type)) return y + q(2 * v) * x + q(2 * v + 1);
    return y + q(2 * v);
}

double exponentialDerivative(const Params& q, double x, int index)
{
    const int v = exponentialCount(q.type);
    // Below 2v, even indices are amplitudes and odd ones rates: index 3 gives i = 1, the rate of
    // the second term.
    if (index >= 0 && index < 2 * v) {
        const int i = index / 2;
        const double e = std::exp(-q(2 * i + 1) * x);
        if (index % 2 == 0) return 1.0 - e;
        return q(2 * i) * x * e * q.chain(index);
    }
    const bool burst = isBurst(q.type);
    if (burst && index == 2 * v) return x;
    if (index == 2 * v + (burst ? 1 : 0)) return 1.0;
    return 0.0;
}

// Horner's scheme with the constant last: p[i] multiplies x^(i+1) and p[degree] is added at the
// end. For degree 2, p = {1, 2, 3} and x = 2 the sum goes 4, 10, then 13. A negative degree gives
// 0.
double polynomialValue(const double* p, double x, int degree)
{
    if (degree < 0) return 0.0;
    double y = 0.0;
    for (int i = degree - 1; i >= 0; --i) y = (y + p[i]) * x;
    return y + p[degree];
}

double polynomialDerivative(double x, int index, int degree)
{
    if (index < 0 || index > degree) return 0.0;
    if (index == degree) return 1.0;
    double power = 1.0;
    for (int i = 0; i <= index; ++i) power *= x;
    return power;
}

struct Quadratic {
    double S;
    double R;
};

Quadratic quadraticTerms(const Params& q, double x)
{
    const double kd = q(1);
    const double e = q(2);
    const double s = kd + e + x;
    const double disc = s * s - 4.0 * e * x;
    // R is a divisor in the derivatives, so it must not be zero. The discriminant reaches zero
    // when kd = 0 and e = x, and the tiny positive value then keeps the quotients finite.
    return {s, disc > 0.0 ? std::sqrt(disc) : 1e-125};
}

double quadraticValue(const Params& q, double x)
{
    const Quadratic t = quadraticTerms(q, x);
    const double e = q(2);
    // With q(0) = 10, kd = 1, e = 2 and x = 2, S is 5 and R is sqrt(25 - 16) = 3, so the first
    // part is 10 * 2 / 4 = 5. For e = 0 the small divisor avoids 0 / 0, as S equals R for positive
    // kd + x.
    const double denominator = e == 0.0 ? 2e-9 : 2.0 * e;
    return q(0) * (t.S - t.R) / denominator + q(3);
}

double quadraticDerivative(const Params& q, double x, int index)
{
    const Quadratic t = quadraticTerms(q, x);
    const double e = q(2);
    const double I = e == 0.0 ? 1e-9 : e;
    const double a = q(0);
    switch (index) {
    case 0:
        return (t.S - t.R) / (2.0 * I);
    case 1:
        return a / (2.0 * I) * (1.0 - t.S / t.R) * q.chain(1);
    case 2:
        // The quotient rule on (S - R) / (2e), with dR/de = (S - 2x) / R, over the common divisor
        // 2e^2.
        return a / (2.0 * I) / I * (I - t.S + t.R - (t.S - 2.0 * x) * I / t.R) * q.chain(2);
    case 3:
        return 1.0;
    default:
        return 0.0;
    }
}

double hillValue(const Params& q, double x)
{
    const double n = q(2);
    // x^n at x = 0 with a negative exponent would be infinite.
    const double L = (x == 0.0 && n < 0.0) ? std::pow(1e-12, n) : std::pow(x, n);
    // At x = K, L and P are equal, so the curve is halfway up: q(0) / 2 + q(3).
    const double P = std::pow(q(1), n);
    return q(0) * L / (P + L) + q(3);
}

double hillDerivative(const Params& q, double x, int index)
{
    const double a = q(0);
    const double K = q(1);
    const double n = q(2);
    const double L = std::pow(x, n);
    const double P = std::pow(K, n);
    const double T = L + P;
    switch (index) {
    case 0:
        return L / T;
    case 1:
        return -a * L * n * std::pow(K, n - 1.0) / (T * T) * q.chain(1);
    case 2: {
        // The finite numbers replace log(0), which is minus infinity. At x = 0 with positive n, L
        // is 0, and 0 times an infinite term would be NaN instead of 0.
        const double lx = x == 0.0 ? -1000.0 : std::log(x);
        const double lk = K <= 0.0 ? -1000000.0 : std::log(K);
        // The quotient rule on L / T, with dL/dn = L * ln(x) and dP/dn = P * ln(K).
        return a * L * (lx / T - (P * lk + L * lx) / (T * T));
    }
    case 3:
        return 1.0;
    default:
        return 0.0;
    }
}

// Depends on the numeric values of the enum: type 15 gives 2 sites and type 17 gives 4.
// Renumbering the types would change the formula.
int siteCount(AnalyticType type) { return static_cast<int>(type) - 13; }

// Multiplies and divides in turn, so that each intermediate is itself a binomial coefficient: for
// k = 4 and i = 2 it goes 1, 3, 6. With i = 0 the loop does not run and the result is 1.
double binomial(int k, int i)
{
    double c = 1.0;
    for (int j = 1; j <= i; ++j) c = c * (k - i + j) / j;
    return c;
}

// N and D of the m-site function; with `skip` in 1..m the derivatives of N and D
// with respect to K_skip' (terms holding it, with that factor left out).
void siteSums(const Params& q, double x, int skip, double& N, double& D)
{
    const int m = siteCount(q.type);
    N = 0.0;
    D = skip > 0 ? 0.0 : 1.0;
    double beta = 1.0;
    double power = 1.0;
    for (int i = 1; i <= m; ++i) {
        power *= x;
        // The product is formed without K_skip' so that K_skip' = 0 stays finite.
        if (i != skip) beta *= q(i);
        // Must come after beta and power are updated, as later terms build on both. For m = 2, K1'
        // = 2, K2' = 3 and x = 1 the plain sums are N = 2 + 6 = 8 and D = 1 + 4 + 6 = 11; with
        // skip = 2 only the second term counts and both are 2.
        if (skip > 0 && i < skip) continue;
        N += binomial(m - 1, i - 1) * beta * power;
        D += binomial(m, i) * beta * power;
    }
}

double siteValue(const Params& q, double x)
{
    const int m = siteCount(q.type);
    double N = 0.0;
    double D = 0.0;
    siteSums(q, x, 0, N, D);
    return q(0) * N / D + q(m + 1);
}

double siteDerivative(const Params& q, double x, int index)
{
    const int m = siteCount(q.type);
    if (index < 0 || index > m + 1) return 0.0;
    if (index == m + 1) return 1.0;
    double N = 0.0;
    double D = 0.0;
    siteSums(q, x, 0, N, D);
    if (index == 0) return N / D;
    double Nj = 0.0;
    double Dj = 0.0;
    siteSums(q, x, index, Nj, Dj);
    // Quotient rule on N / D; with the numbers in siteSums this is q(0) * (2 * 11 - 8 * 2) / 121 =
    // q(0) * 6 / 121 before the chain factor.
    return q(0) * (Nj * D - N * Dj) / (D * D) * q.chain(index);
}

}  // namespace

double evaluateAnalytic(AnalyticType type, double x, const double* params, bool forcePositive, int degree)
{
    checkType(type);
    const Params q{type, params, forcePositive};
    if (exponentialCount(type) > 0) return exponentialValue(q, x);
    switch (type) {
    case AnalyticType::Linear:
        return q(0) * x + q(1);
    case AnalyticType::Polynomial:
        // Reads the stored values directly, so polynomial coefficients are not squared, whatever
        // forcePositive says.
        return polynomialValue(params, x, degree);
    case AnalyticType::Hyperbola:
        return q(0) * x / (q(1) + x) + q(2);
    case AnalyticType::MichaelisMenten:
        return q(0) * x / (q(1) + x);
    case AnalyticType::Hyperbola2:
        // Equal to q(0) * q(1) * x / (q(0) * x + q(1)): slope q(0) near x = 0, levelling off at
        // q(1). With 2, 10 and x = 5 it is 10 / (1 + 1) = 5.
        return q(0) * x / (q(0) * x / q(1) + 1.0);
    case AnalyticType::QuadraticBinding:
        return quadraticValue(q, x);
    case AnalyticType::Hill:
        return hillValue(q, x);
    default:
        return siteValue(q, x);
    }
}

double evaluateAnalyticDerivative(AnalyticType type, double x, const double* params, int index, bool forcePositive,
                                  int degree)
{
    checkType(type);
    const Params q{type, params, forcePositive};
    if (exponentialCount(type) > 0) return exponentialDerivative(q, x, index);
    switch (type) {
    case AnalyticType::Linear:
        return index == 0 ? x : index == 1 ? 1.0 : 0.0;
    case AnalyticType::Polynomial:
        return polynomialDerivative(x, index, degree);
    case AnalyticType::Hyperbola: {
        const double Q = q(1) + x;
        if (index == 0) return x / Q;
        if (index == 1) return -q(0) * x / (Q * Q) * q.chain(1);
        return index == 2 ? 1.0 : 0.0;
    }
    case AnalyticType::MichaelisMenten: {
        const double Q = q(1) + x;
        if (index == 0) return x / Q * q.chain(0);
        if (index == 1) return -q(0) * x / (Q * Q) * q.chain(1);
        return 0.0;
    }
    case AnalyticType::Hyperbola2: {
        const double kon = q(0);
        const double kcat = q(1);
        const double G = kon * x + kcat;
        if (index == 0) return kcat * kcat * x / (G * G) * q.chain(0);
        if (index == 1) return (kon * x) * (kon * x) / (G * G) * q.chain(1);
        return 0.0;
    }
    case AnalyticType::QuadraticBinding:
        return quadraticDerivative(q, x, index);
    case AnalyticType::Hill:
        return hillDerivative(q, x, index);
    default:
        return siteDerivative(q, x, index);
    }
}

namespace {

void checkParamSpan(AnalyticType type, std::span<const double> params, int degree)
{
    const int count = analyticParamCount(type, degree);
    // A count of zero or less passes. The type itself is checked only in the evaluators, so an
    // empty x or row does not reach that check.
    if (count > 0 && params.size() < static_cast<std::size_t>(count)) {
        throw std::invalid_argument("analytic parameters fewer than the function's parameter count");
    }
}

}  // namespace

void evaluateAnalyticBatch(AnalyticType type, std::span<const double> x, std::span<const double> params,
                           std::span<double> out, bool forcePositive, int degree)
{
    // Both checks run before the loop, so a size error leaves `out` unwritten. A longer `out` is
    // accepted and its tail keeps its old values.
    if (out.size() < x.size()) throw std::invalid_argument("analytic output shorter than the x values");
    checkParamSpan(type, params, degree);
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = evaluateAnalytic(type, x[i], params.data(), forcePositive, degree);
    }
}

void evaluateAnalyticJacobianRow(AnalyticType type, double x, std::span<const double> params, std::span<double> row,
                                 bool forcePositive, int degree)
{
    checkParamSpan(type, params, degree);
    for (std::size_t j = 0; j < row.size(); ++j) {
        row[j] = evaluateAnalyticDerivative(type, x, params.data(), static_cast<int>(j), forcePositive, degree);
    }
}

namespace analytic {

namespace {

// N has to be written at the call, as the compiler cannot deduce it from a braced list. Too small
// an N fails to compile; too large a one pads the array with zeros unnoticed. The degree 3 has no
// effect, since only polynomials read it and none is wrapped here.
template <std::size_t N>
double value(AnalyticType type, double x, const std::array<double, N>& p, bool forcePositive)
{
    return evaluateAnalytic(type, x, p.data(), forcePositive, 3);
}

template <std::size_t N>
double deriv(AnalyticType type, double x, int index, const std::array<double, N>& p, bool forcePositive)
{
    return evaluateAnalyticDerivative(type, x, p.data(), index, forcePositive, 3);
}

using T = AnalyticType;

}  // namespace

double linear(double x, double b, double a0) { return value<2>(T::Linear, x, {b, a0}, false); }
double linear_deriv(double x, int index, double b, double a0) { return deriv<2>(T::Linear, x, index, {b, a0}, false); }

double exp1(double x, double a1, double b1, double a0, bool fp) { return value<3>(T::Exp1, x, {a1, b1, a0}, fp); }
double exp1_deriv(double x, int index, double a1, double b1, double a0, bool fp)
{
    return deriv<3>(T::Exp1, x, index, {a1, b1, a0}, fp);
}
double exp2(double x, double a1, double b1, double a2, double b2, double a0, bool fp)
{
    return value<5>(T::Exp2, x, {a1, b1, a2, b2, a0}, fp);
}
double exp2_deriv(double x, int index, double a1, double b1, double a2, double b2, double a0, bool fp)
{
    return deriv<5>(T::Exp2, x, index, {a1, b1, a2, b2, a0}, fp);
}
double exp3(double x, double a1, double b1, double a2, double b2, double a3, double b3, double a0, bool fp)
{
    return value<7>(T::Exp3, x, {a1, b1, a2, b2, a3, b3, a0}, fp);
}
double exp3_deriv(double x, int index, double a1, double b1, double a2, double b2, double a3, double b3, double a0,
                  bool fp)
{
    return deriv<7>(T::Exp3, x, index, {a1, b1, a2, b2, a3, b3, a0}, fp);
}
double exp4(double x, double a1, double b1, double a2, double b2, double a3, double b3, double a4, double b4,
            double a0, bool fp)
{
    return value<9>(T::Exp4, x, {a1, b1, a2, b2, a3, b3, a4, b4, a0}, fp);
}
double exp4_deriv(double x, int index, double a1, double b1, double a2, double b2, double a3, double b3, double a4,
                  double b4, double a0, bool fp)
{
    return deriv<9>(T::Exp4, x, index, {a1, b1, a2, b2, a3, b3, a4, b4, a0}, fp);
}

// b2 is not the rate of a second exponential but the slope of the line, so it follows the single
// (a1, b1) pair.
double burst1(double x, double a1, double b1, double b2, double a0, bool fp)
{
    return value<4>(T::Exp1Burst, x, {a1, b1, b2, a0}, fp);
}
double burst1_deriv(double x, int index, double a1, double b1, double b2, double a0, bool fp)
{
    return deriv<4>(T::Exp1Burst, x, index, {a1, b1, b2, a0}, fp);
}
double burst2(double x, double a1, double b1, double a2, double b2, double b3, double a0, bool fp)
{
    return value<6>(T::Exp2Burst, x, {a1, b1, a2, b2, b3, a0}, fp);
}
double burst2_deriv(double x, int index, double a1, double b1, double a2, double b2, double b3, double a0, bool fp)
{
    return deriv<6>(T::Exp2Burst, x, index, {a1, b1, a2, b2, b3, a0}, fp);
}
double burst3(double x, double a1, double b1, double a2, double b2, double a3, double b3, double b4, double a0,
              bool fp)
{
    return value<8>(T::Exp3Burst, x, {a1, b1, a2, b2, a3, b3, b4, a0}, fp);
}
double burst3_deriv(double x, int index, double a1, double b1, double a2, double b2, double a3, double b3, double b4,
                    double a0, bool fp)
{
    return deriv<8>(T::Exp3Burst, x, index, {a1, b1, a2, b2, a3, b3, b4, a0}, fp);
}

double hyperbola(double x, double a, double Kd, double a0, bool fp) { return value<3>(T::Hyperbola, x, {a, Kd, a0}, fp); }
double hyperbola_deriv(double x, int index, double a, double Kd, double a0, bool fp)
{
    return deriv<3>(T::Hyperbola, x, index, {a, Kd, a0}, fp);
}
double michaelis_menten(double x, double kcat, double Km, bool fp)
{
    return value<2>(T::MichaelisMenten, x, {kcat, Km}, fp);
}
double michaelis_menten_deriv(double x, int index, double kcat, double Km, bool fp)
{
    return deriv<2>(T::MichaelisMenten, x, index, {kcat, Km}, fp);
}
double hill(double x, double a, double K, double n, double a0, bool fp) { return value<4>(T::Hill, x, {a, K, n, a0}, fp); }
double hill_deriv(double x, int index, double a, double K, double n, double a0, bool fp)
{
    return deriv<4>(T::Hill, x, index, {a, K, n, a0}, fp);
}

}  // namespace analytic

}  // namespace fitting
