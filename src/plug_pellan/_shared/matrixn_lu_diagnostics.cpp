/*
 * Exercises the LU routines on random problems whose answer is known beforehand: it builds a
 * matrix and mostly a solution too, factorises or solves, and zero-checks the difference from what
 * was put in. A shared runner supplies the loop, the titles and one generator for all the runs of
 * a call, while each check is a lambda that draws its numbers from that generator. The
 * factorisations work in place, so the checks hand them copies and keep the originals for the
 * residual and the listing. A last diagnostic only prints copies of vectors and matrices, and the
 * entry point at the end picks the sizes and the set of checks.
 */
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <variant>

#include "plug_pellan/_shared/matrixn_lu.h"

namespace {

// Each diagnostic draws from its own generator with a fixed seed: a shared,
// unseeded rand() would make the printed numbers depend on other callers.
class DiagnosticRandom {
public:
    // The divisor is the modulus of std::minstd_rand, whose output runs from 1 to 2147483646, so
    // the result lies strictly between 0 and 1.
    double unit() { return static_cast<double>(gen_()) / 2147483647.0; }
    double value() { return unit() * 100.0 - 50.0; }  // in [-50, 50]

private:
    // Each new object restarts the same sequence, so adding, removing or reordering draws in a
    // check changes all the numbers after that point.
    std::minstd_rand gen_{20240601u};
};

// The format must take two or three ints. One with only two conversions is fine, as printf ignores
// surplus arguments.
void title(std::FILE* out, const char* format, int run, int a, int b = 0) {
    std::printf(format, run, a, b);
    std::fprintf(out, format, run, a, b);
}

// One named vector or matrix of a verbose listing.
struct Shown {
    // Neither the name nor the value is owned; both must live until showIf returns.
    const char* name;
    std::variant<const VectorN*, const IntVectorN*, const MatrixN*> value;
};

// Prints the items in order, only on a verbose run.
void showIf(bool verbose, std::FILE* out, std::initializer_list<Shown> items) {
    if (!verbose) return;
    // The generic lambda calls the fprintf method of whichever type is held, so a type added to
    // the variant needs one with the same parameters.
    for (const Shown& item : items) std::visit([&](const auto* v) { v->fprintf(out, item.name); }, item.value);
}

// Copy construction and both assignments of a vector or matrix type, each
// result printed under the prefix numbered 0 (the original) to 2.
template <class T>
void showCopies(bool verbose, std::FILE* out, const std::string& prefix, const T& original) {
    // Named strings, because Shown keeps only the character pointers.
    const std::string n0 = prefix + "0", n1 = prefix + "1", n2 = prefix + "2";
    showIf(verbose, out, {{n0.c_str(), &original}});
    T copy(original);
    showIf(verbose, out, {{n1.c_str(), &copy}});
    // Starts empty, so the first assignment fills an object without storage and the second
    // replaces existing contents.
    T assigned;
    assigned = original;
    showIf(verbose, out, {{n2.c_str(), &assigned}});
    assigned = copy;
    showIf(verbose, out, {{n2.c_str(), &assigned}});
}

// `count` runs of one check, each under its title and followed by a blank
// line; one generator serves all the runs.
template <class Check>
void runChecks(std::FILE* out, int count, const char* format, int a, int b, Check&& check) {
    // Declared outside the loop: the runs of one call get different numbers, yet a repeated call
    // gets the same ones.
    DiagnosticRandom rnd;
    for (int run = 0; run < count; ++run) {
        // Printed before the check, so that warning lines from its zero checks follow the title of
        // their run on standard output.
        title(out, format, run, a, b);
        check(rnd);
        std::fprintf(out, "\n");
    }
}

// The by-value return makes a deep copy with its own row pointers, so factorising the result in
// place leaves the argument unchanged.
MatrixN copyOf(const MatrixN& m) { return m; }

void fillRandom(MatrixN& m, DiagnosticRandom& rnd) {
    for (int i = 0; i < m.n_elem; ++i) m.data[i] = rnd.value();
}
void fillRandom(VectorN& v, DiagnosticRandom& rnd) {
    for (int i = 0; i < v.n; ++i) v.data[i] = rnd.value();
}

}  // namespace

// Multiplies the two factors back together and compares the product with the original matrix.
void matrix_lu_test_nopivot(std::FILE* out, int count, int n, bool verbose) {
    runChecks(out, count, "LU test lu_nopivot %d (size=%d):\n", n, 0, [&](DiagnosticRandom& rnd) {
        MatrixN A(n, n);
        for (int i = 0; i < A.n_elem; ++i) A.data[i] = rnd.unit();
        MatrixN LU = copyOf(A);
        matrix_lu_nopivot_decompose(LU.row_ptr, n);
        MatrixN L(n, n), U(n, n), LtU(n, n), diff(n, n);
        // New matrices are uninitialised, and the loop below writes only one triangle of each.
        L.fill(0.0);
        U.fill(0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Splits the packed factors: {{2, 1}, {1, 3}} factorises to {{2, 1}, {0.5, 2.5}},
                // which gives L = {{1, 0}, {0.5, 1}} and U = {{2, 1}, {0, 2.5}}.
                if (j < i) L.row_ptr[i][j] = LU.row_ptr[i][j];
                else U.row_ptr[i][j] = LU.row_ptr[i][j];
            }
        // The unit diagonal of L is not stored, since U occupies those places.
        for (int i = 0; i < n; ++i) L.row_ptr[i][i] = 1.0;
        matrix_times_matrix(L.row_ptr, U.row_ptr, LtU.row_ptr, n);
        matrix_subtract(LtU.row_ptr, A.row_ptr, diff.row_ptr, n, n);
        showIf(verbose, out, {{"A", &A}, {"L", &L}, {"U", &U}, {"L*U", &LtU}, {"L*U-A", &diff}});
        diff.check_zero(1e-10, 1e-7);
    });
}

void matrix_lu_test_pivot(std::FILE* out, int count, int n, bool verbose) {
    runChecks(out, count, "LU test lu_pivot %d (size=%d) :\n", n, 0, [&](DiagnosticRandom& rnd) {
        MatrixN A(n, n);
        VectorN x0(n), b(n), x(n), error(n);
        IntVectorN pivot(n);
        fillRandom(A, rnd);
        fillRandom(x0, rnd);
        // The right-hand side is made from a chosen x0, so the solver has to give x0 back.
        matrix_times_vector(A.row_ptr, x0.data, b.data, n);
        MatrixN PLU = copyOf(A);
        matrix_lu_decompose(PLU.row_ptr, pivot.data, n);
        // The substitution overwrites its vector, so it works on x and b stays as it was for the
        // listing.
        x = b;
        matrix_lu_backsub(PLU.row_ptr, pivot.data, x.data, n);
        vector_subtract(x.data, x0.data, error.data, n);
        showIf(verbose, out, {{"A", &A}, {"x_0", &x0}, {"b", &b}, {"PLU", &PLU}, {"pivot", &pivot}, {"x_solved", &x},
                             {"error", &error}});
        error.check_zero(1e-10, 1e-8);
    });
}

void matrix_lu_test_inverse(std::FILE* out, int count, int n, bool verbose) {
    runChecks(out, count, "LU test inverse %d (size=%d) :\n", n, 0, [&](DiagnosticRandom& rnd) {
        MatrixN A(n, n), Ainv(n, n), product(n, n), identity(n, n), diff(n, n);
        fillRandom(A, rnd);
        MatrixN factors = copyOf(A);
        // The inversion leaves the factors in its first argument; A itself is still needed for the
        // products below.
        matrix_lu_inverse(factors.row_ptr, Ainv.row_ptr, n);
        identity.fill_identity();
        matrix_times_matrix(A.row_ptr, Ainv.row_ptr, product.row_ptr, n);
        matrix_subtract(product.row_ptr, identity.row_ptr, diff.row_ptr, n, n);
        showIf(verbose, out, {{"A", &A}, {"inv(A)", &Ainv}, {"A*inv(A)-I", &diff}});
        diff.check_zero(1e-11, 1e-8);
        // The product in the other order is formed and checked only on a verbose run. It reuses
        // product and diff, so the listing above has to come first.
        if (verbose) {
            matrix_times_matrix(Ainv.row_ptr, A.row_ptr, product.row_ptr, n);
            matrix_subtract(product.row_ptr, identity.row_ptr, diff.row_ptr, n, n);
            diff.fprintf(out, "inv(A)*A-I");
            diff.check_zero(1e-11, 1e-8);
        }
    });
}

void matrix_lu_test_tridiagonal(std::FILE* out, int count, int n, bool verbose) {
    runChecks(out, count, "LU test tridiagonal %d (size=%d) :\n", n, 0, [&](DiagnosticRandom& rnd) {
        VectorN a(n), b(n), c(n), x0(n), d(n), x(n), error(n);
        for (int i = 0; i < n; ++i) {
            a.data[i] = rnd.value();
            // The diagonal lies between 200 and 300 and the other entries stay within 50 of zero.
            // The solver's stored ratios therefore stay below 1 in magnitude and its divisors
            // above 200 - 50 = 150, so its zero assertions cannot fire.
            b.data[i] = rnd.unit() * 100.0 + 200.0;
            c.data[i] = rnd.value();
            x0.data[i] = rnd.value();
        }
        for (int i = 0; i < n; ++i) {
            double s = b.data[i] * x0.data[i];
            // The first sub-diagonal and last super-diagonal entries lie outside the matrix. They
            // are drawn, but enter neither this product nor the solution.
            if (i > 0) s += a.data[i] * x0.data[i - 1];
            if (i + 1 < n) s += c.data[i] * x0.data[i + 1];
            d.data[i] = s;
        }
        matrix_lu_tridiagonal_solve(a.data, b.data, c.data, d.data, x.data, n);
        vector_subtract(x.data, x0.data, error.data, n);
        showIf(verbose, out, {{"a", &a}, {"b", &b}, {"c", &c}, {"x0", &x0}, {"d", &d}, {"x_solved", &x},
                             {"error", &error}});
        error.check_zero(1e-13, 1e-10);
    });
}

void matrix_lu_test_banded(std::FILE* out, int count, int nr, int bw, bool verbose) {
    runChecks(out, count, "LU test banded %d (nr=%d, bw=%d):\n", nr, bw, [&](DiagnosticRandom& rnd) {
        MatrixN A(nr, nr), diff(nr, nr);
        VectorN x(nr), b(nr), xs(nr), error(nr);
        // Entries outside the band must be zero for the banded routines, and b is built up by
        // addition.
        A.fill(0.0);
        b.fill(0.0);
        fillRandom(x, rnd);
        for (int i = 0; i < nr; ++i)
            for (int j = band_max(0, i - bw); j <= band_min(i + bw, nr - 1); ++j) {
                banded_check_indices(i, j, nr, bw);
                A.row_ptr[i][j] = rnd.value();
                b.data[i] += A.row_ptr[i][j] * x.data[j];
            }
        MatrixN full = copyOf(A);
        MatrixN banded = copyOf(A);
        // Neither routine exchanges rows, so both should arrive at the same factors and can be
        // compared entry by entry. Row exchanges could also carry values out of the band.
        matrix_lu_nopivot_decompose(full.row_ptr, nr);
        matrix_lu_banded_decompose(banded.row_ptr, nr, bw);
        matrix_subtract(banded.row_ptr, full.row_ptr, diff.row_ptr, nr, nr);
        diff.check_zero(1e-10, 1e-8);
        xs = b;
        matrix_lu_banded_backsub(banded.row_ptr, xs.data, nr, bw);
        vector_subtract(xs.data, x.data, error.data, nr);
        showIf(verbose, out, {{"A", &A}, {"b", &b}, {"x", &x}, {"Full LU decomposition", &full},
                             {"Banded LU decomposition", &banded}, {"error", &error}});
        error.check_zero(1e-10, 1e-8);
    });
}

// Has no zero check: the copies can be compared only in a verbose listing. The run count is
// ignored.
void matrix_lu_test_misc(std::FILE* out, int /*count*/, int n, bool verbose) {
    std::printf("Assignment/copy constructor test\n");
    std::fprintf(out, "Assignment/copy constructor test\n");
    VectorN v0(n);
    v0.fill_equal_spaced(0.0, 7.0);
    showCopies(verbose, out, "v", v0);

    IntVectorN iv0(n);
    iv0.fill_incremented(42, -7);
    showCopies(verbose, out, "iv", iv0);

    MatrixN m0(n, n);
    // The start value differs from row to row, so mixed-up rows in a copy would show in the
    // listing.
    for (int i = 0; i < n; ++i) vector_fill_equal_spaced(m0.row_ptr[i], n, i, 10.0);
    showCopies(verbose, out, "m", m0);
}

void matrix_lu_test(std::FILE* out, int count, int size, bool verbose, bool quick) {
    if (quick) {
        matrix_lu_test_pivot(out, count, size, verbose);
        // The tridiagonal solver needs only vectors and linear time, so size * size unknowns take
        // about the storage of a few full matrices.
        matrix_lu_test_tridiagonal(out, count, size * size, verbose);
        matrix_lu_test_banded(out, count, size / 2, 4, verbose);
    } else {
        matrix_lu_test_nopivot(out, count, size, verbose);
        matrix_lu_test_pivot(out, count, size, verbose);
        matrix_lu_test_inverse(out, count, size, verbose);
        matrix_lu_test_tridiagonal(out, 10 * count, size * size, verbose);
        // For size = 10 this is 3, so the widths 0 to 3 are run on 5 x 5 matrices; width 0 is a
        // purely diagonal matrix.
        const int maxBw = static_cast<int>(std::floor(std::sqrt(static_cast<double>(size))));
        for (int bw = 0; bw <= maxBw; ++bw) matrix_lu_test_banded(out, count, size / 2, bw, verbose);
    }
    matrix_lu_test_misc(out, count, size, verbose);
}
