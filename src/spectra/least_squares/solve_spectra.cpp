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

Eigen::MatrixXd solveUnconstrained(const Eigen::MatrixXd& Q, const Eigen::MatrixXd& Y)
{
    const int m = int(Q.rows());
    const int n = int(Q.cols());
    const int k = int(Y.cols());
    NRmatrix<double> q(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            q[i][j] = Q(i, j);
    NRmatrix<double> y(m, k);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < k; ++j)
            y[i][j] = Y(i, j);
    SVD svd(q);
    NRmatrix<double> s(n, k);
    svd.solve(y, s, -1.0);
    Eigen::MatrixXd S(n, k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j)
            S(i, j) = s[i][j];
    return S;
}

Eigen::MatrixXd solveNonNegative(const Eigen::MatrixXd& Q, const Eigen::MatrixXd& Y)
{
    const int m = int(Q.rows());
    const int n = int(Q.cols());
    const int k = int(Y.cols());
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(n, k);
    if (m == 0 || n == 0)
        return S;
    // The solve overwrites its matrix and its target: both are refreshed per
    // wavelength (a whole copy of Y up front would cost more in fresh pages).
    Eigen::MatrixXd E(m, n);
    Eigen::VectorXd target(m);
    const size_t workSize = size_t(std::max(m, n));
    std::vector<double> dual(workSize);
    std::vector<double> trial(workSize);
    std::vector<int> index(workSize);
    for (int j = 0; j < k; ++j) {
        E = Q;
        target = Y.col(j);
        const nr3::NnlsMode mode = nr3::nnls(E.data(), m, m, n, target.data(), S.col(j).data(), dual.data(),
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
    return allowNegative ? solveUnconstrained(Q, Y) : solveNonNegative(Q, Y);
}

} // namespace spectra
