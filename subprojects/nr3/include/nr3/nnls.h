#pragma once
// Non-negative least squares, min ||A x - b|| subject to x >= 0, by the
// active-set method of Lawson and Hanson, with its Householder and Givens
// building blocks. Matrices are column-major with a leading dimension.
//
// Settings: column-independence factor 0.01, step sentinel 2, and at most 30 n
// passes of the inner loop (ten times the published 3 n). Ties in the dual
// vector go to the first candidate in the current order of the zero set, and
// a NaN dual value is never taken. Nothing is logged: callers report the limit.

namespace nr3 {

enum class NnlsMode {
    Solved = 1,
    BadDimensions = 2,   // m <= 0 or n <= 0; nothing was written
    IterationLimit = 3,  // x is feasible but not optimal
};

// Householder transformation with pivot position lpivot and elements l1..m
// (1-based, element i of u at u[(i - 1) * iue]). Mode 1 constructs it from u
// (overwriting u(lpivot) and up) and then applies it; mode 2 only applies one
// built before. It is applied to ncv vectors of c: vector k starts at
// c[k * icv], its element i at stride ice. Does nothing unless 0 < lpivot < l1 <= m.
void householderH12(int mode, int lpivot, int l1, int m, double* u, int iue, double& up, double* c,
                    int ice, int icv, int ncv);

// The rotation that maps (a, b) to (sig, 0).
void givensG1(double a, double b, double& cterm, double& sterm, double& sig);

// a: m x n, leading dimension lda >= m; on return Q A. b: m values; on return Q b.
// x: n values (the solution). w: n values (the dual vector). zz: m values of
// work space. index: n values; on return the 1-based indices of the positive
// set, then those of the zero set. rnorm (may be null): the residual norm.
NnlsMode nnls(double* a, int lda, int m, int n, double* b, double* x, double* w, double* zz,
              int* index, double* rnorm);

} // namespace nr3
