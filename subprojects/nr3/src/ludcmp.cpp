/*
 * Factors a square matrix once with row pivoting and then solves for right-hand sides from the
 * stored factors and pivot rows.
 */
#include "nr3/ludcmp.h"

#include <cmath>

#include "nr3/error.h"
#include "xcore/ode/dense_lu.h"

LUdcmp::LUdcmp(const NRmatrix<double>& a)
    : size(a.nrows()), factors(a), pivotRows(a.nrows()), parity(1.0), source(a)
{
    if (a.nrows() != a.ncols()) nrError("LUdcmp needs a square matrix");
    const int n = size;
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) {
            const double v = std::fabs(a[i][j]);
            if (v > big) big = v;
        }
        if (big == 0.0) nrError("Singular matrix in LUdcmp");
    }
    if (n == 0) return;
    NRvector<double> rowScale(n);
    xcore::detail::lu_kernel::decompose(factors.data(), pivotRows.data(), rowScale.data(), n);
    // A pivot row other than k means one row exchange, and each exchange flips the sign of the
    // determinant.
    for (int k = 0; k < n; ++k)
        if (pivotRows[k] != k) parity = -parity;
}

void LUdcmp::solve(const NRvector<double>& b, NRvector<double>& x) const
{
    if (b.size() != size || x.size() != size) nrError("LUdcmp::solve bad sizes");
    if (size == 0) return;
    // The kernel overwrites its vector with the solution, so b has to be in x first.
    xcore::detail::lu_kernel::copyIfDistinct(b.data(), x.data(), size);
    xcore::detail::lu_kernel::solve(factors.data(), pivotRows.data(), x.data(), size);
}
