/*
 * Fits one analytic function to one data set: it checks the input, takes the caller's start values
 * or guesses them from the data, runs the selected solver on a FitSession and turns the outcome
 * into one result row per parameter. Two numberings run side by side, one over all parameters and
 * one over the free ones that the solver sees, and the code maps between them at the end. Rates
 * that must stay positive are held as square roots during the fit and squared afterwards. The
 * guess and bounds functions also work alone, with wrappers that fix the degree at 3.
 */
#include "fitting/analytic/analytic_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "fitting/analytic/analytic_residual_computer.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/solve_fit.h"
#include "fitting/solvers/solver.h"

namespace fitting {

namespace {

// The natural logarithm of 64: a rate of kLn64 / T lets a term decay to 1/64 over the span T,
// which is six half-lives.
constexpr double kLn64 = 4.1588830833596715;

// The parameter list stays empty, and only the detail text tells one refusal from another.
FitResults refusal(const char* text)
{
    FitResults r;
    r.stopReason = FitResults::StopReason::NumericalError;
    r.stopReasonDetail = text;
    return r;
}

bool knownType(AnalyticType type) { return isKnownAnalyticType(type); }

// ---- Default guess ----

// Linear interpolation of the data at u, walking from the first point.
double interpolateAt(const double* x, const double* y, int n, double u)
{
    // For u not below x[0] the walk ends with x[i] <= u < x[i + 1], so repeated x values are
    // stepped over and the divisor is positive. A u at or past the last point gives the last y.
    int i = 0;
    while (i + 1 < n && !(x[i + 1] > u)) ++i;
    if (i == n - 1) return y[n - 1];
    return y[i] + (y[i + 1] - y[i]) * (u - x[i]) / (x[i + 1] - x[i]);
}

// Rate multiples of the exponential terms; the line has none.
std::vector<double> rateMultiples(AnalyticType type)
{
    // Listed from fastest to slowest; exponentialGuess relies on the last entry being the slowest
    // term.
    switch (type) {
    case AnalyticType::Exp1: return {1};
    case AnalyticType::Exp2: return {6, 1};
    case AnalyticType::Exp3: return {8, 3, 1};
    case AnalyticType::Exp4: return {8, 3, 2, 1};
    case AnalyticType::Exp1Burst: return {4};
    case AnalyticType::Exp2Burst: return {10, 3};
    case AnalyticType::Exp3Burst: return {10, 3, 2};
    default: return {};
    }
}

// Gaussian elimination with partial pivoting (first maximum on ties); an exactly
// zero pivot gives all ones. `a` is row-major size x size.
std::vector<double> solveLinear(std::vector<double> a, std::vector<double> b)
{
    const std::size_t size = b.size();
    for (std::size_t c = 0; c < size; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < size; ++r) {
            if (std::fabs(a[r * size + c]) > std::fabs(a[pivot * size + c])) pivot = r;
        }
        // Returns before the division below; a pivot that is merely tiny goes through, and
        // guessAnalyticParams replaces whatever non-finite values come of it.
        if (a[pivot * size + c] == 0.0) return std::vector<double>(size, 1.0);
        if (pivot != c) {
            for (std::size_t k = 0; k < size; ++k) std::swap(a[c * size + k], a[pivot * size + k]);
            std::swap(b[c], b[pivot]);
        }
        for (std::size_t r = c + 1; r < size; ++r) {
            // Taken before the row update, whose first step overwrites the entry it is read from.
            // Columns left of c are already eliminated, so the update starts at c.
            const double f = a[r * size + c] / a[c * size + c];
            for (std::size_t k = c; k < size; ++k) a[r * size + k] -= f * a[c * size + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> u(size);
    // Back substitution from the last unknown up; testing before the decrement lets the unsigned
    // index stop after row 0.
    for (std::size_t c = size; c-- > 0;) {
        double s = b[c];
        for (std::size_t k = c + 1; k < size; ++k) s -= a[c * size + k] * u[k];
        u[c] = s / a[c * size + c];
    }
    return u;
}

// With the rates fixed in advance, the amplitudes become a linear problem: the curve is made to
// pass through the data at as many offsets as there are unknowns. The solved form is u_0 plus the
// sum of u_i * exp(-k_i * t), while the returned values describe a0 plus the sum of A_i * (1 -
// exp(-k_i * t)), hence the conversion at the end.
std::vector<double> exponentialGuess(AnalyticType type, const double* x, const double* y, int n, double fudge)
{
    const std::vector<double> ms = rateMultiples(type);
    const std::size_t v = ms.size();
    const bool burst = isBurstType(type);
    const bool line = type == AnalyticType::Linear;
    const double x0 = x[0];
    const double yN = y[n - 1];
    const double T = x[n - 1] - x0;

    std::vector<double> k(v);
    std::vector<double> s(v + 1, 0.0);
    for (std::size_t i = 0; i < v; ++i) {
        k[i] = ms[i] * kLn64 / T;
        // This equals fudge * T / ms[i]. For Exp2 with T = 60 and fudge 1 the rates are about
        // 0.416 and 0.069 and the samples lie at offsets 10 and 60; the extra last entry stays 0,
        // the first point.
        s[i] = fudge * kLn64 / k[i];
    }
    double F = 0.0;
    if (line || burst) {
        // A burst takes its slope from the later part of the data, where the slowest term has had
        // time to decay: Exp1Burst skips the first quarter. The line uses the whole range, and its
        // empty ms must not be indexed.
        const double u = line ? x0 : x0 + T / ms[v - 1];
        const double width = x0 + T - u;
        F = width > 0.0 ? (yN - interpolateAt(x, y, n, u)) / width : 0.0;
    }
    // Unknowns u_1..u_v, u_0; one row per sample offset.
    const std::size_t size = v + 1;
    std::vector<double> a(size * size);
    std::vector<double> b(size);
    for (std::size_t r = 0; r < size; ++r) {
        for (std::size_t i = 0; i < v; ++i) a[r * size + i] = std::exp(-k[i] * s[r]);
        a[r * size + v] = 1.0;
        // The straight drift is removed first, so the exponentials account only for what remains.
        b[r] = interpolateAt(x, y, n, x0 + s[r]) - F * s[r];
    }
    const std::vector<double> u = solveLinear(std::move(a), std::move(b));

    std::vector<double> out;
    double a0 = u[v];
    for (std::size_t i = 0; i < v; ++i) {
        // A_i is -u_i, and a0 is u_0 plus all u_i, the curve's value at offset 0.
        out.push_back(-u[i]);
        out.push_back(k[i]);
        a0 += u[i];
    }
    if (line || burst) out.push_back(F);
    out.push_back(a0);
    return out;
}

}  // namespace

std::vector<double> guessAnalyticParams(AnalyticType type, const double* x, const double* y, int n, int degree,
                                        double sampleFudge)
{
    const int count = analyticParamCount(type, degree);
    // Starting from ones gives every early return a vector of the right length, and leaves 1 in
    // the slots that a type does not set below.
    std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)), 1.0);
    if (n <= 0 || x == nullptr || y == nullptr || !knownType(type) || count <= 0) return out;

    const double y0 = y[0];
    const double yN = y[n - 1];
    const double mid = 0.5 * (y0 + yN);
    // Finds the point whose y is nearest to halfway between the first and last y; the earliest one
    // wins a tie.
    int m = 0;
    for (int i = 1; i < n; ++i) {
        if (std::fabs(y[i] - mid) < std::fabs(y[m] - mid)) m = i;
    }
    // Flat data would give w = 0/0; treat it like w = 0.
    const double w = yN == y0 ? 0.0 : (y[m] - y0) / (yN - y0);
    // For a curve rising as x / (K + x), K is x * (1 - w) / w. With y from 0 to 10 and the chosen
    // point at x = 2, y = 4, w is 0.4, q is 1.5 and K is 3; indeed 2 / (3 + 2) = 0.4. A w of 0
    // would divide by zero, so q is then 1.
    const double q = w == 0.0 ? 1.0 : (1.0 - w) / w;
    const double xm = x[m];
    const double rise = yN - y0;

    switch (type) {
    case AnalyticType::Polynomial:
        out.back() = y0;
        break;
    case AnalyticType::Hyperbola:
        out = {rise, xm * q, y0};
        break;
    case AnalyticType::MichaelisMenten:
        out = {rise, xm * q};
        break;
    case AnalyticType::Hyperbola2:
        // The same two figures as for MichaelisMenten, in the opposite order.
        out = {xm * q, rise};
        break;
    case AnalyticType::QuadraticBinding:
        out = {rise, 0.5 * xm * q, xm * q, y0};
        break;
    case AnalyticType::Hill:
        out = {rise, 1.0, 2.0, y0};
        break;
    case AnalyticType::TwoSiteBinding:
    case AnalyticType::ThreeSiteBinding:
    case AnalyticType::FourSiteBinding:
        out.front() = rise;
        out.back() = y0;
        break;
    default:
        out = exponentialGuess(type, x, y, n, sampleFudge);
        break;
    }
    // A zero-width x range gives infinite rates; the solver must not start there.
    for (double& value : out) {
        if (!std::isfinite(value)) value = 1.0;
    }
    return out;
}

std::pair<std::vector<double>, std::vector<double>> analyticDefaultBounds(AnalyticType type, const double* x,
                                                                          const double* y, int n, int degree)
{
    const int count = std::max(analyticParamCount(type, degree), 0);
    // Types without a branch below, such as the polynomial, keep these wide limits.
    std::vector<double> lower(static_cast<std::size_t>(count), -1e15);
    std::vector<double> upper(static_cast<std::size_t>(count), 1e15);

    // The values used without data are those that data running from 0 to 1 on both axes would
    // give.
    double g = 100.0;
    double yMin = 0.0;
    double yMax = 1.0;
    double x0 = 0.0;
    double L = 1.0;
    if (n > 0 && x != nullptr && y != nullptr) {
        yMin = *std::min_element(y, y + n);
        yMax = *std::max_element(y, y + n);
        // The floor keeps the limits apart for flat data: g is then 1e-4 instead of 0.
        g = 100.0 * std::max(1e-6, yMax - yMin);
        x0 = x[0];
        // L is the last x itself, not the span; R below is the span, kept above zero because the
        // limits divide by it.
        L = x[n - 1];
    }
    const double R = std::max(1e-6, L - x0);
    // Indices are not checked here, so each branch must agree with analyticParamCount and the
    // parameter order of its type.
    auto set = [&](int i, double lo, double hi) {
        lower[static_cast<std::size_t>(i)] = lo;
        upper[static_cast<std::size_t>(i)] = hi;
    };
    // For y between 2 and 5, g is 300 and the offset may range from -298 to 305.
    auto offset = [&](int i) { set(i, yMin - g, yMax + g); };
    const double sqrtL = std::sqrt(100.0 * std::max(1.0, L));

    using T = AnalyticType;
    if (type == T::Linear) {
        set(0, -g / R, g / R);
        offset(1);
    } else if (exponentialTermCount(type) > 0) {
        const bool burst = isBurstType(type);
        const int v = exponentialTermCount(type);
        for (int i = 0; i < v; ++i) {
            set(2 * i, -g, g);
            set(2 * i + 1, 0.0, std::sqrt(100.0 / R));
        }
        // The slope of a burst sits between the amplitude and rate pairs and the final offset.
        if (burst) set(2 * v, -g / R, g / R);
        offset(count - 1);
    } else if (type == T::Hyperbola) {
        set(0, 0.0, 10.0 * g);
        set(1, 1e-10, 100.0 * L);
        offset(2);
    } else if (type == T::MichaelisMenten) {
        set(0, 0.0, 10.0 * g);
        set(1, 1e-10, 100.0 * L);
    } else if (type == T::Hyperbola2) {
        set(0, 0.0, 1000.0 / R);
        set(1, 0.0, 10.0 * g);
    } else if (type == T::QuadraticBinding) {
        set(0, -g, g);
        set(1, 0.0, std::sqrt(1000.0 / R));
        set(2, 0.0, sqrtL);
        offset(3);
    } else if (type == T::Hill) {
        set(0, -g, g);
        set(1, 0.0, sqrtL);
        set(2, -20.0, 20.0);
        offset(3);
    } else if (type == T::TwoSiteBinding || type == T::ThreeSiteBinding || type == T::FourSiteBinding) {
        set(0, -g, g);
        for (int i = 1; i < count - 1; ++i) set(i, 0.0, std::sqrt(1000.0 / R));
        offset(count - 1);
    }
    return {std::move(lower), std::move(upper)};
}

void guessInitialParams(AnalyticType type, const double* x, const double* y, int n, double* out, int count)
{
    const std::vector<double> guess = guessAnalyticParams(type, x, y, n, 3, 1.0);
    for (int i = 0; i < count; ++i) {
        // The caller sets the length, so a count beyond the type's own parameters is filled with 1
        // rather than read past the guess.
        out[i] = static_cast<std::size_t>(i) < guess.size() ? guess[static_cast<std::size_t>(i)] : 1.0;
    }
}

std::vector<double> guessInitialParams(AnalyticType type, const double* x, const double* y, int n)
{
    return guessAnalyticParams(type, x, y, n, 3, 1.0);
}

void getDefaultBounds(AnalyticType type, const double* x, const double* y, int n, double* lower, double* upper,
                      int count)
{
    const auto [lo, hi] = analyticDefaultBounds(type, x, y, n, 3);
    for (int i = 0; i < count; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        lower[i] = ii < lo.size() ? lo[ii] : -1e15;
        upper[i] = ii < hi.size() ? hi[ii] : 1e15;
    }
}

std::pair<std::vector<double>, std::vector<double>> getDefaultBounds(AnalyticType type, const double* x,
                                                                     const double* y, int n)
{
    return analyticDefaultBounds(type, x, y, n, 3);
}

FitResults fitAnalytic(AnalyticType type, const double* x, const double* y, int n, const double* weights,
                       const FitConfig& config, const double* start, int startCount, bool forcePositive,
                       const std::vector<bool>& fixedMask, const std::vector<double>& sigmas)
{
    if (x == nullptr || y == nullptr || n <= 0) return refusal("Invalid input");
    const int degree = config.polynomialDegree;
    const int count = analyticParamCount(type, degree);
    // The degree is checked for every type, so a configuration with degree 0 is refused even for
    // an exponential.
    if (degree <= 0 || type == AnalyticType::None || count <= 0) {
        return refusal("Unsupported analytic function type or polynomial degree");
    }
    const auto ucount = static_cast<std::size_t>(count);
    // The size checks come before the mask and the start values are first indexed by parameter.
    if (!fixedMask.empty() && fixedMask.size() != ucount) return refusal("fixedParams size mismatch");
    if (start != nullptr && startCount != count) return refusal("initialParams size mismatch");
    if (!sigmas.empty() && sigmas.size() != static_cast<std::size_t>(n)) return refusal("sigmas size mismatch");

    const std::vector<double> initial =
        start != nullptr ? std::vector<double>(start, start + count)
                         : guessAnalyticParams(type, x, y, n, degree, config.sampleFudge);
    auto squared = [&](int i) { return forcePositive && analyticSquaresRateParam(type, i); };
    std::vector<double> fitting = initial;
    for (int i = 0; i < count; ++i) {
        auto& v = fitting[static_cast<std::size_t>(i)];
        // A rate of 0.09 enters the solver as 0.3 and comes back as 0.09; a negative start becomes
        // 0, since it has no real root.
        if (squared(i)) v = std::sqrt(std::max(v, 0.0));
    }
    auto isFixed = [&](int i) { return !fixedMask.empty() && fixedMask[static_cast<std::size_t>(i)]; };
    std::vector<std::optional<double>> fixedValues(ucount);
    int freeCount = count;
    for (int i = 0; i < count; ++i) {
        if (isFixed(i)) {
            // Taken after the roots, so fixed rates reach the residual computer in the same form
            // as free ones.
            fixedValues[static_cast<std::size_t>(i)] = fitting[static_cast<std::size_t>(i)];
            --freeCount;
        }
    }
    // Fixed parameters do not count: three points are enough for four parameters when one is
    // fixed.
    if (n < freeCount) return refusal("More parameters than data points");

    auto [lower, upper] = analyticDefaultBounds(type, x, y, n, degree);
    const std::vector<std::string> names = analyticParamNames(type, degree);

    auto computer = std::make_unique<AnalyticResidualComputer>(type, x, static_cast<std::size_t>(n), y, weights,
                                                               forcePositive, degree, fixedValues, sigmas);
    // Taken before ownership moves to the session; the object itself stays in place, so the
    // reference holds as long as the session does.
    const AnalyticResidualComputer& computerView = *computer;

    FitSession session;
    session.config = config;
    // Switched off whatever the caller's configuration says; the limits still go into the
    // parameter vector.
    session.config.useBoxConstraints = false;
    session.paramVector = std::make_unique<FitParameterVector>(
        FitParameterVector::forAnalytic(fitting, lower, upper, names, fixedMask));
    session.residualComputer = std::move(computer);
    session.dataPointCount = n;
    for (int i = 0; i < count; ++i) {
        // One entry per free parameter, in order, to line up with the solver's own numbering.
        if (!isFixed(i)) session.squaredParameters.push_back(squared(i));
    }

    const std::unique_ptr<Solver> solver = selectSolver(session.config);
    const SolveReport report = solveFit(*solver, session, nullptr);

    FitResults result = session.results;
    // A run that ends without giving a stop reason is reported as failed.
    if (result.stopReason == FitResults::StopReason::Unknown) result.stopReason = FitResults::StopReason::NumericalError;
    result.stopReasonDetail = report.message;
    result.iterations = report.iterations;
    result.funcEvals = report.funcEvals;
    result.jacEvals = report.jacEvals;
    // Without weights or sigmas the noise level is unknown, so it is estimated from the residuals
    // and scales the errors.
    result.errorsScaledBySigma = weights == nullptr && sigmas.empty();
    if (n < 2) {
        result.sigma = 0.0;
    } else {
        const double sum = result.errorsScaledBySigma ? result.chi2 : computerView.sumOfSquares();
        // A sum of 0.36 over 10 points gives 0.2. The divisor is n - 1 however many parameters are
        // free, which is why a single point is handled apart.
        result.sigma = std::sqrt(sum / (n - 1));
    }
    FitResults::populateDerivedStatistics(result, freeCount);

    FitParameterVector& vector = *session.paramVector;
    vector.updateFromFittingArray();
    result.parameters.clear();
    // Maps the k-th free parameter to its result row: with the second of four fixed it holds 0, 2,
    // 3.
    std::vector<std::size_t> freeSlots;
    std::size_t next = 0;
    for (int i = 0; i < count; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        FitResults::ParameterResult p;
        p.name = names[ii];
        p.initialValue = initial[ii];
        p.experiment = -1;
        p.ratio = 1.0;
        p.kind = kinetics::ParameterKind::RateConstant;
        if (isFixed(i)) {
            // Read from the start values, not the rooted copy, so that root and square cannot
            // alter a fixed value.
            p.value = initial[ii];
            p.wasFit = false;
        } else {
            const double root = vector.fittingArray[next];
            p.value = squared(i) ? root * root : root;
            p.wasFit = true;
            freeSlots.push_back(result.parameters.size());
            ++next;
        }
        result.parameters.push_back(std::move(p));
    }

    using Status = FitResults::CovarianceStatus;
    const auto status = result.covarianceStatus;
    const bool unavailable =
        status == Status::InvalidDimensions || status == Status::NonfiniteJacobian || status == Status::NonfiniteResult;
    const auto freeSize = static_cast<std::size_t>(freeCount);
    // The matrix covers free parameters only; any other size would make the indices below run
    // wrong or past the end.
    if (result.covariance && !unavailable && result.covarianceSize == freeCount &&
        result.covariance->size() == freeSize * freeSize) {
        const double scale = result.errorsScaledBySigma ? result.sigma : 1.0;
        if (std::isfinite(scale)) {
            for (std::size_t k = 0; k < freeSize; ++k) {
                const double v = (*result.covariance)[k * freeSize + k];
                // One unusable variance leaves that parameter without an error, while the others
                // still get theirs.
                if (!std::isfinite(v) || v < 0.0) continue;
                FitResults::ParameterResult& p = result.parameters[freeSlots[k]];
                // A variance of 4 with scale 0.5 gives an error of 1.
                p.error = std::sqrt(v) * scale;
                p.errorAvailable = std::isfinite(p.error);
            }
        }
    }
    return result;
}

}  // namespace fitting
