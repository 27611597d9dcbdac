// The plug-in's numerics against their peers:
// - the stiff integrator (ZIntegrator) against the core's Rosenbrock solver (the
//   same method, so the same steps) and CVODE (BDF, dense direct solver, analytic
//   Jacobian) on Robertson's problem and a 32-species mass-action network;
// - the LU variants against LAPACK dgesv, dgtsv and dgbsv;
// - the NNLS face against the Lawson-Hanson core it forwards to.

#include <benchmark/benchmark.h>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nr3/nnls.h"
#include "oxulib/ode/zintegrator.h"
#include "plug_pellan/_shared/matrixn_lu.h"
#include "plug_pellan/_shared/nnls.h"
#include "xcore/ode/rosenbrock_solver.h"
#include "support/bench_runner.h"

extern "C" {
// Times ODE solvers, LU solvers and two NNLS entry points on identical inputs, then prints
// comparison tables. benchProgram registers the benchmarks, runs them through a reporter that
// stores CPU times by benchmark name, and looks the times up again under the same names, so a name
// changed in one place must change in the other. Inputs come from fixed seeds or fixed networks,
// and are copied afresh inside the timed loops wherever a solver overwrites them. The ODE solvers
// share const networks whose mutable counters each run resets, so the runs must not overlap.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
// The off-diagonals dl and du hold n - 1 entries. All three diagonals are overwritten, and b
// returns the solution.
void dgtsv_(const int* n, const int* nrhs, double* dl, double* d, double* du, double* b, const int* ldb, int* info);
// ab needs at least 2 kl + ku + 1 rows per column, because row exchanges widen the upper band by
// kl.
void dgbsv_(const int* n, const int* kl, const int* ku, const int* nrhs, double* ab, const int* ldab, int* ipiv,
            double* b, const int* ldb, int* info);
}

namespace {

// Keeps the CPU time per iteration of each run: the machine may be shared, and
// the wall clock then measures the neighbours too.
class CpuTimeReporter : public benchmark::ConsoleReporter {
public:
    // Called by the library as results arrive; stores the times first and then passes the runs on,
    // so the usual console output stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of repeated runs, where there are repetitions.
        for (const Run& run : runs) {
            // A failed run has no usable time; left out of the map, it reads back as NAN.
            if (run.error_occurred) continue;
            // The adjusted time is per iteration in the run's own unit. Dividing by the multiplier
            // gives seconds: 2.5 ms / 1e3 = 0.0025 s, then times 1e6 = 2500 us.
            const double us = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // function_name also lacks any Arg values. The ODE benchmarks, which are the
                // repeated ones, bind their parameters at registration instead, so their names
                // stay distinct.
                std::string name = run.run_name.function_name;  // without "/repeats:N"
                micros_[name] = us;
            }
            else if (run.run_type == Run::RT_Iteration)
                micros_.emplace(run.benchmark_name(), us);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // An unknown name gives NAN, which passes through the ratios and shows up in the tables as nan
    // instead of stopping the summary.
    double micros(const std::string& name) const {
        const auto it = micros_.find(name);
        return it == micros_.end() ? NAN : it->second;
    }

private:
    std::map<std::string, double> micros_;
};

// ---- ODE problems -----------------------------------------------------------

struct Reaction {
    // Species indices; a species listed twice enters the rate twice, so {1, 1} means a rate of k *
    // y[1] * y[1].
    std::vector<int> reactants;
    std::vector<int> products;
    double k;
};

// Mass action; the Jacobian in the callback layout dfdy[j * n + i] = df_i/dy_j.
struct Network {
    std::string name;
    int n = 0;
    double tEnd = 0;
    std::vector<double> y0;
    std::vector<Reaction> reactions;
    // Mutable because the solvers' callbacks see the network as const. Each runner zeroes both
    // counters before it starts, so they describe the latest run only.
    mutable long rhsCalls = 0;
    mutable long jacCalls = 0;

    // Adds each reaction's rate once per listed occurrence, so a catalyst cancels out. For {1, 1}
    // -> {1, 2} with k = 3e7 the rate is 3e7 * y1 * y1; d[1] loses it twice and gains it once, and
    // d[2] gains it once.
    void rhs(const double* y, double* d) const {
        ++rhsCalls;
        std::fill(d, d + n, 0.0);
        for (const Reaction& r : reactions) {
            double rate = r.k;
            for (int s : r.reactants) rate *= y[s];
            for (int s : r.reactants) d[s] -= rate;
            for (int s : r.products) d[s] += rate;
        }
    }
    // Applies the product rule, one term per reactant position. For {1, 1} -> {1, 2} both
    // positions give d = 3e7 * y1; each pass changes column 1 by -d in row 1 and +d in row 2,
    // which adds up to -6e7 * y1 and +6e7 * y1.
    void jacobian(const double* y, double* J) const {
        ++jacCalls;
        std::fill(J, J + n * n, 0.0);
        for (const Reaction& r : reactions)
            for (std::size_t j = 0; j < r.reactants.size(); ++j) {
                double d = r.k;  // d rate / d y[reactant j]
                for (std::size_t l = 0; l < r.reactants.size(); ++l)
                    if (l != j) d *= y[r.reactants[l]];
                // Start of the column for this reactant: with n = 3 and reactant 2 it is J + 6, so
                // col[0] is df_0/dy_2.
                double* col = J + r.reactants[j] * n;
                for (int s : r.reactants) col[s] -= d;
                for (int s : r.products) col[s] += d;
            }
    }
};

// Every reaction consumes as many molecules as it produces, so the components keep summing to 1
// throughout the integration, which helps when checking a result.
Network robertson() {
    Network net;
    net.name = "Robertson";
    net.n = 3;
    net.tEnd = 4e5;
    net.y0 = {1.0, 0.0, 0.0};
    net.reactions = {{{0}, {1}, 0.04}, {{1, 2}, {0, 2}, 1e4}, {{1, 1}, {1, 2}, 3e7}};
    return net;
}

// A chain of first-order steps whose rates span seven decades, both ways,
// with bimolecular side reactions.
Network network32() {
    Network net;
    net.name = "32-species";
    net.n = 32;
    net.tEnd = 100.0;
    net.y0.assign(32, 0.0);
    net.y0[0] = 1.0;
    for (int i = 0; i + 1 < 32; ++i) {
        // The exponent runs from -2 to 5 and starts over every eight species: k is 0.01 at i = 0,
        // 1e5 at i = 7 and 0.01 again at i = 8. The reverse step is three times slower than the
        // forward one.
        const double k = std::pow(10.0, i % 8 - 2);
        net.reactions.push_back({{i}, {i + 1}, k});
        net.reactions.push_back({{i + 1}, {i}, k / 3});
    }
    // Ten reactions, i = 0, 3, ..., 27, each turning two molecules into one, so the total amount
    // is not conserved here.
    for (int i = 0; i + 2 < 32; i += 3) net.reactions.push_back({{i, i + 1}, {i + 2}, 1e3});
    return net;
}

struct Work {
    long steps = 0;
    long rhs = 0;
    long jac = 0;
    double y0 = 0;  // first component at the end, to check agreement
};

// Adapts Network::rhs to the integrator's callback; the time argument is ignored because the
// networks do not depend on it.
int zDerivs(double, double* y, double* d, void* user) {
    static_cast<const Network*>(user)->rhs(y, d);
    return 0;
}
// dfdx, the derivative with respect to time, must be filled as well; it is zero for these
// autonomous systems.
int zJacobian(double, double* y, double* J, double* dfdx, void* user) {
    const Network* net = static_cast<const Network*>(user);
    net->jacobian(y, J);
    std::fill(dfdx, dfdx + net->n, 0.0);
    return 0;
}

// Integrates from 0 to tEnd with the same tolerances and first step as runCore, so that the two
// can be compared step for step.
Work runZ(const Network& net, double rtol) {
    net.rhsCalls = net.jacCalls = 0;
    // The const_cast only satisfies the void* parameter; the callbacks cast back to const Network,
    // and what they change is mutable.
    ZIntegratorRosenbrockStifflyStable z(net.n, net.y0.data(), 0.0, net.tEnd, rtol * 1e-6, rtol, 1e-6, 0.0, 0,
                                         zDerivs, zJacobian, const_cast<Network*>(&net), 0);
    if (z.integrate() != 2) std::printf("ZIntegrator did not reach the end\n");
    // The Jacobian count also serves as the step count, which holds as long as the solver
    // evaluates the Jacobian exactly once per accepted step.
    return {net.jacCalls, net.rhsCalls, net.jacCalls, z.y[0]};
}

Work runCore(const Network& net, double rtol) {
    net.rhsCalls = net.jacCalls = 0;
    xcore::OdeSolverConfig c;
    c.n = net.n;
    c.t1 = net.tEnd;
    c.atol = rtol * 1e-6;
    c.rtol = rtol;
    c.h0 = 1e-6;
    // The callbacks hold net by reference; it outlives the solver, which is local to this
    // function.
    c.rhs = [&net](double, double* y, double* d) { net.rhs(y, d); };
    c.jacobian = [&net](double, double* y, double* J, double* dt) {
        net.jacobian(y, J);
        std::fill(dt, dt + net.n, 0.0);
    };
    xcore::RosenbrockSolver s(c, net.y0.data());
    // As in runZ, 2 means the end was reached. Any other result only prints a note, and the
    // figures are still returned.
    if (s.integrate() != 2) std::printf("RosenbrockSolver did not reach the end\n");
    return {net.jacCalls, net.rhsCalls, net.jacCalls, s.y[0]};
}

int cvRhs(sunrealtype, N_Vector y, N_Vector ydot, void* user) {
    static_cast<const Network*>(user)->rhs(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
    return 0;
}

// The unused vectors are the current right-hand side and scratch space. Network::jacobian clears
// the matrix itself before adding to it.
int cvJac(sunrealtype, N_Vector y, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector, N_Vector) {
    // SUNDIALS' dense matrix is column-major: the same layout.
    static_cast<const Network*>(user)->jacobian(N_VGetArrayPointer(y), SM_DATA_D(J));
    return 0;
}

// Follows CVODE's call order: the context comes before every object, CVodeInit before the
// settings, and the linear solver before the Jacobian function, which is refused without one.
Work runCvode(const Network& net, double rtol) {
    net.rhsCalls = net.jacCalls = 0;
    SUNContext ctx = nullptr;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(net.n, ctx);
    std::copy(net.y0.begin(), net.y0.end(), N_VGetArrayPointer(y));
    SUNMatrix A = SUNDenseMatrix(net.n, net.n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    void* mem = CVodeCreate(CV_BDF, ctx);
    CVodeInit(mem, cvRhs, 0.0, y);
    CVodeSetUserData(mem, const_cast<Network*>(&net));
    CVodeSetLinearSolver(mem, LS, A);
    CVodeSetJacFn(mem, cvJac);
    // The default limit of 500 steps per call could end the run before tEnd.
    CVodeSetMaxNumSteps(mem, 1000000);
    // The relative tolerance comes first here, the reverse of the order in runZ.
    CVodeSStolerances(mem, rtol, rtol * 1e-6);
    // Without a stop time CVODE may step past tEnd and interpolate back, doing work, and perhaps
    // callbacks, beyond the interval.
    CVodeSetStopTime(mem, net.tEnd);
    double t = 0;
    // Only negative codes are failures; reaching the stop time returns a positive one.
    if (CVode(mem, net.tEnd, y, &t, CV_NORMAL) < 0) std::printf("CVODE failed\n");
    Work w;
    CVodeGetNumSteps(mem, &w.steps);
    w.rhs = net.rhsCalls;
    w.jac = net.jacCalls;
    // Must be read before N_VDestroy releases the vector.
    w.y0 = N_VGetArrayPointer(y)[0];
    // The integrator goes before the solver, matrix and vector it refers to, and the context last,
    // since all of them were created in it.
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(y);
    SUNContext_Free(&ctx);
    return w;
}

const Network kRobertson = robertson();
const Network kNetwork32 = network32();
const Network* const kNetworks[] = {&kRobertson, &kNetwork32};
const double kTolerances[] = {1e-6, 1e-8};
// Runs parallel to kRunners: the same index must mean the same solver in both. Index 1 is the
// baseline of the "vs xcore" column.
const char* const kSolvers[] = {"ZIntegrator", "xcore Rosenbrock", "CVODE BDF"};
using Runner = Work (*)(const Network&, double);
const Runner kRunners[] = {runZ, runCore, runCvode};

// Builds the key shared by registration and lookup. tol is an index, not a value: (0, 1, 2) gives
// "ode/Robertson/1/CVODE BDF".
std::string odeName(int net, int tol, int solver) {
    return "ode/" + kNetworks[net]->name + "/" + std::to_string(tol) + "/" + kSolvers[solver];
}

// One iteration is a complete integration, including creation and release of the solver, for all
// three solvers alike.
void odeBenchmark(benchmark::State& state, int net, int tol, int solver) {
    for (auto _ : state) benchmark::DoNotOptimize(kRunners[solver](*kNetworks[net], kTolerances[tol]));
}

// ---- LU ---------------------------------------------------------------------

std::vector<double> randomValues(std::size_t count, unsigned seed, double lo, double hi) {
    // A fixed seed repeats the same values, so both sides of a comparison solve the same problem.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(count);
    for (double& e : v) e = u(rng);
    return v;
}

// Dense: a random matrix with a dominant diagonal, row-major.
struct Dense {
    int n;
    std::vector<double> a, b;
    explicit Dense(int size) : n(size), a(randomValues(std::size_t(size) * size, 1, -1, 1)), b(randomValues(size, 2, -1, 1)) {
        // Off-diagonal entries lie in [-1, 1), so adding n makes the diagonal dominate by row and
        // by column. For n = 10 it is at least 9, while the other nine entries add up to at most 9
        // in magnitude.
        for (int i = 0; i < n; ++i) a[i * n + i] += n;
    }
};

void denseOurs(benchmark::State& state) {
    const Dense p(static_cast<int>(state.range(0)));
    const int n = p.n;
    MatrixN A(n, n);
    std::vector<double> x(n);
    std::vector<int> pivot(n);
    for (auto _ : state) {
        // The decomposition works in place, so matrix and right-hand side are restored in every
        // iteration; the copies count in the time, as they do for LAPACK.
        std::copy(p.a.begin(), p.a.end(), A.data);
        std::copy(p.b.begin(), p.b.end(), x.begin());
        matrix_lu_decompose(A.row_ptr, pivot.data(), n);
        matrix_lu_backsub(A.row_ptr, pivot.data(), x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
}

void denseLapack(benchmark::State& state) {
    const Dense p(static_cast<int>(state.range(0)));
    const int n = p.n, one = 1;
    std::vector<double> a(std::size_t(n) * n), x(n);
    std::vector<int> pivot(n);
    for (auto _ : state) {
        // Column-major: the transpose, copied as the row-major source stands
        // (solving A^T x = b costs the same).
        std::copy(p.a.begin(), p.a.end(), a.begin());
        std::copy(p.b.begin(), p.b.end(), x.begin());
        int info = 0;
        dgesv_(&n, &one, a.data(), &n, pivot.data(), x.data(), &n, &info);
        benchmark::DoNotOptimize(x.data());
    }
}

// a is the lower, b the main and c the upper diagonal, all of length n. The main diagonal is at
// least 200 against at most 100 for its neighbours together, so the system is well away from
// singular.
struct Tridiagonal {
    int n;
    std::vector<double> a, b, c, d;
    explicit Tridiagonal(int size)
        : n(size), a(randomValues(size, 3, -50, 50)), b(randomValues(size, 4, 200, 300)),
          c(randomValues(size, 5, -50, 50)), d(randomValues(size, 6, -50, 50)) {}
};

void tridiagonalOurs(benchmark::State& state) {
    const Tridiagonal p(static_cast<int>(state.range(0)));
    std::vector<double> x(p.n);
    for (auto _ : state) {
        // The inputs are passed as pointers to const and need no restoring, whereas the LAPACK
        // counterpart pays for four copies per iteration.
        matrix_lu_tridiagonal_solve(p.a.data(), p.b.data(), p.c.data(), p.d.data(), x.data(), p.n);
        benchmark::DoNotOptimize(x.data());
    }
}

void tridiagonalLapack(benchmark::State& state) {
    const Tridiagonal p(static_cast<int>(state.range(0)));
    const int n = p.n, one = 1;
    std::vector<double> dl(n - 1), d(n), du(n - 1), x(n);
    for (auto _ : state) {
        // LAPACK's lower diagonal starts at row 1, so a[0] is dropped: a[1], which ties row 1 to
        // unknown 0, becomes dl[0]. Likewise the last entry of c is left out.
        std::copy(p.a.begin() + 1, p.a.end(), dl.begin());
        std::copy(p.b.begin(), p.b.end(), d.begin());
        std::copy(p.c.begin(), p.c.end() - 1, du.begin());
        std::copy(p.d.begin(), p.d.end(), x.begin());
        int info = 0;
        dgtsv_(&n, &one, dl.data(), d.data(), du.data(), x.data(), &n, &info);
        benchmark::DoNotOptimize(x.data());
    }
}

// Banded: the band (and the zero diagonals just outside it) of a full-form
// matrix. Only those entries are ever written or read, so the untouched rest of
// the n x n allocation never gets memory pages.
struct Banded {
    int n, bw;
    std::vector<double> band;  // row i, offset j - i + bw + 1 in [0, 2 bw + 3)
    std::vector<double> b;
    Banded(int size, int halfWidth) : n(size), bw(halfWidth), b(randomValues(size, 8, -1, 1)) {
        // The band's 2 bw + 1 diagonals plus one zero diagonal on each side. For bw = 2 there are
        // 7 offsets: 0 and 6 are zero, 3 is the main diagonal.
        const int w = 2 * bw + 3;
        band = randomValues(std::size_t(n) * w, 7, -1, 1);
        for (int i = 0; i < n; ++i) {
            band[std::size_t(i) * w] = 0.0;
            band[std::size_t(i) * w + w - 1] = 0.0;
            // Keeps the diagonal dominant: for bw = 2 it is at least 5, against at most 4 for its
            // four neighbours together.
            band[std::size_t(i) * w + bw + 1] += 2 * bw + 2;
        }
    }
    void load(double* const* A) const {
        const int w = 2 * bw + 3;
        for (int i = 0; i < n; ++i)
            for (int o = 0; o < w; ++o) {
                // Near the corners the band reaches outside the matrix; for bw = 2, row 0 has j =
                // -3 at offset 0, and such entries are skipped.
                const int j = i + o - bw - 1;
                if (j >= 0 && j < n) A[i][j] = band[std::size_t(i) * w + o];
            }
    }
};

void bandedOurs(benchmark::State& state) {
    const Banded p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int n = p.n;
    // Plain new leaves the doubles uninitialised. std::make_unique would zero them and so touch
    // all 800 MB at n = 10000.
    std::unique_ptr<double[]> storage(new double[std::size_t(n) * n]);
    std::vector<double*> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = storage.get() + std::size_t(i) * n;
    std::vector<double> x(n);
    p.load(rows.data());  // first touch of the band's pages, outside the timing
    for (auto _ : state) {
        p.load(rows.data());
        std::copy(p.b.begin(), p.b.end(), x.begin());
        matrix_lu_banded_decompose(rows.data(), n, p.bw);
        matrix_lu_banded_backsub(rows.data(), x.data(), n, p.bw);
        benchmark::DoNotOptimize(x.data());
    }
}

void bandedLapack(benchmark::State& state) {
    const Banded p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // ldab is 2 kl + ku + 1 with both widths equal to bw; the first bw rows of each column are
    // room for fill-in and need no values on entry.
    const int n = p.n, bw = p.bw, one = 1, ldab = 3 * bw + 1, w = 2 * bw + 3;
    std::vector<double> ab(std::size_t(ldab) * n), x(n);
    std::vector<int> pivot(n);
    for (auto _ : state) {
        // Moves row-wise band storage to LAPACK's column-wise form. For bw = 2, i = 3, j = 1,
        // entry band[22] (row 3, offset 1) goes to ab[13] (column 1, row 6).
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - bw); j <= std::min(n - 1, i + bw); ++j)
                ab[std::size_t(j) * ldab + 2 * bw + i - j] = p.band[std::size_t(i) * w + j - i + bw + 1];
        std::copy(p.b.begin(), p.b.end(), x.begin());
        int info = 0;
        dgbsv_(&n, &bw, &bw, &one, ab.data(), &ldab, pivot.data(), x.data(), &n, &info);
        benchmark::DoNotOptimize(x.data());
    }
}

// ---- NNLS -------------------------------------------------------------------

constexpr int kNnlsRows = 300, kNnlsCols = 5, kNnlsRhs = 500;

// One matrix shared by all right-hand sides; right-hand side r occupies b[r * m] to b[(r + 1) * m
// - 1].
struct NnlsProblem {
    std::vector<double> a = randomValues(std::size_t(kNnlsRows) * kNnlsCols, 9, 0, 1);  // column-major
    std::vector<double> b = randomValues(std::size_t(kNnlsRows) * kNnlsRhs, 10, -0.5, 1);
};
const NnlsProblem kNnls;

void nnlsFace(benchmark::State& state) {
    std::vector<double> a(kNnls.a.size()), b(kNnlsRows), x(kNnlsCols), w(kNnlsCols), zz(kNnlsRows);
    std::vector<int> index(kNnlsCols);
    const int m = kNnlsRows, n = kNnlsCols;
    for (auto _ : state)
        for (int r = 0; r < kNnlsRhs; ++r) {
            // The algorithm overwrites both the matrix and the right-hand side, so each solve
            // starts from fresh copies.
            std::copy(kNnls.a.begin(), kNnls.a.end(), a.begin());
            std::copy(kNnls.b.begin() + r * m, kNnls.b.begin() + (r + 1) * m, b.begin());
            double rnorm = 0;
            int mode = 0;
            nnls_(a.data(), &m, &m, &n, b.data(), x.data(), &rnorm, w.data(), zz.data(), index.data(), &mode);
            benchmark::DoNotOptimize(rnorm);
        }
}

// Repeats nnlsFace's copies and buffers exactly, so the time difference comes from the call path
// alone.
void nnlsCore(benchmark::State& state) {
    std::vector<double> a(kNnls.a.size()), b(kNnlsRows), x(kNnlsCols), w(kNnlsCols), zz(kNnlsRows);
    std::vector<int> index(kNnlsCols);
    const int m = kNnlsRows, n = kNnlsCols;
    for (auto _ : state)
        for (int r = 0; r < kNnlsRhs; ++r) {
            std::copy(kNnls.a.begin(), kNnls.a.end(), a.begin());
            std::copy(kNnls.b.begin() + r * m, kNnls.b.begin() + (r + 1) * m, b.begin());
            double rnorm = 0;
            nr3::nnls(a.data(), m, m, n, b.data(), x.data(), w.data(), zz.data(), index.data(), &rnorm);
            benchmark::DoNotOptimize(rnorm);
        }
}

}  // namespace

// Registers everything, runs it once, then prints three tables from the recorded times.
int benchProgram(benchrun::Runner& runner) {
    for (int net = 0; net < 2; ++net)
        for (int tol = 0; tol < 2; ++tol)
            for (int solver = 0; solver < 3; ++solver)
                benchmark::RegisterBenchmark(odeName(net, tol, solver).c_str(), odeBenchmark, net, tol, solver)
                    ->Unit(benchmark::kMicrosecond)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
    // Arg appends its value to the name, giving "lu/dense/ours/10", the form the summary looks up.
    // These runs keep the default nanosecond unit; the reporter converts it.
    for (int n : {10, 50, 200}) {
        benchmark::RegisterBenchmark("lu/dense/ours", denseOurs)->Arg(n);
        benchmark::RegisterBenchmark("lu/dense/dgesv", denseLapack)->Arg(n);
    }
    for (int n : {1000, 100000}) {
        benchmark::RegisterBenchmark("lu/tridiagonal/ours", tridiagonalOurs)->Arg(n);
        benchmark::RegisterBenchmark("lu/tridiagonal/dgtsv", tridiagonalLapack)->Arg(n);
    }
    for (int bw : {2, 8}) {
        benchmark::RegisterBenchmark("lu/banded/ours", bandedOurs)->Args({10000, bw});
        benchmark::RegisterBenchmark("lu/banded/dgbsv", bandedLapack)->Args({10000, bw});
    }
    benchmark::RegisterBenchmark("nnls/face", nnlsFace)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("nnls/core", nnlsCore)->Unit(benchmark::kMicrosecond);

    CpuTimeReporter reporter;
    runner.run(reporter);

    std::printf("\nCPU time per run (median of 5). Stiff integrator (atol = rtol * 1e-6; steps = accepted steps, rhs and jac = callback calls)\n");
    const benchtable::Table integrators({-11, 6, -17, 12, 8, 8, 8, 14, 10});
    integrators.row({"problem", "rtol", "solver", "us", "steps", "jac", "rhs", "y[0] at end", "vs xcore"});
    for (int net = 0; net < 2; ++net)
        for (int tol = 0; tol < 2; ++tol) {
            const double core = reporter.micros(odeName(net, tol, 1));
            for (int solver = 0; solver < 3; ++solver) {
                // One more run outside the timing, just for the counters and the end value; the
                // problem is fixed, so the work matches that of the timed runs.
                const Work w = kRunners[solver](*kNetworks[net], kTolerances[tol]);
                const double us = reporter.micros(odeName(net, tol, solver));
                integrators.row({kNetworks[net]->name, {kTolerances[tol], "%.0e"}, kSolvers[solver], {us, "%.1f"},
                                 w.steps, w.jac, w.rhs, {w.y0, "%.10f"}, {us / core, "%.3fx"}});
            }
        }
    std::printf("Goal: ZIntegrator within 10%% of the xcore solver (the same method and steps).\n");

    std::printf("\nLU solvers against LAPACK (us per factorisation and solve, copies of the inputs included)\n");
    const benchtable::Table lu({-13, 8, 4, 12, 12, 10, 8});
    lu.row({"variant", "n", "bw", "ours us", "LAPACK us", "ratio", "goal"});
    // A negative bw and a goal of 0 print as "-". The ratio is ours over LAPACK, so below 1 means
    // faster than LAPACK.
    const auto luRow = [&](const char* variant, const std::string& ours, const std::string& lapack, int n, int bw,
                           double goal) {
        const double o = reporter.micros(ours), l = reporter.micros(lapack);
        lu.row({variant, n, bw < 0 ? "-" : std::to_string(bw), {o, "%.2f"}, {l, "%.2f"}, {o / l, "%.2fx"},
                goal > 0 ? (o / l <= goal ? "met" : "missed") : "-"});
    };
    for (int n : {10, 50, 200})
        luRow("dense", "lu/dense/ours/" + std::to_string(n), "lu/dense/dgesv/" + std::to_string(n), n, -1,
              n <= 50 ? 3.0 : 0.0);
    for (int n : {1000, 100000})
        luRow("tridiagonal", "lu/tridiagonal/ours/" + std::to_string(n), "lu/tridiagonal/dgtsv/" + std::to_string(n),
              n, -1, 2.0);
    for (int bw : {2, 8})
        luRow("banded", "lu/banded/ours/10000/" + std::to_string(bw), "lu/banded/dgbsv/10000/" + std::to_string(bw),
              10000, bw, 2.0);

    std::printf("\nNNLS face against its core (m = %d, n = %d, %d right-hand sides; us per batch)\n", kNnlsRows,
                kNnlsCols, kNnlsRhs);
    const double face = reporter.micros("nnls/face"), core = reporter.micros("nnls/core");
    const benchtable::Table nnls({-10, 12});
    nnls.row({"nnls_", {face, "%.1f"}});
    nnls.row({"core", {core, "%.1f"}});
    // A ratio of 1.05 prints as +5.0% and meets the goal.
    std::printf("overhead %+.1f%% (goal under 10%%: %s)\n", 100.0 * (face / core - 1.0),
                face / core < 1.10 ? "met" : "missed");
    return 0;
}
