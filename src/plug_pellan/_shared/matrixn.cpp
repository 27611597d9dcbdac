/*
 * Forwards the vector and matrix methods to the free functions over plain arrays, and manages the
 * storage of a matrix itself. A MatrixN owns two allocations, a block of values and an array of
 * row pointers into that block, which must be taken over, released and forgotten together. Copies
 * are built in a temporary and then moved in; moves hand over both pointers and leave the source
 * empty.
 */
#include "plug_pellan/_shared/matrixn.h"

// ---- VectorN, IntVectorN ---------------------------------------------------

void VectorN::fill_equal_spaced(double x_0, double x_1) { vector_fill_equal_spaced(data, n, x_0, x_1); }

void VectorN::fill_equal_log_spaced(double x_0, double x_1) { vector_fill_equal_log_spaced(data, n, x_0, x_1); }

int VectorN::find_index_of_nearest(double x) const { return vector_find_index_of_nearest(data, n, x); }

bool VectorN::find_min_max(double* min, int* imin, double* max, int* imax) const {
    return vector_find_min_max(data, n, min, imin, max, imax);
}

void VectorN::fprintf(std::FILE* out, const char* name) const { vector_fprintf(out, name, data, n); }

void VectorN::check_zero(double tol_warn, double tol_fail) const { vector_check_zero(data, n, tol_warn, tol_fail); }

void IntVectorN::fill_incremented(int start, int step) { ivector_fill_incremented(data, n, start, step); }

void IntVectorN::fprintf(std::FILE* out, const char* name) const { ivector_fprintf(out, name, data, n); }

// ---- MatrixN ----------------------------------------------------------------

MatrixN::MatrixN(MatrixN&& other) noexcept
    : n_rows(other.n_rows), n_cols(other.n_cols), n_elem(other.n_elem), data(other.data), row_ptr(other.row_ptr) {
    // The row pointers aim into the heap block, not at the object, so they stay valid after the
    // move. If the source kept its pointers, both destructors would free the same arrays.
    other.clear();
}

MatrixN& MatrixN::operator=(const MatrixN& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

MatrixN& MatrixN::operator=(MatrixN&& other) noexcept {
    // Without this test a self-move would free the matrix's own values and leave it empty.
    if (this != &other) {
        destroy();
        n_rows = other.n_rows;
        n_cols = other.n_cols;
        n_elem = other.n_elem;
        data = other.data;
        row_ptr = other.row_ptr;
        other.clear();
    }
    return *this;
}

void MatrixN::clear() {
    n_rows = 0;
    n_cols = 0;
    n_elem = 0;
    data = nullptr;
    row_ptr = nullptr;
}

void MatrixN::destroy() {
    delete[] data;
    delete[] row_ptr;
    clear();
}

double** MatrixN::alloc(int nr, int nc) {
    // The old contents go before anything else is tried, so a failure below leaves an empty
    // matrix, not the previous one.
    destroy();
    if (nr < 0 || nc < 0) throw std::bad_alloc();
    const std::size_t elems = static_cast<std::size_t>(nr) * static_cast<std::size_t>(nc);
    double* fresh = new double[elems];
    double** rows = nullptr;
    // No member holds the value block yet, so it has to be freed here if the second allocation
    // fails.
    try {
        rows = new double*[static_cast<std::size_t>(nr)];
    } catch (...) {
        delete[] fresh;
        throw;
    }
    // With nr = 2 and nc = 3 the rows start at elements 0 and 3 of the block.
    for (int i = 0; i < nr; ++i) rows[i] = fresh + static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
    data = fresh;
    row_ptr = rows;
    n_rows = nr;
    n_cols = nc;
    n_elem = nr * nc;
    return row_ptr;
}

// Allocates in a temporary, so if that throws this matrix keeps its values. Only the values are
// copied: the temporary has row pointers into its own block, and copying those of the source would
// tie the two matrices together.
void MatrixN::copyFrom(const MatrixN& other) {
    MatrixN fresh(other.n_rows, other.n_cols);
    for (int i = 0; i < other.n_elem; ++i) fresh.data[i] = other.data[i];
    *this = std::move(fresh);
}

void MatrixN::fill_from_array(double* const* src) { matrix_fill_from_array(row_ptr, n_rows, n_cols, src); }

// The rows lie end to end, so the matrix is handled as one vector of n_elem values.
void MatrixN::fill(double value) { vector_fill(data, n_elem, value); }

void MatrixN::scale(double factor) { vector_scale(data, n_elem, factor); }

void MatrixN::fill_identity() {
    // The helper receives a single size for both dimensions.
    ZASSERT(n_rows == n_cols);
    matrix_fill_identity(row_ptr, n_rows);
}

void MatrixN::fill_symmetric_from_below() {
    ZASSERT(n_rows == n_cols);
    matrix_fill_symmetric_from_below(row_ptr, n_rows);
}

void MatrixN::fill_symmetric_from_above() {
    ZASSERT(n_rows == n_cols);
    matrix_fill_symmetric_from_above(row_ptr, n_rows);
}

bool MatrixN::find_min_max(double* min, int* imin_row, int* imin_col, double* max, int* imax_row,
                           int* imax_col) const {
    return matrix_find_min_max(row_ptr, n_rows, n_cols, min, imin_row, imin_col, max, imax_row, imax_col);
}

bool MatrixN::row_find_min_max(int irow, double* min, int* imin, double* max, int* imax) const {
    // The helper is given 0 as the row count, so irow has to be checked here, where n_rows is
    // known.
    ZASSERT(irow >= 0);
    ZASSERT(irow < n_rows);
    return matrix_row_find_min_max(row_ptr, 0, n_cols, irow, min, imin, max, imax);
}

bool MatrixN::column_find_min_max(int icol, double* min, int* imin, double* max, int* imax) const {
    // As for rows: the column count goes in as 0, and the range of icol is checked here.
    ZASSERT(icol >= 0);
    ZASSERT(icol < n_cols);
    return matrix_column_find_min_max(row_ptr, n_rows, 0, icol, min, imin, max, imax);
}

void MatrixN::fprintf(std::FILE* out, const char* name) const { matrix_fprintf(out, name, row_ptr, n_rows, n_cols); }

void MatrixN::check_zero(double tol_warn, double tol_fail) const {
    matrix_check_zero(row_ptr, n_rows, n_cols, tol_warn, tol_fail);
}
