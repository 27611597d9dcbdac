#include "oxulib/math/zmat/zmat_nr3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "nr3/ludcmp.h"
#include "nr3/qrdcmp.h"
#include "nr3/svd.h"
#include "oxulib/math/zmat/zmat_ops.h"
#include "xcore/ode/dense_lu.h"

namespace {

// Row-major doubles of `mat` in `copy`: the transpose for a column-major
// matrix, a flat conversion for storage that is already row-major.
void rowMajorCopy(ZMat& mat, int colMajor, ZMat& copy)
{
    if (colMajor && mat.type == zmatF64) {
        zmatTranspose(mat, copy);
        return;
    }
    copy.alloc(mat.cols, mat.rows, zmatF64);
    double* out = reinterpret_cast<double*>(copy.data);
    for (int r = 0; r < mat.rows; ++r)
        for (int c = 0; c < mat.cols; ++c) {
            if (colMajor) {
                out[static_cast<std::size_t>(r) * mat.cols + c] = mat.fetchD(r, c);
            } else {
                // Element (r, c) of flipped storage sits where (i % rows, i / rows) would.
                const int i = r * mat.cols + c;
                out[i] = mat.fetchD(i % mat.rows, i / mat.rows);
            }
        }
}

NRvector<double> view(double* p, int n) { return NRvector<double>(n, p, nrBorrow); }

// X: cols x B.cols zmatF64; each column of B solved into the same column of X.
int solveColumns(ZMatLinEqSolver& s, ZMat& B, ZMat& X)
{
    ZMat converted;
    ZMat* b = &B;
    if (B.type != zmatF64) {
        converted.alloc(B.rows, B.cols, zmatF64);
        for (int c = 0; c < B.cols; ++c)
            for (int r = 0; r < B.rows; ++r) converted.getD(r, c) = B.fetchD(r, c);
        b = &converted;
    }
    if (X.rows != s.cols || X.cols != B.cols || X.type != zmatF64) X.alloc(s.cols, B.cols, zmatF64);
    for (int j = 0; j < B.cols; ++j)
        if (!s.solve(&b->getD(0, j), &X.getD(0, j))) return 0;
    return 1;
}

}  // namespace

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3(ZMat& mat, int colMajorFlag)
{
    rows = mat.rows;
    cols = mat.cols;
    colMajor = colMajorFlag;
    if (colMajorFlag || mat.type != zmatF64) {
        rowMajorCopy(mat, colMajorFlag, rowMajorMat);
        data = reinterpret_cast<double*>(rowMajorMat.data);
    } else {
        data = reinterpret_cast<double*>(mat.data);
    }
    colMajor = 0;
    nrMat = NRmatrix<double>(rows, cols, data, nrBorrow);
}

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3(double* rowMajor, int r, int c, int colMajorFlag)
{
    ZASSERT(!colMajorFlag && "NR3 must be in rowMajor");
    data = rowMajor;
    rows = r;
    cols = c;
    colMajor = 0;
    nrMat = NRmatrix<double>(rows, cols, data, nrBorrow);
}

// ---- LU ---------------------------------------------------------------------

ZMatLUSolver_NR3::~ZMatLUSolver_NR3() { delete luDecomp; }

// The same copy and kernel as a new LUdcmp, so the factors are bit-identical;
// false when a fresh LUdcmp must decide (first call, shape change, suspect row).
bool ZMatLUSolver_NR3::refactorInPlace()
{
    if (!luDecomp) return false;
    LUdcmp& lu = *luDecomp;
    const int n = lu.size;
    if (n < 1 || &lu.source != &nrMat || nrMat.nrows() != n || nrMat.ncols() != n || rowScale.size() != n)
        return false;
    double* factors = lu.factors.data();
    std::copy_n(nrMat.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(n), factors);
    xcore::detail::lu_kernel::decompose(factors, lu.pivotRows.data(), rowScale.data(), n);
    // The kernel scales row i by 1 / max|a_ij|: an infinite scale marks a row of
    // zeros (reported as singular) or of values too small to invert; LUdcmp's
    // own check tells the two apart, without a second pass over the matrix here.
    for (int i = 0; i < n; ++i)
        if (std::isinf(rowScale[i])) return false;
    lu.parity = 1.0;
    for (int k = 0; k < n; ++k)
        if (lu.pivotRows[k] != k) lu.parity = -lu.parity;
    return true;
}

int ZMatLUSolver_NR3::decompose()
{
    if (refactorInPlace()) return 1;
    delete luDecomp;
    luDecomp = nullptr;
    luDecomp = new LUdcmp(nrMat);
    if (rowScale.size() != luDecomp->size) rowScale = NRvector<double>(luDecomp->size);
    return 1;
}

int ZMatLUSolver_NR3::solve(double* b, double* x)
{
    if (!luDecomp) return 0;
    // LUdcmp::solve's own steps without its size checks: b and x are rows == cols == size long.
    const int n = luDecomp->size;
    xcore::detail::lu_kernel::copyIfDistinct(b, x, n);
    xcore::detail::lu_kernel::solve(luDecomp->factors.data(), luDecomp->pivotRows.data(), x, n);
    return 1;
}

// ---- SVD --------------------------------------------------------------------

ZMatSVDSolver_NR3::~ZMatSVDSolver_NR3() { delete svdDecomp; }

int ZMatSVDSolver_NR3::decompose()
{
    delete svdDecomp;
    svdDecomp = nullptr;
    if (rows < 1 || cols < 1) return 0;
    try {
        svdDecomp = new SVD(nrMat);
    } catch (...) {
        svdDecomp = nullptr;
        return 0;
    }
    return 1;
}

int ZMatSVDSolver_NR3::solve(double* b, double* x)
{
    if (!svdDecomp) return 0;
    const NRvector<double> bv = view(b, rows);
    NRvector<double> xv = view(x, cols);
    svdDecomp->solve(bv, xv, -1.0);
    return 1;
}

int ZMatSVDSolver_NR3::solveMat(ZMat& B, ZMat& X) { return solveColumns(*this, B, X); }

int ZMatSVDSolver_NR3::rank()
{
    if (!svdDecomp) return 0;
    return svdDecomp->rank(-1.0);
}

void ZMatSVDSolver_NR3::zmatGet(ZMat& U, ZMat& W, ZMat& Vt)
{
    if (!svdDecomp) return;
    const SVD& s = *svdDecomp;
    if (U.rows != s.m || U.cols != s.n) U.alloc(s.m, s.n, zmatF64);
    for (int i = 0; i < s.m; ++i)
        for (int j = 0; j < s.n; ++j) U.putD(i, j, s.u[i][j]);
    W.alloc(s.n, 1, zmatF64);
    for (int j = 0; j < s.n; ++j) W.getD(j, 0) = s.w[j];
    ZMat v(s.n, s.n, zmatF64);
    for (int i = 0; i < s.n; ++i)
        for (int j = 0; j < s.n; ++j) v.getD(i, j) = s.v[i][j];
    zmatTranspose(v, Vt);
}

// ---- QR ---------------------------------------------------------------------

ZMatQRSolver_NR3::~ZMatQRSolver_NR3() { delete qrDecomp; }

int ZMatQRSolver_NR3::decompose()
{
    delete qrDecomp;
    qrDecomp = nullptr;
    qrDecomp = new QRdcmp(nrMat);
    return 1;
}

int ZMatQRSolver_NR3::solve(double* b, double* x)
{
    if (!qrDecomp) return 0;
    const NRvector<double> bv = view(b, qrDecomp->size);
    NRvector<double> xv = view(x, qrDecomp->size);
    qrDecomp->solve(bv, xv);
    return 1;
}

int ZMatQRSolver_NR3::solveMat(ZMat& B, ZMat& X) { return solveColumns(*this, B, X); }

// ---- helpers ----------------------------------------------------------------

void zmatSVD_NR3(ZMat& A, ZMat& U, ZMat& W, ZMat& Vt)
{
    ZMatSVDSolver_NR3 solver(A, 1);
    if (!solver.decompose()) {
        U.clear();
        W.clear();
        Vt.clear();
        return;
    }
    solver.zmatGet(U, W, Vt);
}

void copyNRMatToZMat(NRmatrix<double>& src, ZMat& dst)
{
    if (dst.rows != src.nrows() || dst.cols != src.ncols() || dst.type == 0) dst.alloc(src.nrows(), src.ncols(), zmatF64);
    for (int i = 0; i < src.nrows(); ++i)
        for (int j = 0; j < src.ncols(); ++j) dst.putD(i, j, src[i][j]);
}

void dump_nrmat(NRmatrix<double>& m)
{
    char cell[64];
    std::string line;
    for (int i = 0; i < m.nrows(); ++i) {
        line.clear();
        for (int j = 0; j < m.ncols(); ++j) {
            std::snprintf(cell, sizeof cell, "%+3.2le ", m[i][j]);
            line += cell;
        }
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
}
