#pragma once
// QR decomposition of a square matrix by Householder reflections. A zero
// column is only recorded (`singular`); solving then fails.

#include "nr3/containers.h"

struct QRdcmp {
    int size;
    NRmatrix<double> qTransposed;  // Q^T, n x n
    NRmatrix<double> rFactor;      // R, upper triangular, zeros below
    bool singular;

    // Fails "QRdcmp needs a square matrix".
    explicit QRdcmp(const NRmatrix<double>& a);
    QRdcmp(const QRdcmp&) = delete;
    QRdcmp& operator=(const QRdcmp&) = delete;

    // x = R^-1 Q^T b (b and x of length n); fails "attempting solve in a
    // singular QR" or "QRdcmp::solve bad sizes".
    void solve(const NRvector<double>& b, NRvector<double>& x) const;
};
