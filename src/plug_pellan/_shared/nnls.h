#pragma once
// Non-negative least squares, min ||A x - b|| subject to x >= 0, in the
// by-reference calling style: every scalar by pointer, A column-major with a
// leading dimension, 1-based algorithm indices. A face over the Lawson-Hanson
// core of the NR3 library (the same settings: factor 0.01, step sentinel 2,
// at most 30 n inner passes). Every routine returns 0.

// a (mda x n): on return Q A. b (m): on return Q b. x (n): the solution.
// rnorm: the residual norm. w (n): the dual vector. zz (m): work space.
// index (n): the positive set, then the zero set. mode: 1 solved, 2 bad
// dimensions (m <= 0, n <= 0 or mda < m; nothing written), 3 iteration limit
// (x feasible, not optimal; a line is printed on standard output).
int nnls_(double* a, const int* mda, const int* m, const int* n, double* b, double* x, double* rnorm, double* w,
          double* zz, int* index, int* mode);
int nnls_c(double* a, const int* mda, const int* m, const int* n, double* b, double* x, double* rnorm, double* w,
           double* zz, int* index, int* mode);
// Householder transformation at pivot lpivot over elements l1 .. m of u
// (stride iue): mode 2 applies one built before to ncv vectors of c (vector
// stride icv, element stride ice); any other mode builds it first.
int h12_(int* mode, int* lpivot, int* l1, const int* m, double* u, int* iue, double* up, double* c, int* ice,
         const int* icv, int* ncv);
// The rotation that maps (a, b) to (sig, 0).
int g1_(double* a, double* b, double* cterm, double* sterm, double* sig);
double diff_(double* x, double* y);
// |a| when b >= 0 (including -0.0), else -|a|.
double d_sign(double* a, double* b);
