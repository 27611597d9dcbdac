#pragma once
// In-place LU factorisation and substitution on row-pointer matrices: without
// pivoting, with partial pivoting (and an inverse on it), tridiagonal and
// banded without pivoting; plus diagnostics that run each variant on random
// matrices and print the results.
//
// A factorised matrix holds unit-lower L below the diagonal and U on and
// above it. pivot[i] is the row exchanged with row i (pivot[i] >= i), applied
// in the order i = 0 .. n - 1. Sizes below 1 leave every array untouched. An
// exactly zero pivot throws MatrixN_Exception with code 1.

#include <cstdio>

#include "plug_pellan/_shared/matrixn.h"

void matrix_lu_nopivot_decompose(double** A, int n);
void matrix_lu_nopivot_backsub(double* const* LU, double* b, int n);
void matrix_lu_decompose(double** A, int* pivot, int n);
void matrix_lu_backsub(double* const* LU, const int* pivot, double* b, int n);
// A is overwritten by its factors.
void matrix_lu_inverse(double** A, double** Ainv, int n);
// a: sub-diagonal (a[i] in row i, column i - 1), b: diagonal, c: super-diagonal
// (c[i] in row i, column i + 1), d: right-hand side. A zero divisor is a fatal
// assertion.
void matrix_lu_tridiagonal_solve(const double* a, const double* b, const double* c, const double* d, double* x,
                                 int n);

// A band matrix of half-width bw is kept in full n x n form; entries outside
// the band, and the diagonals just outside it, must hold zero.
int band_min(int a, int b);
int band_max(int a, int b);
// True inside the band; otherwise a fatal assertion.
bool banded_check_indices(int i, int j, int n, int bw);
void matrix_lu_banded_decompose(double** A, int n, int bw);
void matrix_lu_banded_backsub(double* const* LU, double* b, int n, int bw);

// rand() / 2147483647, in [0, 1].
double randf();
// floor(n * randf()), in [0, n].
int randi(int n);

// Diagnostics: each run prints a title on standard output and into out, the
// matrices into out when verbose, and zero-checks a residual (a warning line
// above the first tolerance, a fatal assertion above the second). Their
// random numbers come from a generator local to each call with a fixed seed,
// so that every run prints the same.
void matrix_lu_test(std::FILE* out, int count, int size, bool verbose, bool quick);
void matrix_lu_test_nopivot(std::FILE* out, int count, int n, bool verbose);
void matrix_lu_test_pivot(std::FILE* out, int count, int n, bool verbose);
void matrix_lu_test_inverse(std::FILE* out, int count, int n, bool verbose);
void matrix_lu_test_tridiagonal(std::FILE* out, int count, int n, bool verbose);
void matrix_lu_test_banded(std::FILE* out, int count, int nr, int bw, bool verbose);
void matrix_lu_test_misc(std::FILE* out, int count, int n, bool verbose);
