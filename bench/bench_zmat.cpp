// ZMat: products and element-wise operations against Eigen and a plain loop;
// the LU, QR and SVD adapters (decomposition plus 1 or 100 solves) against
// LAPACK; matrix file save and load against raw fwrite/fread.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "oxulib/math/zmat/zmat.h"
#include "oxulib/math/zmat/zmat_nr3.h"
#include "oxulib/math/zmat/zmat_ops.h"
#include "support/bench_runner.h"

extern "C" {
// LAPACK's Fortran entry points take each argument by pointer, sizes and flags included, and
// expect column-major arrays. The factorisation overwrites a with L and U and writes the row swaps
// to ipiv, so the solve needs both results together.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info);
void dtrtrs_(const char* uplo, const char* trans, const char* diag, const int* n, const int* nrhs, const double* a,
             const int* lda, double* b, const int* ldb, int* info);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info);
}

namespace {

// The seed fixes the contents, so competing benchmarks that pass the same seed and shape work on
// identical data. With dominant set, diagonal entries move from [-1, 1) to [1, 3), which keeps
// zeros off the diagonal of the matrices to be decomposed.
ZMat randomMat(int rows, int cols, int seed, bool dominant = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    ZMat m(rows, cols, zmatF64);
    // Columns form the outer loop, so one random stream fills the matrix column by column.
    // Swapping the loops would give a different matrix for the same seed.
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) m.getD(r, c) = d(rng) + (dominant && r == c ? 2.0 : 0.0);
    return m;
}

// Wraps the matrix buffer as an Eigen matrix without copying, so writes through the map land in m.
// It fits only zmatF64 matrices, since the bytes are read as doubles, and MatrixXd is column-major
// like the indexing in the plain loops here. The map owns nothing: m has to outlive it and keep
// the same buffer.
Eigen::Map<Eigen::MatrixXd> view(ZMat& m)
{
    return Eigen::Map<Eigen::MatrixXd>(reinterpret_cast<double*>(m.data), m.rows, m.cols);
}

// ---- products ---------------------------------------------------------------

void BM_Mul_ZMat(benchmark::State& state)
{
    const int n = int(state.range(0)), k = int(state.range(1)), m = int(state.range(2));
    // c is default constructed here, while the Eigen and loop versions allocate n x m up front. It
    // is declared outside the loop, so the same result object is passed to every iteration.
    ZMat a = randomMat(n, k, 1), b = randomMat(k, m, 2), c;
    for (auto _ : state) {
        zmatMul(a, b, c);
        benchmark::DoNotOptimize(c.data);
    }
    // Each of the n*m results takes k multiplications and k additions, hence the factor 2. For 200
    // x 200 x 200 that is 16 million operations an iteration. The flag scales this by the
    // iteration count and divides by time, so the value given here is for a single iteration.
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * n * k * m, benchmark::Counter::kIsIterationInvariantRate,
                                                   benchmark::Counter::kIs1000);
}

void BM_Mul_Eigen(benchmark::State& state)
{
    const int n = int(state.range(0)), k = int(state.range(1)), m = int(state.range(2));
    ZMat a = randomMat(n, k, 1), b = randomMat(k, m, 2), c(n, m, zmatF64);
    auto ea = view(a), eb = view(b), ec = view(c);
    for (auto _ : state) {
        // A plain assignment would make Eigen compute the product into a temporary and then copy
        // it. noalias() writes straight into c, which is correct only because c shares no storage
        // with a or b.
        ec.noalias() = ea * eb;
        benchmark::DoNotOptimize(c.data);
    }
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * n * k * m, benchmark::Counter::kIsIterationInvariantRate,
                                                   benchmark::Counter::kIs1000);
}

void BM_Mul_TripleLoop(benchmark::State& state)
{
    const int n = int(state.range(0)), k = int(state.range(1)), m = int(state.range(2));
    ZMat a = randomMat(n, k, 1), b = randomMat(k, m, 2), c(n, m, zmatF64);
    const double* pa = reinterpret_cast<double*>(a.data);
    const double* pb = reinterpret_cast<double*>(b.data);
    double* pc = reinterpret_cast<double*>(c.data);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < m; ++j) {
                double s = 0;
                // Both operands are column-major: a has n rows, so its row i, column q is at q*n +
                // i, and b has k rows, so its row q, column j is at j*k + q. The walk through a
                // therefore jumps n doubles a step, while the one through b is contiguous. The sum
                // stays in a local, so c is written once per element.
                for (int q = 0; q < k; ++q) s += pa[size_t(q) * n + i] * pb[size_t(j) * k + q];
                pc[size_t(j) * n + i] = s;
            }
        benchmark::DoNotOptimize(pc);
    }
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * n * k * m, benchmark::Counter::kIsIterationInvariantRate,
                                                   benchmark::Counter::kIs1000);
}

// The macro starts with an arrow because it continues the expression that BENCHMARK() returns.
// Sharing it keeps the three product benchmarks on the same sizes: a square case, and a thin inner
// dimension that gives a large result, 100 million operations for 1000 x 50 x 1000.
#define MUL_ARGS ->Args({200, 200, 200})->Args({1000, 50, 1000})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Mul_ZMat) MUL_ARGS;
BENCHMARK(BM_Mul_Eigen) MUL_ARGS;
BENCHMARK(BM_Mul_TripleLoop) MUL_ARGS;

// ---- element-wise (1e6 elements) ---------------------------------------------

constexpr int kElems = 1000000;

// op 0: add, 1: element product, 2: scalar product.
void BM_Elem_ZMat(benchmark::State& state)
{
    // The 1000 x 1000 shape has to multiply out to kElems, which the plain loop uses as its bound
    // and all three versions use for the item rate.
    ZMat a = randomMat(1000, 1000, 3), b = randomMat(1000, 1000, 4), c;
    const int op = int(state.range(0));
    for (auto _ : state) {
        // The operation is chosen inside the timed loop in all three versions, so they carry the
        // same small branch cost, negligible beside a million elements.
        if (op == 0) zmatAdd(a, b, c);
        else if (op == 1) zmatElemMul(a, b, c);
        else zmatScalarMul(a, 1.5, c);
        benchmark::DoNotOptimize(c.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElems);
}

void BM_Elem_Eigen(benchmark::State& state)
{
    ZMat a = randomMat(1000, 1000, 3), b = randomMat(1000, 1000, 4), c(1000, 1000, zmatF64);
    // The array wrappers make * mean an element-wise product instead of a matrix product. They are
    // views as well: assigning to ec below evaluates the expression directly into c's buffer,
    // without allocating.
    auto ea = view(a).array(), eb = view(b).array();
    auto ec = view(c).array();
    const int op = int(state.range(0));
    for (auto _ : state) {
        if (op == 0) ec = ea + eb;
        else if (op == 1) ec = ea * eb;
        else ec = ea * 1.5;
        benchmark::DoNotOptimize(c.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElems);
}

void BM_Elem_PlainLoop(benchmark::State& state)
{
    ZMat a = randomMat(1000, 1000, 3), b = randomMat(1000, 1000, 4), c(1000, 1000, zmatF64);
    const double* pa = reinterpret_cast<double*>(a.data);
    const double* pb = reinterpret_cast<double*>(b.data);
    double* pc = reinterpret_cast<double*>(c.data);
    const int op = int(state.range(0));
    for (auto _ : state) {
        if (op == 0) for (int i = 0; i < kElems; ++i) pc[i] = pa[i] + pb[i];
        else if (op == 1) for (int i = 0; i < kElems; ++i) pc[i] = pa[i] * pb[i];
        else for (int i = 0; i < kElems; ++i) pc[i] = pa[i] * 1.5;
        benchmark::DoNotOptimize(pc);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElems);
}

// DenseRange includes both ends, so each of the three versions runs with op 0, 1 and 2.
#define ELEM_ARGS ->ArgName("op(0add,1mul,2scalar)")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Elem_ZMat) ELEM_ARGS;
BENCHMARK(BM_Elem_Eigen) ELEM_ARGS;
BENCHMARK(BM_Elem_PlainLoop) ELEM_ARGS;

// ---- decompositions: decompose + solves ------------------------------------

template <class Solver>
void adapter(benchmark::State& state)
{
    // Any Solver works that can be built from a matrix and an int and has decompose() and solve(b,
    // x). Construction stays outside the timing; each iteration decomposes again and then does all
    // its solves, so the time reported is for the whole group and not for one solve.
    const int n = int(state.range(0)), solves = int(state.range(1));
    ZMat a = randomMat(n, n, 5, true);
    std::vector<double> b(n, 1.0), x(n);
    Solver s(a, 1);
    for (auto _ : state) {
        s.decompose();
        for (int i = 0; i < solves; ++i) s.solve(b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
}

// The three adapters share one template, so they differ only in the solver type. The LAPACK
// counterparts use the same seed and diagonal shift and therefore decompose the same matrix.
void BM_LU_Adapter(benchmark::State& state) { adapter<ZMatLUSolver_NR3>(state); }
void BM_QR_Adapter(benchmark::State& state) { adapter<ZMatQRSolver_NR3>(state); }
void BM_SVD_Adapter(benchmark::State& state) { adapter<ZMatSVDSolver_NR3>(state); }

void BM_LU_Lapack(benchmark::State& state)
{
    const int n = int(state.range(0)), solves = int(state.range(1)), one = 1;
    ZMat a = randomMat(n, n, 5, true);
    std::vector<double> lu(size_t(n) * n), b(n);
    std::vector<int> piv(n);
    int info = 0;
    for (auto _ : state) {
        // dgetrf_ replaces its input with the factors, so every iteration needs a fresh copy of a;
        // otherwise the second one would factor the first one's output. The copy is part of the
        // measured time.
        std::copy_n(reinterpret_cast<double*>(a.data), lu.size(), lu.data());
        dgetrf_(&n, &n, lu.data(), &n, piv.data(), &info);
        for (int i = 0; i < solves; ++i) {
            // dgetrs_ returns the solution in b. Without the refill, each further solve would take
            // the previous solution as its right-hand side.
            std::fill(b.begin(), b.end(), 1.0);
            dgetrs_("N", &n, &one, lu.data(), &n, piv.data(), b.data(), &n, &info);
        }
        benchmark::DoNotOptimize(b.data());
    }
}

void BM_QR_Lapack(benchmark::State& state)
{
    const int n = int(state.range(0)), solves = int(state.range(1)), one = 1;
    ZMat a = randomMat(n, n, 5, true);
    // The workspace serves both dgeqrf_ and dormqr_. dgeqrf_ needs at least n doubles and runs its
    // blocked algorithm only with more, so 64 per column leaves room for blocks of up to 64
    // columns.
    std::vector<double> qr(size_t(n) * n), tau(n), b(n), work(size_t(64) * n);
    const int lwork = int(work.size());
    int info = 0;
    for (auto _ : state) {
        std::copy_n(reinterpret_cast<double*>(a.data), qr.size(), qr.data());
        dgeqrf_(&n, &n, qr.data(), &n, tau.data(), work.data(), &lwork, &info);
        for (int i = 0; i < solves; ++i) {
            std::fill(b.begin(), b.end(), 1.0);
            // With A = QR, solving Ax = b takes two steps in this order: replace b by Q^T b, then
            // back-substitute with R. qr holds both factors, the reflectors below the diagonal and
            // R on and above it, so the triangular solve must be told "U" to read only R.
            dormqr_("L", "T", &n, &one, &n, qr.data(), &n, tau.data(), b.data(), &n, work.data(), &lwork, &info);
            dtrtrs_("U", "N", "N", &n, &one, qr.data(), &n, b.data(), &n, &info);
        }
        benchmark::DoNotOptimize(b.data());
    }
}

void BM_SVD_Lapack(benchmark::State& state)
{
    const int n = int(state.range(0)), solves = int(state.range(1));
    ZMat a = randomMat(n, n, 5, true);
    std::vector<double> copy(size_t(n) * n), s(n), u(size_t(n) * n), vt(size_t(n) * n), b(n, 1.0), t(n), x(n);
    // dgesvd_ requires at least 5n doubles for a square matrix; this gives 704 for n = 10, where
    // 50 would be the minimum.
    std::vector<double> work(size_t(64) * n + 64);
    const int lwork = int(work.size());
    int info = 0;
    for (auto _ : state) {
        std::copy_n(reinterpret_cast<double*>(a.data), copy.size(), copy.data());
        // The input is destroyed here too, hence the copy before it. "S" asks for the leading
        // min(m, n) singular vectors, which for a square matrix is all n of them, so u and vt are
        // full n x n arrays.
        dgesvd_("S", "S", &n, &n, copy.data(), &n, s.data(), u.data(), &n, vt.data(), &n, work.data(), &lwork, &info);
        // LAPACK returns the singular values in descending order, so s[0] is the largest and sets
        // the scale of the cutoff. For n = 200 the cutoff is about 2.2e-15 times s[0].
        const double thresh = 0.5 * std::sqrt(2.0 * n + 1) * s[0] * 2.220446049250313e-16;
        for (int i = 0; i < solves; ++i) {
            for (int j = 0; j < n; ++j) {  // t = diag(1/s) U^T b
                double sum = 0;
                for (int r = 0; r < n; ++r) sum += u[size_t(j) * n + r] * b[r];
                // A singular value at or below the cutoff contributes zero instead of a division
                // by almost nothing, which would swamp the solution with rounding error.
                t[j] = s[j] > thresh ? sum / s[j] : 0.0;
            }
            for (int r = 0; r < n; ++r) {  // x = V t
                double sum = 0;
                // vt stores V^T by columns, so V(r, j) is vt(j, r), found at r*n + j. The inner
                // loop thus reads consecutive elements. b is only read in this solve, so unlike in
                // the LU and QR versions it needs no refill.
                for (int j = 0; j < n; ++j) sum += vt[size_t(r) * n + j] * t[j];
                x[r] = sum;
            }
        }
        benchmark::DoNotOptimize(x.data());
    }
}

// ArgsProduct runs all six combinations of size and solve count. Comparing 1 with 100 solves at
// the same n separates the cost of decomposing from the cost of solving.
#define DEC_ARGS                                                                                   \
    ->ArgNames({"n", "solves"})->ArgsProduct({{10, 50, 200}, {1, 100}})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_LU_Adapter) DEC_ARGS;
BENCHMARK(BM_LU_Lapack) DEC_ARGS;
BENCHMARK(BM_QR_Adapter) DEC_ARGS;
BENCHMARK(BM_QR_Lapack) DEC_ARGS;
BENCHMARK(BM_SVD_Adapter) DEC_ARGS;
BENCHMARK(BM_SVD_Lapack) DEC_ARGS;

// ---- files ------------------------------------------------------------------

std::string scratchPath()
{
    // The static is initialised on the first call only, so all file benchmarks and the final
    // cleanup share one path. mkstemp rewrites the X characters in tmpl and creates the file; the
    // descriptor is closed because the benchmarks reopen the file by name.
    static std::string path = [] {
        char tmpl[] = "/tmp/bench_zmat_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    return path;
}

ZMat fileMatrix(int which)
{
    // 4 x 100000 doubles take 3.2 MB, and the 2000 x 2000 floats below take 16 MB, so the two
    // cases differ in element type as well as in size.
    if (which == 0) return randomMat(4, 100000, 6);
    ZMat m(2000, 2000, zmatF32);
    float* p = reinterpret_cast<float*>(m.data);
    // The pattern repeats every 1013 elements and runs from 0 to 506 in steps of 0.5, all exact in
    // a float.
    for (size_t i = 0; i < size_t(2000) * 2000; ++i) p[i] = float(i % 1013) * 0.5f;
    return m;
}

const char* kFileArg = "matrix(0:4x100000F64,1:2000x2000F32)";

void BM_File_SaveBin(benchmark::State& state)
{
    const ZMat m = fileMatrix(int(state.range(0)));
    const std::string path = scratchPath();
    for (auto _ : state)
        if (!m.saveBin(path.c_str())) state.SkipWithError("save failed");
    // The rate counts 36 bytes on top of the elements, so the 4 x 100000 case counts 3200036 bytes
    // an iteration. The raw benchmarks count the elements alone.
    state.SetBytesProcessed(int64_t(state.iterations()) * (36 + int64_t(m.rows) * m.cols * m.elemSize));
}

void BM_File_LoadBin(benchmark::State& state)
{
    const ZMat m = fileMatrix(int(state.range(0)));
    const std::string path = scratchPath();
    // The path is shared, so it may still hold the other matrix from an earlier benchmark. Saving
    // first, outside the timing, puts the right file in place.
    m.saveBin(path.c_str());
    ZMat back;
    for (auto _ : state)
        if (!back.loadBin(path.c_str())) state.SkipWithError("load failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * (36 + int64_t(m.rows) * m.cols * m.elemSize));
}

void BM_File_RawWrite(benchmark::State& state)
{
    const ZMat m = fileMatrix(int(state.range(0)));
    const std::string path = scratchPath();
    const size_t bytes = size_t(m.rows) * m.cols * m.elemSize;
    for (auto _ : state) {
        // Opening with "wb" truncates the file, so each iteration writes it whole. Opening and
        // closing are timed as well, and nothing forces the data to disk, so this mostly measures
        // copying into the system's file cache.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(m.data, 1, bytes, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_File_RawRead(benchmark::State& state)
{
    const ZMat m = fileMatrix(int(state.range(0)));
    const std::string path = scratchPath();
    const size_t bytes = size_t(m.rows) * m.cols * m.elemSize;
    m.saveBin(path.c_str());
    // The vector zero-fills its storage, so its pages are already mapped before timing starts.
    // That is the difference from the fresh-buffer version below, which pays for new memory in
    // each iteration.
    std::vector<char> buf(bytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buf.data(), 1, bytes, f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// What any loader does: read into new storage (its page faults included).
void BM_File_RawReadFresh(benchmark::State& state)
{
    const ZMat m = fileMatrix(int(state.range(0)));
    const std::string path = scratchPath();
    const size_t bytes = size_t(m.rows) * m.cols * m.elemSize;
    m.saveBin(path.c_str());
    for (auto _ : state) {
        char* buf = static_cast<char*>(std::malloc(bytes));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(buf, 1, bytes, f));
        std::fclose(f);
        std::free(buf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

#define FILE_ARGS ->ArgName(kFileArg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_File_SaveBin) FILE_ARGS;
BENCHMARK(BM_File_RawWrite) FILE_ARGS;
BENCHMARK(BM_File_LoadBin) FILE_ARGS;
BENCHMARK(BM_File_RawRead) FILE_ARGS;
BENCHMARK(BM_File_RawReadFresh) FILE_ARGS;

}  // namespace

// The scratch file can be removed only after run() returns, since the file benchmarks reopen it by
// name. If none of them ran, scratchPath() creates the file here and it is deleted at once.
int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    std::remove(scratchPath().c_str());
    return 0;
}
