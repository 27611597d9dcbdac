// Least-squares solvers on the NIST StRD nonlinear regression problems (both
// certified starts, analytic Jacobians, with and without a box that excludes the
// certified minimum) and on a synthetic four-exponential fit with 1e5 points,
// against scipy.optimize.least_squares ('lm' = MINPACK, 'trf') as a peer.

#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/minimize_scaled.h"
#include "fitting/solvers/solver.h"
#include "fitting/solvers/strd_problems.h"
#include "support/bench_runner.h"
#include "support/python_peer.h"

// glibc's vector exp (libmvec), the counterpart of the SIMD exp numpy uses.
extern "C" __m256d _ZGVdN4v_exp(__m256d);

namespace {

// Each name serves as file stem, model name and part of the result keys, so a new entry needs both
// a .dat file and a model under the same spelling.
const char* const kProblems[] = {"Misra1a", "Chwirut2", "DanWood", "Lanczos3", "Rat42",
                                 "Eckerle4", "MGH09",    "Rat43",   "Thurber",  "BoxBOD"};

// One solver set-up under test. The label is part of each result key, and the box table looks up
// "Classic+scale" and "BoundedLM" by literal text, so renaming a label means changing those
// lookups too.
struct Method {
    const char* label;
    int solver;
    bool scale;
};
const Method kMethods[] = {{"Classic", 0, false}, {"Classic+scale", 0, true}, {"BoundedLM", 1, false}};

// Filled in two stages: solveOnce sets the counts and the SSE, and benchProgram adds the seconds
// once all benchmarks have run.
struct Outcome {
    int stop = 0;
    int iterations = 0;
    int fevals = 0;
    int jevals = 0;
    double sse = NAN;
    double seconds = NAN;  // per solve, from the benchmark run
};

fitting::FitConfig configFor(const Method& m) {
    fitting::FitConfig c;
    c.solver = m.solver;
    c.columnScaling = m.scale;
    return c;
}

// Parameter 1 kept 10 % short of its certified value, on the side of zero.
fitting::ProblemSpec boxFor(const strd::Dataset& d) {
    // Only the first parameter gets a finite bound. A certified value of 2 gives an upper bound of
    // 1.8, and -2 gives a lower bound of -1.8; either way the certified point lies outside the
    // box.
    fitting::ProblemSpec setup;
    const double inf = std::numeric_limits<double>::infinity();
    setup.lower.assign(d.certified.size(), -inf);
    setup.upper.assign(d.certified.size(), inf);
    if (d.certified[0] > 0) setup.upper[0] = 0.9 * d.certified[0];
    else setup.lower[0] = 0.9 * d.certified[0];
    return setup;
}

// One combination of problem, start, box and method. The registered benchmark holds a raw pointer
// to it, so cases are kept behind unique_ptr, where a growing vector does not move them, and must
// outlive the run.
struct Case {
    std::string key;
    const strd::Dataset* data = nullptr;
    strd::ModelFn model;
    fitting::LeastSquaresProblem problem;
    fitting::ProblemSpec setup;
    std::vector<double> start;
    Method method{};
    Outcome outcome;
};

// Solves the case once, untimed, to get its evaluation counts and SSE. The counting wrappers go on
// a copy of the problem, so the timed solves in runCase call the plain functions.
Outcome solveOnce(Case& c) {
    strd::Counters counters;
    fitting::LeastSquaresProblem p = c.problem;
    // The original functions are copied out before the members are replaced; a wrapper that called
    // the member itself would recurse without end.
    auto res = p.residuals;
    auto jac = p.jacobianFn;
    p.residuals = [&](const double* b, double* o) { ++counters.residuals; return res(b, o); };
    p.jacobianFn = [&](const double* b, double* o) { ++counters.jacobians; return jac(b, o); };
    const fitting::FitConfig config = configFor(c.method);
    const auto solver = fitting::selectSolver(config);
    // The solver works on a copy, which leaves the case's start unchanged for the timed solves.
    std::vector<double> x = c.start;
    const fitting::SolveReport r = fitting::minimizeScaled(*solver, p, c.setup, config, x);
    Outcome o;
    o.stop = static_cast<int>(r.stop);
    o.iterations = r.iterations;
    o.fevals = counters.residuals;
    o.jevals = counters.jacobians;
    o.sse = r.finalChi2;
    return o;
}

// Times the whole solve. Choosing the solver stays outside the loop, while the copy of the start
// is inside, because each iteration has to begin from the same point to do the same work.
void runCase(benchmark::State& state, Case* c) {
    const fitting::FitConfig config = configFor(c->method);
    const auto solver = fitting::selectSolver(config);
    for (auto _ : state) {
        std::vector<double> x = c->start;
        benchmark::DoNotOptimize(fitting::minimizeScaled(*solver, c->problem, c->setup, config, x));
    }
}

// Prints like the console reporter and also keeps the time of each benchmark, so that benchProgram
// can merge the times into its own tables.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        // The function name leaves out suffixes such as the minimum time, so it equals the key the
        // case was registered with. Dividing by the unit's multiplier gives seconds: 250 in
        // microseconds becomes 0.00025. A second run of the same name replaces the first.
        for (const Run& r : runs)
            seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

// Synthetic y = a0 + sum a_i exp(-k_i t), parameters (a0, a1, k1, ..., a4, k4).
struct FourExp {
    // The problem functions read t and y through a reference to this object, so it has to outlive
    // each solve. The file is the copy of the data meant for the peer.
    std::vector<double> t, y, start, truth;
    std::string file;
};

FourExp makeFourExp(std::size_t m) {
    FourExp f;
    f.truth = {0.1, 1.0, 5.0, 0.8, 1.5, 0.6, 0.4, 0.4, 0.1};
    f.start = {0.0, 1.3, 3.5, 0.6, 2.0, 0.8, 0.3, 0.3, 0.13};
    // A fixed seed gives the same data, and so the same evaluation counts, on each run with the
    // same library.
    std::mt19937_64 rng(20261216);
    std::normal_distribution<double> noise(0.0, 1.0);
    f.t.resize(m);
    f.y.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        // The grid includes both ends, 0 and 40, which needs m of at least 2.
        const double t = 40.0 * static_cast<double>(i) / static_cast<double>(m - 1);
        double v = f.truth[0];
        // Amplitude and rate alternate after the offset: k = 0 reads entries 1 and 2, k = 3 reads
        // 7 and 8.
        for (int k = 0; k < 4; ++k) v += f.truth[1 + 2 * k] * std::exp(-f.truth[2 + 2 * k] * t);
        f.t[i] = t;
        // The noise is relative to the signal. At t = 0 the sum is 2.9, so the deviation there is
        // 0.029, and it shrinks as the curve decays.
        f.y[i] = v * (1.0 + 0.01 * noise(rng));  // 1 % noise
    }
    return f;
}

// Compiled for AVX2 and FMA whatever the build flags are, so the caller must check the processor
// first. Blocks of four go through the vector exp with unaligned access; the last one to three
// values use std::exp.
__attribute__((target("avx2,fma"))) void expInPlaceAvx2(double* v, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(v + i, _ZGVdN4v_exp(_mm256_loadu_pd(v + i)));
    for (; i < n; ++i) v[i] = std::exp(v[i]);
}

// exp(-k t) for all t into e: vectorised where the processor allows, as the
// peer's numpy model is.
void expScaled(const std::vector<double>& t, double k, std::vector<double>& e) {
    // Asked once and remembered. Both features are tested because expInPlaceAvx2 is compiled for
    // both, and running it without either could stop the program with an illegal instruction.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // Allocates on the first call only, as the buffer keeps its size from then on; later calls
    // within a solve add no allocation to the time.
    e.resize(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) e[i] = -k * t[i];
    if (avx2) {
        expInPlaceAvx2(e.data(), e.size());
    } else {
        for (double& v : e) v = std::exp(v);
    }
}

// Both functions share one scratch buffer through e, and copies of the problem share it too. Each
// use refills it before reading, so calls may follow one another in any order but must not
// overlap. The data is captured by reference.
fitting::LeastSquaresProblem fourExpProblem(const FourExp& f) {
    fitting::LeastSquaresProblem p;
    p.nParams = 9;
    p.nData = static_cast<int>(f.t.size());
    auto e = std::make_shared<std::vector<double>>();
    p.residuals = [&f, e](const double* b, double* out) {
        const std::size_t m = f.t.size();
        // The residual is data minus model. The offset is taken off first, then each exponential
        // in a pass of its own, so that the exp calls run over a whole array.
        for (std::size_t i = 0; i < m; ++i) out[i] = f.y[i] - b[0];
        for (int k = 0; k < 4; ++k) {
            expScaled(f.t, b[2 + 2 * k], *e);
            for (std::size_t i = 0; i < m; ++i) out[i] -= b[1 + 2 * k] * (*e)[i];
        }
        return 0;
    };
    p.jacobianFn = [&f, e](const double* b, double* out) {
        const std::size_t m = f.t.size();
        // The matrix is stored by rows, nine values per data point. The entries are derivatives of
        // the model, not of the residual, which is why the offset's column is +1.
        for (std::size_t i = 0; i < m; ++i) out[9 * i] = 1.0;
        for (int k = 0; k < 4; ++k) {
            expScaled(f.t, b[2 + 2 * k], *e);
            for (std::size_t i = 0; i < m; ++i) {
                // Term k fills two neighbouring columns, amplitude then rate: k = 0 gives columns
                // 1 and 2, k = 3 gives 7 and 8. The rate's derivative is -a t exp(-k t), so it
                // reuses the exponential just computed.
                out[9 * i + 1 + 2 * k] = (*e)[i];
                out[9 * i + 2 + 2 * k] = -b[1 + 2 * k] * f.t[i] * (*e)[i];
            }
        }
        return 0;
    };
    return p;
}

// Writes raw doubles in the machine's byte order: the point count, then all t, all y and the nine
// start values. The count is a double too, so the file is one uniform array; 100000 points make
// 200010 values. The reader has to expect exactly this order.
bool writeFourExp(const FourExp& f, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const double m = static_cast<double>(f.t.size());
    out.write(reinterpret_cast<const char*>(&m), sizeof m);
    out.write(reinterpret_cast<const char*>(f.t.data()), static_cast<std::streamsize>(f.t.size() * sizeof(double)));
    out.write(reinterpret_cast<const char*>(f.y.data()), static_cast<std::streamsize>(f.y.size() * sizeof(double)));
    out.write(reinterpret_cast<const char*>(f.start.data()), static_cast<std::streamsize>(f.start.size() * sizeof(double)));
    // A stream that failed to open or to write stays failed, so one check at the end covers the
    // earlier writes.
    return static_cast<bool>(out);
}

// One parsed result line of the peer; the counts are the peer's own, not taken by the wrappers in
// solveOnce.
struct PeerRow {
    int nfev = 0, njev = 0;
    double sse = NAN, seconds = NAN;
};

// The format is 15 characters wide, as are the columns of the first table; changing one means
// changing the other.
std::string cell(int fe, int je, double lre) { return benchtable::format("%4d/%-4d %5.1f", fe, je, lre); }

// Keeps the digits printable and comparable: a negative LRE counts as 0, and so does an SSE that
// is NAN or infinite. A solve without a usable result therefore never passes the six-digit test.
double lreOf(double sse, double ref) { return std::isfinite(sse) ? std::max(0.0, strd::lre(sse, ref)) : 0.0; }

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    const std::string strdDir = PELLAN_STRD_DIR;
    std::vector<std::unique_ptr<strd::Dataset>> datasets;
    std::vector<std::unique_ptr<Case>> cases;
    std::vector<std::string> loaded;
    for (const char* name : kProblems) {
        auto d = strd::load(strdDir + "/" + name + ".dat", name);
        // A problem without data is skipped. Only names in loaded go to the peer and into the
        // tables, so the later lookups ask for no case that was not built.
        if (!d) {
            std::printf("StRD data %s missing in %s\n", name, strdDir.c_str());
            continue;
        }
        loaded.push_back(name);
        // Each data set gets its own heap object because the cases keep pointers to it while the
        // vector still grows.
        datasets.push_back(std::make_unique<strd::Dataset>(*d));
        const strd::Dataset* ds = datasets.back().get();
        for (int start : {1, 2}) {
            for (bool box : {false, true}) {
                for (const Method& m : kMethods) {
                    // Leaves five cases per start, three free and two boxed, so ten per problem.
                    if (box && !m.scale && m.solver == 0) continue;  // the box table compares the scaled Classic
                    auto c = std::make_unique<Case>();
                    // Gives keys such as "strd/Misra1a/s1/Classic" or
                    // "strd_box/Misra1a/s2/BoundedLM". The tables rebuild these strings to find a
                    // case.
                    c->key = std::string(box ? "strd_box/" : "strd/") + name + "/s" + std::to_string(start) + "/" + m.label;
                    c->data = ds;
                    c->model = *strd::model(name);
                    c->problem = strd::problem(*ds, c->model);
                    if (box) c->setup = boxFor(*ds);
                    c->start = start == 1 ? ds->start1 : ds->start2;
                    c->method = m;
                    // Needs the problem, box, start and method set above. It runs before the
                    // benchmarks, so the counting solve is not timed.
                    c->outcome = solveOnce(*c);
                    benchmark::RegisterBenchmark(c->key.c_str(), runCase, c.get())
                        ->MinTime(0.02)->Unit(benchmark::kMicrosecond);
                    cases.push_back(std::move(c));
                }
            }
        }
    }

    // Lives until the function returns because the synthetic problems refer to it during the
    // benchmarks.
    FourExp four = makeFourExp(100000);
    four.file = (std::filesystem::temp_directory_path() /
                 ("pellan_bench_four_exp_" + std::to_string(getpid()) + ".bin")).string();
    const bool wrote = writeFourExp(four, four.file);
    std::vector<std::unique_ptr<Case>> synth;
    for (const Method& m : kMethods) {
        auto c = std::make_unique<Case>();
        c->key = std::string("four_exp_1e5/") + m.label;
        c->problem = fourExpProblem(four);
        c->start = four.start;
        c->method = m;
        c->outcome = solveOnce(*c);
        benchmark::RegisterBenchmark(c->key.c_str(), runCase, c.get())->MinTime(1.0)->Unit(benchmark::kMillisecond);
        synth.push_back(std::move(c));
    }

    CapturingReporter reporter;
    runner.run(reporter);
    // Times are matched by key, so this has to follow the run. A benchmark that did not run reads
    // as 0 seconds.
    for (auto& c : cases) c->outcome.seconds = reporter.seconds[c->key];
    for (auto& c : synth) c->outcome.seconds = reporter.seconds[c->key];

    // Peer.
    std::map<std::string, PeerRow> peer;
    benchpeer::PeerFolder folder("solvers-peer");
    // An empty note means the peer can be used. Each later stage sets a reason only while the note
    // is still empty, so the first reason found is the one printed.
    std::string peerNote = benchpeer::unavailable(folder);
    if (peerNote.empty() && !wrote) peerNote = "missing (cannot write the synthetic data file)";
    if (peerNote.empty()) {
        std::vector<std::string> args{PELLAN_PEER_SCRIPT, strdDir, four.file};
        // The script gets the data folder, the synthetic file and then the problem names, in that
        // order.
        args.insert(args.end(), loaded.begin(), loaded.end());
        // numpy runs with its own kernel choice: the workplace's OpenBLAS
        // overrides slow it and are dropped for the peer alone.
        const benchpeer::PeerOutput output = benchpeer::runPeer(folder, std::move(args), "out.txt",
                                                                {"OPENBLAS_CORETYPE=", "OPENBLAS_L2_SIZE="});
        for (const std::string& line : output.lines) {
            std::istringstream in(line);
            std::string kind, name, start, variant, method;
            in >> kind;
            // The script may report a missing package instead of results. Cutting eight characters
            // removes "missing " and leaves its reason.
            if (kind == "missing") {
                peerNote = "missing (python3-scipy: " + line.substr(8) + ")";
                break;
            }
            PeerRow row;
            in >> name >> start >> variant >> method >> row.nfev >> row.njev >> row.sse >> row.seconds;
            // Lines that do not parse in full are dropped. The keys look like
            // "strd/Misra1a/1/free/lm"; the start is a bare number here but "s1" in our own keys.
            // The synthetic fit has dashes for name, start and variant.
            if (in) peer[kind + "/" + name + "/" + start + "/" + variant + "/" + method] = row;
        }
        if (peer.empty() && peerNote.empty()) peerNote = "missing (no output from the scipy peer)";
    }
    // Removed only now because the peer reads it; it goes even when the peer did not run.
    std::remove(four.file.c_str());
    if (!peerNote.empty()) std::printf("\nPeer scipy.optimize.least_squares: %s\n", peerNote.c_str());

    // The callers use the result without a null check, so they must ask only for keys built from
    // loaded names and registered methods. Plain Classic has no boxed case.
    auto find = [&](const std::string& key) -> const Case* {
        for (const auto& c : cases)
            if (c->key == key) return c.get();
        return nullptr;
    };

    // Table 1: evaluations and agreement with the certified sum of squares.
    std::printf("\nNIST StRD, no bounds: residual/Jacobian evaluations and LRE of the SSE (digits agreeing with the certified value)\n");
    const benchtable::Table evaluations({-9, -2, 1, -15, 1, -15, 1, -15, 1, -15, 1, -15, 1, -15});
    evaluations.row({"problem", "st", "|", "Classic", "|", "Classic+scale", "|", "BoundedLM", "|", "MINPACK lm", "|",
                     "lm x_scale=jac", "|", "trf"});
    // Sums of residual evaluations per comparison, keyed like "Classic vs lm", with our count and
    // the peer's kept apart for the goals at the end.
    std::map<std::string, long> ours, theirs;
    std::map<std::string, std::vector<std::string>> more;
    std::map<std::string, int> reached;
    std::map<std::string, int> peerReached;
    for (const std::string& name : loaded) {
        const strd::Dataset* ds = nullptr;
        for (const auto& d : datasets)
            if (d->name == name) ds = d.get();
        for (int start : {1, 2}) {
            std::vector<benchtable::Cell> row{name, start};
            const std::string suffix = "/" + name + "/s" + std::to_string(start) + "/";
            for (const Method& m : kMethods) {
                const Case* c = find("strd" + suffix + m.label);
                row.push_back("|");
                row.push_back(cell(c->outcome.fevals, c->outcome.jevals, lreOf(c->outcome.sse, ds->certifiedSse)));
            }
            const std::string pk = "strd/" + name + "/" + std::to_string(start) + "/free/";
            for (const char* pm : {"lm", "lm-jac", "trf"}) {
                auto it = peer.find(pk + pm);
                row.push_back("|");
                // A missing peer result shows as a dash, so the table is complete even without
                // scipy.
                if (it == peer.end()) row.push_back("-");
                else row.push_back(cell(it->second.nfev, it->second.njev, lreOf(it->second.sse, ds->certifiedSse)));
            }
            evaluations.row(row);
            for (const char* ref : {"lm", "lm-jac"}) {
                auto lm = peer.find(pk + ref);
                // Six agreeing digits of the SSE count as reaching the certified minimum, for the
                // peer and for our solvers alike.
                const bool peerOk = lm != peer.end() && lreOf(lm->second.sse, ds->certifiedSse) >= 6.0;
                peerReached[ref] += peerOk;
                for (const Method& m : kMethods) {
                    const Case* c = find("strd" + suffix + m.label);
                    const bool ok = lreOf(c->outcome.sse, ds->certifiedSse) >= 6.0;
                    const std::string key = std::string(m.label) + " vs " + ref;
                    // True only for "lm", whose third character is the terminator. Our own
                    // successes do not depend on the reference, so without this test they would be
                    // counted twice.
                    if (ref[2] == 0) reached[m.label] += ok;
                    // Evaluations are added only where both sides reach the minimum. Otherwise a
                    // solver that gave up early would look cheap.
                    if (ok && peerOk) {
                        ours[key] += c->outcome.fevals;
                        theirs[key] += lm->second.nfev;
                        // Keeps the pairs where we needed more, as "Rat42/s1 30>25", to be listed
                        // behind the goal.
                        if (c->outcome.fevals > lm->second.nfev)
                            more[key].push_back(name + "/s" + std::to_string(start) + " " +
                                                std::to_string(c->outcome.fevals) + ">" +
                                                std::to_string(lm->second.nfev));
                    }
                }
            }
        }
    }
    std::printf("pairs reaching 6 digits (of %zu):", loaded.size() * 2);
    for (const Method& m : kMethods) std::printf(" %s %d,", m.label, reached[m.label]);
    std::printf(" MINPACK lm %d, lm x_scale=jac %d\n", peerReached["lm"], peerReached["lm-jac"]);

    std::printf("\nNIST StRD, no bounds: time per solve [us]\n");
    const benchtable::Table times({-9, -2, 1, 10, 14, 10, 1, 10, 14, 10});
    times.row({"problem", "st", "|", "Classic", "Classic+scale", "BoundedLM", "|", "MINPACK lm", "lm x_scale=jac", "trf"});
    for (const std::string& name : loaded)
        for (int start : {1, 2}) {
            std::vector<benchtable::Cell> row{name, start, "|"};
            const std::string suffix = "/" + name + "/s" + std::to_string(start) + "/";
            // Seconds become microseconds here; the peer's times below are converted in the same
            // way, so the columns compare directly.
            for (const Method& m : kMethods) row.push_back({1e6 * find("strd" + suffix + m.label)->outcome.seconds, "%.1f"});
            const std::string pk = "strd/" + name + "/" + std::to_string(start) + "/free/";
            row.push_back("|");
            for (const char* pm : {"lm", "lm-jac", "trf"}) {
                auto it = peer.find(pk + pm);
                row.push_back({it == peer.end() ? NAN : 1e6 * it->second.seconds, "%.1f"});
            }
            times.row(row);
        }

    // Table 2: the box that excludes the certified minimum.
    std::printf("\nNIST StRD, b1 bounded 10%% short of its certified value: evaluations and SSE\n");
    const benchtable::Table box({-9, -2, 1, -22, 1, -22, 1, -22, 1, -1});
    box.row({"problem", "st", "|", "Classic+scale fe/je sse", "|", "BoundedLM fe/je sse", "|", "trf fe/je sse", "|",
             "agree"});
    for (const std::string& name : loaded)
        for (int start : {1, 2}) {
            const std::string suffix = "/" + name + "/s" + std::to_string(start) + "/";
            const Case* a = find("strd_box" + suffix + "Classic+scale");
            const Case* b = find("strd_box" + suffix + "BoundedLM");
            auto it = peer.find("strd/" + name + "/" + std::to_string(start) + "/box/trf");
            const double t = it == peer.end() ? NAN : it->second.sse;
            // The box shuts out the certified minimum, so its SSE is no longer a reference. The
            // smallest SSE found takes its place; a missing peer is NAN, stays out of the minimum
            // and shows 0.0 digits.
            double best = std::min(a->outcome.sse, b->outcome.sse);
            if (std::isfinite(t)) best = std::min(best, t);
            box.row({name, start, "|",
                     benchtable::format("%4d/%-4d %12.6g", a->outcome.fevals, a->outcome.jevals, a->outcome.sse), "|",
                     benchtable::format("%4d/%-4d %12.6g", b->outcome.fevals, b->outcome.jevals, b->outcome.sse), "|",
                     it == peer.end() ? "-" : benchtable::format("%4d/%-4d %12.6g", it->second.nfev, it->second.njev, t),
                     "|",
                     benchtable::format("%.1f/%.1f/%.1f", lreOf(a->outcome.sse, best), lreOf(b->outcome.sse, best),
                                        lreOf(t, best))});
        }
    std::printf("(agree: LRE of each SSE against the smallest of the three)\n");

    // Table 3: the synthetic fit.
    std::printf("\nFour exponentials, m = 100000, n = 9, 1%% noise\n");
    const benchtable::Table synthetic({-14, 6, 6, 16, 12});
    synthetic.row({"method", "fevals", "jevals", "SSE", "ms/solve"});
    for (const auto& c : synth)
        synthetic.row({c->method.label, c->outcome.fevals, c->outcome.jevals, {c->outcome.sse, "%.10g"},
                       {1e3 * c->outcome.seconds, "%.2f"}});
    for (const char* pm : {"lm", "lm-jac", "trf"}) {
        auto it = peer.find(std::string("synthetic/-/-/-/") + pm);
        // Reads the label off the characters: a first letter other than l is trf, and for the rest
        // a third character means lm-jac, since "lm" ends there.
        const std::string label = pm[0] != 'l' ? "trf" : pm[2] ? "lm x_scale=jac" : "MINPACK lm";
        if (it != peer.end())
            synthetic.row({label, it->second.nfev, it->second.njev, {it->second.sse, "%.10g"},
                           {1e3 * it->second.seconds, "%.2f"}});
    }

    // Goals.
    std::printf("\nGoals\n");
    // The goals are ratios to the peer, so without its results there is nothing to judge.
    if (peer.empty()) {
        std::printf("  peer missing: goals not evaluated\n");
    } else {
        for (const char* ref : {"lm", "lm-jac"}) {
            for (const Method& m : kMethods) {
                const std::string key = std::string(m.label) + " vs " + ref;
                // Met means no more residual evaluations in total than the peer over the shared
                // pairs, so single pairs may still need more; those are listed behind the verdict.
                std::printf("  StRD residual evaluations over pairs both reach, %s%s: %ld vs %ld -> %s", key.c_str(),
                            ref[2] ? " (x_scale=jac, for information)" : " (MINPACK, scipy defaults)", ours[key],
                            theirs[key], ours[key] <= theirs[key] ? "met" : "NOT met");
                if (!more[key].empty()) {
                    std::printf("; more on:");
                    for (const auto& s : more[key]) std::printf(" %s", s.c_str());
                }
                std::printf("\n");
            }
        }
        auto it = peer.find("synthetic/-/-/-/lm");
        for (const auto& c : synth) {
            // Only MINPACK's default run is the reference for time; without that row no ratio is
            // printed.
            if (it == peer.end()) break;
            // Both times are seconds per solve on the same data: 30 ms against 24 ms gives 1.25,
            // within the limit of 1.5.
            const double ratio = c->outcome.seconds / it->second.seconds;
            std::printf("  m = 1e5 time per solve, %s / MINPACK = %.2f -> %s\n", c->method.label, ratio,
                        ratio <= 1.5 ? "met (<= 1.5)" : "NOT met (> 1.5)");
        }
    }
    // A missed goal or a missing peer shows only in the printed text and does not change the
    // return value.
    return 0;
}
