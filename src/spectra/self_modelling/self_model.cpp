/*
 * Searches for the k x k transform that turns basis spectra into component spectra, by minimising
 * a penalty with a quasi-Newton method. For each trial transform, evaluate forms the spectra, gets
 * the concentrations from the data through their pseudo-inverse, and scores negative values, the
 * condition number and the length of the curves. solveSelfModel validates the input once, starts
 * from the identity and feeds values and numerical gradients of that score to its line search and
 * inverse Hessian update. Spectra, data and concentrations are row-major here; columnMajor
 * converts spectra before each decomposition.
 */
#include "spectra/self_modelling/self_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "spectra/decomposition/svd_decomposition.h"

namespace spectra {

namespace detail {

namespace {

std::size_t sz(int n) { return n > 0 ? std::size_t(n) : 0; }

// Row-major rows x cols into the column-major layout of the decomposition.
std::vector<double> columnMajor(const std::vector<double>& rowMajor, int rows, int cols)
{
    std::vector<double> out(sz(rows) * sz(cols));
    for (std::size_t i = 0; i < sz(rows); ++i)
        for (std::size_t j = 0; j < sz(cols); ++j)
            out[i + j * sz(rows)] = rowMajor[i * sz(cols) + j];
    return out;
}

bool validInput(const SelfModelInput& in)
{
    const int k = in.componentCount;
    const int W = in.spectralPointCount;
    const int T = in.timeCount;
    if (k <= 0 || W <= 0 || T <= 0)
        return false;
    const std::uint64_t kw = std::uint64_t(k) * std::uint64_t(W);
    const std::uint64_t tw = std::uint64_t(T) * std::uint64_t(W);
    return in.basis.size() == kw && in.data.size() == tw && in.spectralAxis.size() == std::size_t(W) &&
           in.timeAxis.size() == std::size_t(T);
}

} // namespace

// S = X V: row p of X holds the weights of the basis rows in spectrum p, so the identity gives the
// basis back.
std::vector<double> computeE(const std::vector<double>& X, const std::vector<double>& V, int k, int W)
{
    const std::size_t K = sz(k);
    const std::size_t N = sz(W);
    std::vector<double> S(K * N, 0.0);
    for (std::size_t p = 0; p < K; ++p)
        for (std::size_t j = 0; j < K; ++j) {
            const double x = X[p * K + j];
            for (std::size_t w = 0; w < N; ++w)
                S[p * N + w] += x * V[j * N + w];
        }
    return S;
}

// Least-squares concentrations M = D S+, with negative values left in for the penalty. If no
// singular value of S reaches 1e-12, as for all-zero spectra, M stays zero.
std::vector<double> computeC(const std::vector<double>& D, const std::vector<double>& S, int T, int W, int k)
{
    const std::size_t K = sz(k);
    const std::size_t N = sz(W);
    std::vector<double> M(sz(T) * K, 0.0);
    const SvdDecompResult svd = decomposeSvd(columnMajor(S, k, W), k, W, SvdDecompConfig{k, 1e-12});
    if (!svd.error.empty())
        return M;
    const std::size_t kept = std::size_t(svd.componentCount);
    // S+ (W x k) = V diag(1/sigma) U^T over the kept components.
    std::vector<double> pinv(N * K, 0.0);
    for (std::size_t r = 0; r < kept; ++r) {
        const double inv = 1.0 / svd.singularValues[r];
        for (std::size_t w = 0; w < N; ++w) {
            const double v = svd.vt[r + w * kept] * inv;
            for (std::size_t p = 0; p < K; ++p)
                pinv[w * K + p] += v * svd.u[p + r * K];
        }
    }
    for (std::size_t t = 0; t < sz(T); ++t)
        for (std::size_t w = 0; w < N; ++w) {
            const double d = D[t * N + w];
            for (std::size_t p = 0; p < K; ++p)
                M[t * K + p] += d * pinv[w * K + p];
        }
    return M;
}

double sseNegatives(const std::vector<double>& values, int rows, int cols)
{
    const std::size_t n = std::min<std::uint64_t>(std::uint64_t(sz(rows)) * sz(cols), values.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (values[i] < 0.0)
            sum += values[i] * values[i];
    return sum;
}

double computeConditionNumber(const std::vector<double>& S, int rows, int cols)
{
    // Cutoff 0 drops nothing, so back() is the smallest singular value even when the spectra are
    // dependent.
    const SvdDecompResult svd =
        decomposeSvd(columnMajor(S, rows, cols), rows, cols, SvdDecompConfig{std::min(rows, cols), 0.0});
    // 1 is the lowest possible condition number and makes the condition term in evaluate zero.
    if (!svd.error.empty())
        return 1.0;
    return svd.singularValues.front() / std::max(svd.singularValues.back(), 1e-15);
}

double computeSpectraLength(const std::vector<double>& S, int k, int W, const std::vector<double>& axis)
{
    if (k < 1 || W < 2 || axis.size() < std::size_t(W))
        return 0.0;
    const std::size_t N = sz(W);
    double length = 0.0;
    for (std::size_t p = 0; p < sz(k); ++p)
        for (std::size_t j = 0; j + 1 < N; ++j) {
            // Each segment is a hypotenuse: a rise of 4 over an axis step of 3 adds 5. dx enters
            // squared, so a descending axis gives the same length.
            const double dy = S[p * N + j + 1] - S[p * N + j];
            const double dx = axis[j + 1] - axis[j];
            length += std::sqrt(dy * dy + dx * dx);
        }
    return length;
}

namespace {

SelfModelEvaluation evaluate(const SelfModelInput& in, const std::vector<double>& X, const SelfModelConfig& c)
{
    const int k = in.componentCount;
    const int W = in.spectralPointCount;
    const int T = in.timeCount;
    SelfModelEvaluation e;
    e.spectra = computeE(X, in.basis, k, W);
    e.concentrations = computeC(in.data, e.spectra, T, W, k);
    const double nS = sseNegatives(e.spectra, k, W);
    const double nM = sseNegatives(e.concentrations, T, k);
    const double kappa = computeConditionNumber(e.spectra, k, W);
    const double L = computeSpectraLength(e.spectra, k, W, in.spectralAxis);
    const double m = in.dataMinimum;
    // Data whose minimum lies below the limit switches the spectra penalty off; a minimum equal to
    // the limit keeps it on.
    const double pS = m >= c.negativeSpectraDataLimit ? nS * c.negativeSpectraWeight : 0.0;
    const double wM = m < c.negativeConcentrationDataLimit ? 50.0 : c.negativeConcentrationWeight;
    // Subtracting 1 makes the condition term vanish at kappa = 1; kappa = 2 adds 3 *
    // conditionWeight.
    e.objective = pS + nM * wM + (kappa * kappa - 1.0) * c.conditionWeight + L * c.lengthWeight;
    return e;
}

} // namespace

SelfModelEvaluation evaluateAtTransform(const SelfModelInput& input, const std::vector<double>& transform,
                                        const SelfModelConfig& config)
{
    if (!validInput(input))
        return {};
    const std::uint64_t k = std::uint64_t(input.componentCount);
    if (transform.size() != k * k)
        return {};
    return evaluate(input, transform, config);
}

} // namespace detail

namespace {

constexpr double kEps = 2.220446049250313e-16;      // 2^-52
constexpr double kStepTol = 8.881784197001252e-16;  // 2^-50

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// Penalty and its central-difference gradient over the transform entries.
struct Objective {
    const SelfModelInput& input;
    const SelfModelConfig& config;

    double operator()(const std::vector<double>& X) const { return detail::evaluate(input, X, config).objective; }

    // X is a private copy that is shifted one entry at a time. Each entry costs two evaluations,
    // so k = 3 with 9 entries takes 18, and gradientStep must not be 0.
    std::vector<double> gradient(std::vector<double> X) const
    {
        const double h = config.gradientStep;
        std::vector<double> g(X.size());
        for (std::size_t i = 0; i < X.size(); ++i) {
            const double x = X[i];
            X[i] = x + h;
            const double up = (*this)(X);
            X[i] = x - h;
            const double down = (*this)(X);
            // Restored from the saved value, because adding h back could leave a rounding error.
            X[i] = x;
            g[i] = (up - down) / (2.0 * h);
        }
        return g;
    }
};

// The axis goes into times whatever it measures, so for spectra times holds the spectral axis;
// wavelengths holds the component numbers 0 to k - 1.
SpectralMatrix componentMatrix(const std::vector<double>& rowMajor, int rows, int k, const std::vector<double>& axis)
{
    SpectralMatrix m;
    m.values = rowMajor;
    m.times = axis;
    m.timeCount = rows;
    m.wavelengthCount = k;
    for (int p = 0; p < k; ++p)
        m.wavelengths.push_back(double(p));
    return m;
}

} // namespace

// BFGS minimisation over the entries of the transform. Invalid input returns only an error; with
// maxIterations below 1 the identity transform is evaluated and returned unconverged.
SelfModelResult solveSelfModel(const SelfModelInput& input, const SelfModelConfig& config)
{
    SelfModelResult result;
    if (!detail::validInput(input)) {
        result.error = "Invalid input: dimensions mismatch";
        return result;
    }
    const int k = input.componentCount;
    const std::size_t n = std::size_t(k) * std::size_t(k);
    const Objective objective{input, config};

    std::vector<double> X(n, 0.0);
    for (int p = 0; p < k; ++p)
        X[std::size_t(p) * std::size_t(k) + std::size_t(p)] = 1.0;
    std::vector<double> H(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        H[i * n + i] = 1.0;

    double f = objective(X);
    std::vector<double> g = objective.gradient(X);
    // For k = 2 this is 100 * max(sqrt(2), 4) = 400, fixed for the whole run.
    const double maxStep = 100.0 * std::max(std::sqrt(dot(X, X)), double(n));

    std::vector<double> d(n), xOld(n), xi(n), trial(n), y(n), u(n);
    int iterations = 0;
    bool converged = false;
    for (int its = 1; its <= config.maxIterations; ++its) {
        iterations = its;
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                s += H[i * n + j] * g[j];
            d[i] = -s;
        }
        xOld = X;
        const double norm = std::sqrt(dot(d, d));
        if (norm > maxStep)
            for (double& v : d)
                v *= maxStep / norm;
        // A direction that does not point downhill, a zero gradient or a NaN ends the run here
        // with converged still false. Past this test d is not all zero, so the division by test
        // below is defined.
        const double slope = dot(g, d);
        if (!(slope < 0.0) || !std::isfinite(slope))
            break;

        // Backtracking line search with quadratic, then cubic, models.
        double test = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            test = std::max(test, std::abs(d[i]) / std::max(std::abs(xOld[i]), 1.0));
        const double lambdaMin = kEps / test;
        double lambda = 1.0;
        double lambda2 = 0.0;
        double f2 = 0.0;
        const double f0 = f;
        for (;;) {
            for (std::size_t i = 0; i < n; ++i)
                trial[i] = xOld[i] + lambda * d[i];
            const double ft = objective(trial);
            // The step has shrunk to nothing: going back to xOld makes xi zero, so the step test
            // below ends the run as converged.
            if (lambda < lambdaMin) {
                X = xOld;
                f = objective(X);
                break;
            }
            if (ft <= f0 + 1e-4 * lambda * slope) {
                X = trial;
                f = ft;
                break;
            }
            double next;
            if (lambda == 1.0) {
                // Minimum of the parabola through f0, its slope and ft. With f0 = 10, slope = -4
                // and ft = 12 it is 4 / (2 * 6) = 1/3.
                next = -slope / (2.0 * (ft - f0 - slope));
            } else {
                // From the second cut on, a and b are the cubic and quadratic coefficients fitted
                // to the last two trials.
                const double r1 = ft - f0 - lambda * slope;
                const double r2 = f2 - f0 - lambda2 * slope;
                const double a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
                const double b =
                    (-lambda2 * r1 / (lambda * lambda) + lambda * r2 / (lambda2 * lambda2)) / (lambda - lambda2);
                if (a == 0.0) {
                    next = -slope / (2.0 * b);
                } else {
                    // q < 0 means the cubic has no stationary point, so the step is halved. The
                    // two last branches are the same root, written so that sqrt(q) and b do not
                    // cancel.
                    const double q = b * b - 3.0 * a * slope;
                    if (q < 0.0)
                        next = 0.5 * lambda;
                    else if (b <= 0.0)
                        next = (std::sqrt(q) - b) / (3.0 * a);
                    else
                        next = -slope / (b + std::sqrt(q));
                }
                next = std::min(next, 0.5 * lambda);
            }
            lambda2 = lambda;
            f2 = ft;
            // Together with the cap above, a later cut leaves between 0.1 and 0.5 of the previous
            // step.
            lambda = std::max(next, 0.1 * lambda);
        }

        for (std::size_t i = 0; i < n; ++i)
            xi[i] = X[i] - xOld[i];
        test = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            test = std::max(test, std::abs(xi[i]) / std::max(std::abs(X[i]), 1.0));
        if (test < kStepTol) {
            converged = true;
            break;
        }
        const std::vector<double> gNew = objective.gradient(X);
        test = 0.0;
        const double scale = std::max(std::abs(f), 1.0);
        for (std::size_t i = 0; i < n; ++i)
            test = std::max(test, std::abs(gNew[i]) * std::max(std::abs(X[i]), 1.0) / scale);
        if (test < config.gradientTolerance) {
            converged = true;
            break;
        }
        for (std::size_t i = 0; i < n; ++i)
            y[i] = gNew[i] - g[i];
        // u = H y must come from the old H, before the update changes it in place.
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                s += H[i * n + j] * y[j];
            u[i] = s;
        }
        const double rho = dot(y, xi);
        const double e = dot(y, u);
        // H is updated only when the step shows clearly positive curvature; otherwise the old H
        // stays. This keeps H positive definite, and so the next direction downhill.
        if (rho > std::sqrt(kEps * dot(y, y) * dot(xi, xi))) {
            const double c1 = (rho + e) / (rho * rho);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                    H[i * n + j] += c1 * xi[i] * xi[j] - (u[i] * xi[j] + xi[i] * u[j]) / rho;
        }
        g = gNew;
    }

    // The line search kept only the objective value, so spectra and concentrations are computed
    // again at the final X.
    const detail::SelfModelEvaluation final = detail::evaluate(input, X, config);
    // Row w of the stored spectra holds every component at spectral point w.
    const std::size_t W = std::size_t(input.spectralPointCount);
    // Transposed to match the concentrations, which already have one column per component. With k
    // = 2 and W = 3, component 1 at point 0 moves from index 3 to 1.
    std::vector<double> byPoint(W * std::size_t(k));
    for (std::size_t p = 0; p < std::size_t(k); ++p)
        for (std::size_t w = 0; w < W; ++w)
            byPoint[w * std::size_t(k) + p] = final.spectra[p * W + w];
    result.spectra = componentMatrix(byPoint, input.spectralPointCount, k, input.spectralAxis);
    result.concentrations = componentMatrix(final.concentrations, input.timeCount, k, input.timeAxis);
    result.transform = X;
    result.objective = f;
    result.iterations = iterations;
    result.converged = converged;
    return result;
}

} // namespace spectra
