#include "spectra/least_squares/solve_spectra.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>

#include "nr3/containers.h"
#include "nr3/nnls.h"
#include "nr3/svd.h"

namespace spectra {

namespace {

NRmatrix<double> toNR(const Eigen::MatrixXd& A)
{
    const int rows = int(A.rows());
    const int cols = int(A.cols());
    NRmatrix<double> a(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            a[i][j] = A(i, j);
    return a;
}

Eigen::MatrixXd solveUnconstrained(const Eigen::MatrixXd& Q, const Eigen::MatrixXd& Y)
{
    const int n = int(Q.cols());
    const int k = int(Y.cols());
    const NRmatrix<double> y = toNR(Y);
    SVD svd(toNR(Q));
    NRmatrix<double> s(n, k);
    svd.solve(y, s, -1.0);
    Eigen::MatrixXd S(n, k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j)
            S(i, j) = s[i][j];
    return S;
}

// Column by column through the vector solve, which sums in the same order as
// the matrix one; only one column of the targets is held at a time.
Eigen::MatrixXd solveUnconstrainedRows(const Eigen::MatrixXd& Q, const std::vector<const double*>& rows, int k)
{
    const int m = int(Q.rows());
    const int n = int(Q.cols());
    SVD svd(toNR(Q));
    NRvector<double> b(m);
    NRvector<double> x(n);
    Eigen::MatrixXd S(n, k);
    for (int j = 0; j < k; ++j) {
        for (int i = 0; i < m; ++i)
            b[i] = rows[size_t(i)][j];
        svd.solve(b, x, -1.0);
        for (int i = 0; i < n; ++i)
            S(i, j) = x[i];
    }
    return S;
}

// target(j, column) fills column j of Y into column (m values).
template <class Target>
Eigen::MatrixXd solveNonNegative(const Eigen::MatrixXd& Q, int k, Target target)
{
    const int m = int(Q.rows());
    const int n = int(Q.cols());
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(n, k);
    if (m == 0 || n == 0)
        return S;
    // The solve overwrites its matrix and its target: both are refreshed per
    // wavelength (a whole copy of Y up front would cost more in fresh pages).
    Eigen::MatrixXd E(m, n);
    Eigen::VectorXd column(m);
    const size_t workSize = size_t(std::max(m, n));
    std::vector<double> dual(workSize);
    std::vector<double> trial(workSize);
    std::vector<int> index(workSize);
    for (int j = 0; j < k; ++j) {
        E = Q;
        target(j, column.data());
        const nr3::NnlsMode mode = nr3::nnls(E.data(), m, m, n, column.data(), S.col(j).data(), dual.data(),
                                             trial.data(), index.data(), nullptr);
        if (mode == nr3::NnlsMode::IterationLimit)
            spdlog::warn("NNLS quitting on iteration count.");
    }
    return S;
}

} // namespace

Eigen::MatrixXd solveSpectra(const Eigen::MatrixXd& Q, const Eigen::MatrixXd& Y, bool allowNegative)
{
    if (Q.rows() != Y.rows())
        throw std::invalid_argument("solveSpectra: concentration profiles and spectra differ in time points");
    if (allowNegative)
        return solveUnconstrained(Q, Y);
    return solveNonNegative(Q, int(Y.cols()), [&](int j, double* column) {
        Eigen::Map<Eigen::VectorXd>(column, Y.rows()) = Y.col(j);
    });
}

Eigen::MatrixXd solveSpectraRows(const Eigen::MatrixXd& Q, const std::vector<const double*>& rows, std::size_t width,
                                 bool allowNegative)
{
    if (Q.rows() != Eigen::Index(rows.size()))
        throw std::invalid_argument("solveSpectra: concentration profiles and spectra differ in time points");
    const int k = int(width);
    if (allowNegative)
        return solveUnconstrainedRows(Q, rows, k);
    return solveNonNegative(Q, k, [&](int j, double* column) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            column[i] = rows[i][j];
    });
}

} // namespace spectra
