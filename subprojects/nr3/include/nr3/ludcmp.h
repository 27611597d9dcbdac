#pragma once
// LU decomposition of a square matrix with implicit row scaling and partial
// pivoting (Crout), on the same kernel as the core's dense LU, so both give
// bit-identical factors and solutions. A row of zeros is reported as
// singular; a zero pivot met later becomes 1e-40 and the solve goes on.

#include "nr3/containers.h"

struct LUdcmp {
    int size;
    NRmatrix<double> factors;   // L below the diagonal (unit diagonal implied), U on and above
    NRvector<int> pivotRows;    // at step k, the row exchanged with row k
    double parity;              // +1 or -1 after an even or odd number of exchanges
    const NRmatrix<double>& source;

    // Fails ("LUdcmp needs a square matrix", "Singular matrix in LUdcmp").
    explicit LUdcmp(const NRmatrix<double>& a);
    LUdcmp(const LUdcmp&) = delete;
    LUdcmp& operator=(const LUdcmp&) = delete;

    // b and x of length n (they may be one vector); fails "LUdcmp::solve bad sizes".
    void solve(const NRvector<double>& b, NRvector<double>& x) const;
};
