#pragma once
// Conversions between matrices held as vectors of rows and dense matrices,
// shared by the component-spectra solvers.

#include <cstddef>
#include <vector>

#include <Eigen/Dense>

namespace spectra::detail {

using Rows = std::vector<std::vector<double>>;

// Every row as long as the first (an empty matrix counts as rectangular).
inline bool isRectangular(const Rows& m)
{
    for (const std::vector<double>& row : m)
        if (row.size() != m.front().size())
            return false;
    return true;
}

// The first rowCount rows (all when 0 or more than there are), as wide as the
// first row. Callers check isRectangular first.
inline Eigen::MatrixXd toEigen(const Rows& m, std::size_t rowCount)
{
    if (m.empty() || m.front().empty())
        return Eigen::MatrixXd(0, 0);
    const std::size_t r = rowCount != 0 && rowCount <= m.size() ? rowCount : m.size();
    const std::size_t c = m.front().size();
    Eigen::MatrixXd out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < c; ++j)
            out(Eigen::Index(i), Eigen::Index(j)) = m[i][j];
    return out;
}

// Pointers to the first rowCount rows (all when 0 or more than there are),
// appended to out.
inline void appendRowPointers(const Rows& m, std::size_t rowCount, std::vector<const double*>& out)
{
    const std::size_t r = rowCount != 0 && rowCount <= m.size() ? rowCount : m.size();
    for (std::size_t i = 0; i < r; ++i)
        out.push_back(m[i].data());
}

inline Rows fromEigen(const Eigen::MatrixXd& m)
{
    Rows out(std::size_t(m.rows()), std::vector<double>(std::size_t(m.cols())));
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            out[std::size_t(i)][std::size_t(j)] = m(i, j);
    return out;
}

} // namespace spectra::detail
