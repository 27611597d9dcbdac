/*
 * Decomposes a column-major matrix into its leading singular triplets, rebuilds a matrix from
 * them, and turns row-major tables into spectral matrices. The decomposition works on a copy at
 * least as tall as it is wide, asks LAPACK for its workspace size, runs it, and then cuts the
 * factors down to the kept components. The kept count is the leading dimension of vt, and the
 * reconstruction indexes by it even when it sums fewer components.
 */
#include "spectra/decomposition/svd_decomposition.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

extern "C" {
// Fortran LAPACK; the trailing argument is the hidden length of jobz.
void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s, double* u,
             const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* iwork, int* info,
             std::size_t jobzLength);
}

namespace spectra {

namespace {

SvdDecompResult failed(int rows, int cols, std::string error)
{
    SvdDecompResult r;
    r.rows = rows;
    r.cols = cols;
    r.error = std::move(error);
    return r;
}

} // namespace

SvdDecompResult decomposeSvd(const std::vector<double>& values, int rows, int cols, const SvdDecompConfig& config)
{
    if (rows < 1 || cols < 1 || values.empty())
        return failed(rows, cols, "Invalid input dimensions");
    // Multiplied in 64 bits, since the product of two large int dimensions can overflow int.
    const std::uint64_t count = std::uint64_t(rows) * std::uint64_t(cols);
    if (values.size() != count)
        return failed(rows, cols, "Matrix size mismatch");

    const bool transposed = rows < cols;
    const int M = std::max(rows, cols);
    const int N = std::min(rows, cols);
    const std::size_t sM = std::size_t(M);
    const std::size_t sN = std::size_t(N);

    // LAPACK overwrites its matrix: always hand it a tall copy.
    std::vector<double> a;
    if (!transposed) {
        a = values;
    } else {
        a.resize(std::size_t(count));
        const std::size_t r = std::size_t(rows);
        // Entry (i, j) moves to (j, i). In a 2 x 3 input, row 1 of column 0 goes from index 1 to 0
        // + 1 * 3 = 3.
        for (std::size_t i = 0; i < r; ++i)
            for (std::size_t j = 0; j < sM; ++j)
                a[j + i * sM] = values[i + j * r];
    }

    // Job S returns only the first N left vectors, so U is M x N rather than M x M; dgesdd needs 8
    // * N integers of iwork.
    std::vector<double> s(sN);
    std::vector<double> U(sM * sN);
    std::vector<double> Vt(sN * sN);
    std::vector<int> iwork(8 * sN);
    const char job = 'S';
    int info = 0;
    // With lwork -1 dgesdd only writes the best workspace size to optimum and leaves the
    // decomposition to the second call.
    int lwork = -1;
    double optimum = 0.0;
    dgesdd_(&job, &M, &N, a.data(), &M, s.data(), U.data(), &M, Vt.data(), &N, &optimum, &lwork, iwork.data(),
            &info, 1);
    if (info != 0)
        return failed(rows, cols, "LAPACK workspace query failed, info=" + std::to_string(info));
    // A nonsensical answer leaves the minimum to LAPACK's own argument check.
    const double wanted =
        optimum >= 0.0 ? std::min(optimum, double(std::numeric_limits<int>::max() - 1)) : 0.0;
    // One extra element covers the fraction lost in the cast; the cap above leaves room for it
    // within int.
    lwork = int(wanted) + 1;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgesdd_(&job, &M, &N, a.data(), &M, s.data(), U.data(), &M, Vt.data(), &N, work.data(), &lwork, iwork.data(),
            &info, 1);
    if (info != 0)
        return failed(rows, cols, "LAPACK dgesdd failed, info=" + std::to_string(info));

    int k = std::min(config.maxComponents, N);
    // Singular values come back in descending order, so the first one under the cutoff ends the
    // kept run. Values 5, 2 and 0.1 with cutoff 1 keep two.
    for (int i = 0; i < k; ++i)
        if (s[std::size_t(i)] < config.cutoff) {
            k = i;
            break;
        }
    // Also reached when maxComponents is below 1.
    if (k < 1)
        return failed(rows, cols, "No singular values above cutoff");

    SvdDecompResult r;
    r.rows = rows;
    r.cols = cols;
    r.componentCount = k;
    const std::size_t sk = std::size_t(k);
    const std::size_t sr = std::size_t(rows);
    const std::size_t sc = std::size_t(cols);
    r.singularValues.assign(s.begin(), s.begin() + std::ptrdiff_t(k));
    r.u.resize(sr * sk);
    r.vt.resize(sk * sc);
    if (!transposed) {
        std::copy_n(U.begin(), sr * sk, r.u.begin());
        // vt is repacked from leading dimension N to k, whereas the columns of U kept above are
        // already contiguous.
        for (std::size_t j = 0; j < sc; ++j)
            for (std::size_t m = 0; m < sk; ++m)
                r.vt[m + j * sk] = Vt[m + j * sN];
    } else {
        // The decomposed matrix was the transpose: its right vectors are our left ones.
        for (std::size_t m = 0; m < sk; ++m)
            for (std::size_t i = 0; i < sr; ++i)
                r.u[i + m * sr] = Vt[m + i * sN];
        for (std::size_t j = 0; j < sc; ++j)
            for (std::size_t m = 0; m < sk; ++m)
                r.vt[m + j * sk] = U[j + m * sM];
    }
    return r;
}

std::vector<double> reconstructFromSvd(const SvdDecompResult& result, int components)
{
    if (!result.error.empty() || result.componentCount < 1 || result.rows < 1 || result.cols < 1)
        return {};
    const std::size_t rows = std::size_t(result.rows);
    const std::size_t cols = std::size_t(result.cols);
    const std::size_t n = std::size_t(result.componentCount);
    // A hand-made result may be short of factors: never read past them.
    if (result.singularValues.size() < n || result.u.size() < rows * n || result.vt.size() < n * cols)
        return {};
    const std::size_t k = components > 0 && std::size_t(components) < n ? std::size_t(components) : n;
    std::vector<double> out(rows * cols, 0.0);
    for (std::size_t m = 0; m < k; ++m) {
        const double sigma = result.singularValues[m];
        for (std::size_t j = 0; j < cols; ++j) {
            const double v = sigma * result.vt[m + j * n];
            for (std::size_t i = 0; i < rows; ++i)
                out[i + j * rows] += result.u[i + m * rows] * v;
        }
    }
    return out;
}

SpectralMatrix importRowMajorMatrix(const std::vector<double>& values, int rows, int cols,
                                    const std::vector<double>& wavelengthAxis, const std::vector<double>& timeAxis,
                                    bool rowsAreTimes)
{
    SpectralMatrix m;
    m.times = timeAxis;
    m.wavelengths = wavelengthAxis;
    // The axes are already copied, so the result for an empty table still carries them.
    if (rows <= 0 || cols <= 0)
        return m;
    const std::size_t R = std::size_t(rows);
    const std::size_t Q = std::size_t(cols);
    const std::size_t T = rowsAreTimes ? R : Q;
    const std::size_t W = rowsAreTimes ? Q : R;
    m.timeCount = std::int32_t(T);
    m.wavelengthCount = std::int32_t(W);
    m.values.assign(T * W, 0.0);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t w = 0; w < W; ++w) {
            // Either way the result is time-major. With 3 wavelength rows and 2 time columns, t =
            // 1 and w = 0 read index 0 * 2 + 1 = 1 and write 1 * 3 + 0 = 3.
            const std::size_t source = rowsAreTimes ? t * Q + w : w * Q + t;
            if (source < values.size())
                m.values[t * W + w] = values[source];
        }
    return m;
}

} // namespace spectra
