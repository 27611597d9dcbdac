// Singular value decomposition: ours against LAPACK's dgesvd_ (thin factors) and
// Eigen's JacobiSVD (thin U, V), the decomposition alone and followed by 100
// least-squares solves. Goal: within 2x of dgesvd_ for 1000 x 50.

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "nr3/svd.h"
#include "support/bench_runner.h"

extern "C" {
// Times one singular value decomposition three ways on equal random problems and prints the
// ratios. benchProgram registers ours, lapack and eigenJacobi for each shape, with and without the
// solves, and the reporter keeps their times under the benchmark names. printSummary finds the
// times by rebuilding those names with name(), so registration and summary must both go through
// that function. The problems come from fixed seeds and are built before the timed loops, so setup
// is not part of the result.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
             double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork,
             int* info);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy);
}

namespace {

// The number is also written out in the strings of name() and printSummary, which have to change
// with it.
constexpr int kSolves = 100;

struct Shape {
    int m;
    int n;
};
// printSummary takes the goal's shape from index 1, so the order matters. No shape has m < n,
// which makes the thin size k equal to n.
const Shape kShapes[] = {{200, 20}, {1000, 50}, {200, 200}};

Eigen::MatrixXd randomMatrix(int m, int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Eigen::MatrixXd a(m, n);
    // Column by column, as Eigen stores it; for a given seed the order also fixes which entry gets
    // which number.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            a(i, j) = dist(gen);
    return a;
}

struct Problem {
    Eigen::MatrixXd a;               // column-major for the peers
    NRmatrix<double> rowMajor;       // ours
    std::vector<Eigen::VectorXd> rhs;
};

Problem makeProblem(const Shape& s)
{
    // The seed follows from the shape, 1000 * 7 + 50 = 7050 for 1000 x 50, so each benchmark of a
    // shape rebuilds the same matrix.
    Problem p{randomMatrix(s.m, s.n, unsigned(s.m * 7 + s.n)), NRmatrix<double>(s.m, s.n), {}};
    // Copied by index, because the two matrices lay out their entries differently.
    for (int i = 0; i < s.m; ++i)
        for (int j = 0; j < s.n; ++j)
            p.rowMajor[i][j] = p.a(i, j);
    for (int k = 0; k < kSolves; ++k)
        p.rhs.push_back(randomMatrix(s.m, 1, unsigned(1000 + k)));
    return p;
}

void ours(benchmark::State& state, Shape shape, bool solves)
{
    const Problem p = makeProblem(shape);
    std::vector<NRvector<double>> rhs;
    // Converted ahead of the loop, so that these copies are not timed.
    for (const Eigen::VectorXd& b : p.rhs)
        rhs.emplace_back(shape.m, b.data());
    NRvector<double> x(shape.n);
    for (auto _ : state) {
        SVD svd(p.rowMajor);
        // The threshold of -1.0 asks for the default cut-off, which lapack() computes by hand as
        // t.
        if (solves)
            for (const NRvector<double>& b : rhs)
                svd.solve(b, x, -1.0);
        benchmark::DoNotOptimize(svd.w[0]);
        benchmark::DoNotOptimize(x.data());
    }
}

// dgesvd_ with JOBU = JOBVT = 'S'; solves as V diag(1/s) U^T b over the same
// default threshold as ours, through BLAS matrix-vector products.
void lapack(benchmark::State& state, Shape shape, bool solves)
{
    const Problem p = makeProblem(shape);
    const int m = shape.m;
    const int n = shape.n;
    // Thin sizes: for 1000 x 50, k is 50, u is 1000 x 50 and vt is 50 x 50.
    const int k = std::min(m, n);
    Eigen::MatrixXd a(m, n);
    Eigen::MatrixXd u(m, k);
    Eigen::MatrixXd vt(k, n);
    Eigen::VectorXd s(k);
    Eigen::VectorXd c(k);
    Eigen::VectorXd x(n);
    // An lwork of -1 makes the first call a workspace query: it decomposes nothing and leaves the
    // best work size in query.
    int lwork = -1;
    int info = 0;
    double query = 0.0;
    dgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork, &info);
    lwork = int(query);
    std::vector<double> work(static_cast<size_t>(lwork));
    const int one = 1;
    const double alpha = 1.0;
    const double beta = 0.0;
    for (auto _ : state) {
        // The copy is inside the loop, so its cost counts towards dgesvd_.
        a = p.a;  // dgesvd_ destroys its input
        dgesvd_("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(), &lwork, &info);
        if (solves) {
            // LAPACK sorts the singular values in descending order, so s(0) is the largest. For
            // 1000 x 50 the factor is 0.5 * sqrt(1051) * 2.22e-16, about 3.6e-15.
            const double t = 0.5 * std::sqrt(m + n + 1.0) * s(0) * 2.220446049250313e-16;
            for (const Eigen::VectorXd& b : p.rhs) {
                dgemv_("T", &m, &k, &alpha, u.data(), &m, b.data(), &one, &beta, c.data(), &one);
                // A singular value at or below t contributes zero instead of a huge quotient,
                // which gives the minimum-norm solution for a rank-deficient matrix.
                for (int j = 0; j < k; ++j)
                    c(j) = s(j) > t ? c(j) / s(j) : 0.0;
                // vt already holds V^T, so its transpose times c gives x.
                dgemv_("T", &k, &n, &alpha, vt.data(), &k, c.data(), &one, &beta, x.data(), &one);
            }
        }
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(x.data());
    }
    // info is that of the last call. A run marked as failed is not recorded, and its time reads as
    // NaN in the summary.
    if (info != 0)
        state.SkipWithError("dgesvd_ failed");
}

void eigenJacobi(benchmark::State& state, Shape shape, bool solves)
{
    const Problem p = makeProblem(shape);
    Eigen::VectorXd x(shape.n);
    for (auto _ : state) {
        // solve() needs both U and V, and the thin ones are enough. They are computed in the run
        // without solves too, as in lapack().
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(p.a, Eigen::ComputeThinU | Eigen::ComputeThinV);
        if (solves)
            for (const Eigen::VectorXd& b : p.rhs)
                x = svd.solve(b);
        benchmark::DoNotOptimize(svd.singularValues().data());
        benchmark::DoNotOptimize(x.data());
    }
}

// The key shared by registration and lookup, such as "svd/dgesvd/1000x50/decompose". A name that
// differs in any character finds no time.
std::string name(const char* who, const Shape& s, bool solves)
{
    return std::string("svd/") + who + "/" + std::to_string(s.m) + "x" + std::to_string(s.n) +
           (solves ? "/+100solves" : "/decompose");
}

// Which shared object a symbol resolved to, with links followed.
std::string libraryOf(void* symbol)
{
    Dl_info info{};
    if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return "unknown";
    // realpath fills this local buffer, and the return value copies it into a string before the
    // buffer goes away.
    char resolved[4096];
    return realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

void printSummary(const RecordingReporter& r)
{
    std::printf("\nSVD: microseconds per call (ours | dgesvd_ thin | Eigen JacobiSVD thin), ratio ours/dgesvd_\n");
    std::printf("LAPACK: %s\nBLAS:   %s\n", libraryOf(reinterpret_cast<void*>(&dgesvd_)).c_str(),
                libraryOf(reinterpret_cast<void*>(&dgemv_)).c_str());
    const benchtable::Table table({-10, -12, 12, 12, 12, 14});
    table.row({"shape", "work", "ours us", "dgesvd_ us", "Eigen us", "ours/dgesvd_"});
    for (const Shape& s : kShapes)
        for (const bool solves : {false, true}) {
            const double o = r.micros(name("ours", s, solves));
            const double l = r.micros(name("dgesvd", s, solves));
            const double e = r.micros(name("eigen_jacobi", s, solves));
            table.row({std::to_string(s.m) + "x" + std::to_string(s.n), solves ? "+100 solves" : "decompose",
                       {o, "%.1f"}, {l, "%.1f"}, {e, "%.1f"}, {o / l, "%.2f"}});
        }
    // Judges the decomposition alone. If either benchmark did not run, the ratio is NaN and the
    // comparison with 2.0 is false.
    const double ratio = r.micros(name("ours", kShapes[1], false)) / r.micros(name("dgesvd", kShapes[1], false));
    std::printf("Goal: decomposition of 1000x50 within 2x of dgesvd_: %.2fx, %s\n", ratio,
                benchtable::verdict(ratio, ratio <= 2.0));
}

} // namespace

int benchProgram(benchrun::Runner& runner)
{
    for (const Shape& s : kShapes)
        for (const bool solves : {false, true}) {
            benchmark::RegisterBenchmark(name("ours", s, solves).c_str(), ours, s, solves)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(name("dgesvd", s, solves).c_str(), lapack, s, solves)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(name("eigen_jacobi", s, solves).c_str(), eigenJacobi, s, solves)
                ->Unit(benchmark::kMicrosecond);
        }
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
