#pragma once
// Owning vectors and a row-major matrix for the plug-in's numeric helpers,
// and the free functions they forward to: a vector is an array with a count,
// a matrix an array of row pointers (element (i, j) at m[i][j]).
//
// Misuse (an index out of range, a non-square matrix where a square one is
// needed, a failed zero check) is a fatal assertion.

#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "oxulib/debug/zassert.h"

// The one exception of the LU factorisations: code 1 on an exactly zero pivot.
struct MatrixN_Exception {
    int code = 0;
    std::string message;

    MatrixN_Exception(int c, std::string text) : code(c), message(std::move(text)) {}
};

namespace matrixn_detail {

// Storage shared by VectorN and IntVectorN.
template <class T>
class OwnedArray {
public:
    int n = 0;
    T* data = nullptr;

    OwnedArray() = default;
    explicit OwnedArray(int size) { alloc(size); }
    OwnedArray(const OwnedArray& other) { copyFrom(other); }
    OwnedArray(OwnedArray&& other) noexcept : n(other.n), data(other.data) { other.clear(); }
    OwnedArray& operator=(const OwnedArray& other) {
        if (this != &other) copyFrom(other);
        return *this;
    }
    OwnedArray& operator=(OwnedArray&& other) noexcept {
        if (this != &other) {
            destroy();
            n = other.n;
            data = other.data;
            other.clear();
        }
        return *this;
    }
    ~OwnedArray() { destroy(); }

    // An empty start: forgets the array without freeing it.
    void clear() {
        n = 0;
        data = nullptr;
    }
    void destroy() {
        delete[] data;
        clear();
    }
    // Elements are not initialised; a negative size is an allocation failure.
    T* alloc(int size);
    void init_from_array(const T* src, int size) {
        alloc(size);
        fill_from_array(src);
    }
    void fill_from_array(const T* src) {
        for (int i = 0; i < n; ++i) data[i] = src[i];
    }
    void fill(T value) {
        for (int i = 0; i < n; ++i) data[i] = value;
    }
    void scale(T factor) {
        for (int i = 0; i < n; ++i) data[i] *= factor;
    }

    T& operator[](int i) {
        ZASSERT(i >= 0);
        ZASSERT(i < n);
        return data[i];
    }
    const T& operator[](int i) const {
        ZASSERT(i >= 0);
        ZASSERT(i < n);
        return data[i];
    }

private:
    void copyFrom(const OwnedArray& other) {
        // Allocate first, so that a failure leaves this object as it was.
        T* fresh = other.n > 0 ? new T[static_cast<std::size_t>(other.n)] : nullptr;
        for (int i = 0; i < other.n; ++i) fresh[i] = other.data[i];
        delete[] data;
        data = fresh;
        n = other.n;
    }
};

}  // namespace matrixn_detail

class VectorN : public matrixn_detail::OwnedArray<double> {
public:
    using OwnedArray::OwnedArray;

    void fill_equal_spaced(double x_0, double x_1);
    void fill_equal_log_spaced(double x_0, double x_1);
    int find_index_of_nearest(double x) const;
    bool find_min_max(double* min, int* imin, double* max, int* imax) const;
    void fprintf(std::FILE* out, const char* name) const;
    void check_zero(double tol_warn, double tol_fail) const;
};

class IntVectorN : public matrixn_detail::OwnedArray<int> {
public:
    using OwnedArray::OwnedArray;

    void fill_incremented(int start, int step);
    void fprintf(std::FILE* out, const char* name) const;
};

class MatrixN {
public:
    int n_rows = 0;
    int n_cols = 0;
    int n_elem = 0;
    double* data = nullptr;      // n_elem values, row after row
    double** row_ptr = nullptr;  // row_ptr[i] = data + i * n_cols

    MatrixN() = default;
    MatrixN(int nr, int nc) { alloc(nr, nc); }
    MatrixN(const MatrixN& other) { copyFrom(other); }
    MatrixN(MatrixN&& other) noexcept;
    MatrixN& operator=(const MatrixN& other);
    MatrixN& operator=(MatrixN&& other) noexcept;
    ~MatrixN() { destroy(); }

    void clear();
    void destroy();
    // Elements are not initialised; a negative size is an allocation failure.
    double** alloc(int nr, int nc);
    void fill_from_array(double* const* src);
    void fill(double value);
    void scale(double factor);
    void fill_identity();
    void fill_symmetric_from_below();
    void fill_symmetric_from_above();
    bool find_min_max(double* min, int* imin_row, int* imin_col, double* max, int* imax_row,
                      int* imax_col) const;
    bool row_find_min_max(int irow, double* min, int* imin, double* max, int* imax) const;
    bool column_find_min_max(int icol, double* min, int* imin, double* max, int* imax) const;
    void fprintf(std::FILE* out, const char* name) const;
    void check_zero(double tol_warn, double tol_fail) const;

    double& operator()(int i, int j) {
        ZASSERT(i < n_rows);
        ZASSERT(j < n_cols);
        return row_ptr[i][j];
    }
    double operator()(int i, int j) const {
        ZASSERT(i < n_rows);
        ZASSERT(j < n_cols);
        return row_ptr[i][j];
    }

private:
    void copyFrom(const MatrixN& other);
};

// ---- free functions over plain arrays -------------------------------------

void vector_fill(double* v, int n, double value);
void ivector_fill(int* v, int n, int value);
void matrix_fill(double** m, int nr, int nc, double value);
void vector_fill_from_array(double* v, int n, const double* src);
void ivector_fill_from_array(int* v, int n, const int* src);
void matrix_fill_from_array(double** m, int nr, int nc, double* const* src);
// A one-element spacing is x_0.
void vector_fill_equal_spaced(double* v, int n, double x_0, double x_1);
void vector_fill_equal_log_spaced(double* v, int n, double x_0, double x_1);
void ivector_fill_incremented(int* v, int n, int start, int step);
void matrix_fill_identity(double** m, int n);
void matrix_fill_symmetric_from_below(double** m, int n);
void matrix_fill_symmetric_from_above(double** m, int n);
void vector_scale(double* v, int n, double factor);
void ivector_scale(int* v, int n, int factor);
void matrix_scale(double** m, int nr, int nc, double factor);

// Out-pointers may be null. With no elements the values and indices are 0.
int vector_find_index_of_nearest(const double* v, int n, double x);
bool vector_find_min_max(const double* v, int n, double* min, int* imin, double* max, int* imax);
bool matrix_find_min_max(double* const* m, int nr, int nc, double* min, int* imin_row, int* imin_col,
                         double* max, int* imax_row, int* imax_col);
bool matrix_row_find_min_max(double* const* m, int nr, int nc, int irow, double* min, int* imin, double* max,
                             int* imax);
bool matrix_column_find_min_max(double* const* m, int nr, int nc, int icol, double* min, int* imin,
                                double* max, int* imax);

void matrix_times_vector(double* const* A, const double* x, double* y, int n);
void matrix_times_matrix(double* const* A, double* const* B, double** out, int n);
void vector_subtract(const double* a, const double* b, double* out, int n);
void matrix_subtract(double* const* A, double* const* B, double** out, int nr, int nc);

// The name may be null: then the header line is left out.
void vector_fprintf(std::FILE* out, const char* name, const double* v, int n);
void ivector_fprintf(std::FILE* out, const char* name, const int* v, int n);
void matrix_fprintf(std::FILE* out, const char* name, double* const* m, int nr, int nc);

// Prints a warning line on standard output for every element above tol_warn
// in magnitude; one above tol_fail is then a fatal assertion.
void vector_check_zero(const double* v, int n, double tol_warn, double tol_fail);
void matrix_check_zero(double* const* m, int nr, int nc, double tol_warn, double tol_fail);

template <class T>
T* matrixn_detail::OwnedArray<T>::alloc(int size) {
    destroy();
    if (size < 0) throw std::bad_alloc();
    data = new T[static_cast<std::size_t>(size)];
    n = size;
    return data;
}
