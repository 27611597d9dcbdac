#pragma once
// Singular value decomposition A = U diag(w) V^T of a small dense matrix by the
// Golub-Reinsch procedure, with least-squares solves, rank, nullity, range and
// null space under one singular-value threshold.
//
// Every threshold argument is used as given when it is 0 or more; anything
// else (negative, NaN) selects the default 0.5 sqrt(m + n + 1) w[0] eps.
// Each threshold-taking call stores the threshold it used, so one object
// serves one thread at a time.

#include "nr3/containers.h"

struct SVD {
    int m;
    int n;
    NRmatrix<double> u;  // m x n left singular vectors, column j for w[j]
    NRmatrix<double> v;  // n x n right singular vectors (V, not V^T)
    NRvector<double> w;  // n singular values, descending
    double eps;
    double threshold;

    // Decomposes a (at least one column). Does not converge within 30 sweeps
    // on a singular value: the values are kept and one warning is logged.
    explicit SVD(const NRmatrix<double>& a);
    SVD(const SVD&) = delete;
    SVD& operator=(const SVD&) = delete;

    // Least-squares solution of A x = b (b of m, x of n); directions with a
    // singular value at or below the threshold are dropped. Bad sizes follow
    // the failure convention and leave x untouched.
    void solve(const NRvector<double>& b, NRvector<double>& x, double thresh = -1.);
    // Every column of b (m x p) into the same column of x (n x p).
    void solve(const NRmatrix<double>& b, NRmatrix<double>& x, double thresh = -1.);

    int rank(double thresh = -1.);
    int nullity(double thresh = -1.);
    // Columns of U whose singular value is above the threshold, in order.
    NRmatrix<double> range(double thresh = -1.);
    // Columns of V whose singular value is at or below the threshold, in order.
    NRmatrix<double> nullspace(double thresh = -1.);

    // sqrt(a^2 + b^2) without destructive overflow or underflow.
    static double pythag(double a, double b);

private:
    double useThreshold(double thresh);
};
