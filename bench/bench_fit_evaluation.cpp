// One objective evaluation and one Jacobian of a model fit: 5 species in a chain
// of 4 reversible mass-action pairs, 6 experiments of 400 noisy points each, 10
// fitted parameters (8 rate constants, 2 initial concentrations).
// - funcModel and the finite-difference jacModel at 1, 2, 4 and 8 pool
//   threads, general engine and native (Fast) simulator. Goal: Jacobian
//   speed-up at least 0.7 x threads up to the machine's core count.
// - Sensitivity Jacobian against the serial finite-difference one. Goal: at
//   least 4x faster, on both engines.
// - Peer: scipy's 2-point Jacobian (what least_squares(jac='2-point') does)
//   over solve_ivp(BDF) on the same model, data and tolerance, with the
//   achieved error of both objectives against a tight-tolerance reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_table.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/evaluation/sensitivity_jacobian.h"
#include "kinetics/data/measured_trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "support/python_peer.h"
#include "xcore/worker_pool.h"
#include "support/bench_runner.h"

#ifndef PELLAN_FIT_JACOBIAN_PEER
// Keeps the file compiling when the build does not define the location of the peer's script.
#define PELLAN_FIT_JACOBIAN_PEER ""
#endif

namespace {

constexpr int kExperiments = 6;
constexpr int kPoints = 400;
constexpr double kDuration = 10.0;
constexpr double kTolerance = 1e-8;
// Indexed by the parameter's reaction number, so it needs one entry for each direction of the four
// reversible pairs, eight in all.
const std::vector<double> kRates = {1.2, 0.3, 0.8, 0.2, 0.5, 0.4, 0.9, 0.1};
// Mixes all five species, so one measured curve carries information about the whole chain.
const char* kObservable = "A + 0.6*B + 1.4*C + 0.3*D + 0.8*E";

// One complete fit problem. Once data has been added, system.repository points at this object's
// own repository member, so a Model must stay where it was built: a copied or moved one would
// still refer to the old object.
struct Model {
    kinetics::TraceRepository repository;
    kinetics::System system;
    std::vector<std::vector<double>> initial;  // per experiment, A..E

    // Builds the same experiments and true values whatever the tolerance; only the integrator's
    // accuracy differs. ourObjectiveError relies on this to compare two models point by point.
    Model(double tolerance)
    {
        if (!kinetics::parseReactionsInto("A = B = C = D = E", system).empty()) std::abort();
        for (int e = 0; e < kExperiments; ++e) {
            kinetics::Experiment x;
            x.id = system.nextExperimentId++;
            kinetics::Mixstep step;
            step.index = x.nextMixstepIndex++;
            step.duration = kDuration;
            x.mixsteps.push_back(step);
            x.observables = {kObservable};
            x.metadata.fitObservables[0] = true;
            x.metadata.integratorErrorTolerance = tolerance;
            system.experiments.push_back(std::move(x));
        }
        // The experiments must exist by now, because the loops below fill in the parameters that
        // this call hands out to the system and to each experiment.
        kinetics::distributeParameters(system, kinetics::buildParameters(system));
        for (kinetics::ParameterInfo& p : system.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant) p.value = kRates[static_cast<std::size_t>(p.reaction)];
        for (int e = 0; e < kExperiments; ++e) {
            // The starts differ between experiments so that they do not repeat each other:
            // experiment 4, for example, begins with A = 1.8, B = 0.1, C = 0, D = 0.2 and E = 0.
            std::vector<double> c = {1.0 + 0.2 * e, 0.1 * (e % 3), 0.0, 0.05 * e, 0.0};
            initial.push_back(c);
            for (kinetics::ParameterInfo& p : system.experiments[static_cast<std::size_t>(e)].parameters) {
                if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != 0) continue;
                p.value = c[static_cast<std::size_t>(p.reagent)];
                // Only A in experiments 0 and 1 is fitted. These two together with the eight rates
                // make the ten parameters; the other concentrations stay at their true values.
                p.fit = e < 2 && p.reagent == 0;
            }
        }
    }

    // Measured data: the model at its own values plus Gaussian noise.
    void addData()
    {
        // Simulates at the values set by the constructor, before any measured data is attached.
        fitting::FitSimulator sim(system, nullptr, fitting::FitDomain::wholeSystem(system));
        sim.simulateAllFromSystem();
        // The fixed seed gives the same noise in each run, so timings from different runs refer to
        // the same problem.
        std::mt19937 rng(20261216);
        std::normal_distribution<double> noise(0.0, 0.01);
        for (int e = 0; e < kExperiments; ++e) {
            kinetics::Trace trace(1);
            for (int j = 0; j < kPoints; ++j) {
                // Dividing by kPoints - 1 puts the last point, j = 399, exactly at the end of the
                // 10 time units.
                const double t = kDuration * j / (kPoints - 1);
                trace.addColumn(t, {sim.getSimulatedObservable(e, 0, t, false) + noise(rng)});
            }
            kinetics::Experiment& x = system.experiments[static_cast<std::size_t>(e)];
            x.mixsteps[0].dataRefs.resize(1);
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(trace));
        }
        system.repository = &repository;
    }

    // Same measured data as `other` (copied trace by trace).
    void shareData(const Model& other)
    {
        for (int e = 0; e < kExperiments; ++e) {
            const int id = other.system.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs[0].traceId;
            kinetics::Experiment& x = system.experiments[static_cast<std::size_t>(e)];
            x.mixsteps[0].dataRefs.resize(1);
            // The trace is copied into this model's own repository, which hands out its own id.
            // The id from the other model is good only for reading there.
            x.mixsteps[0].dataRefs[0].traceId = repository.add(*other.repository.get(id));
        }
        system.repository = &repository;
    }
};

// A fit state evaluated once at a point away from the truth.
struct Fit {
    fitting::FitConfig config;
    // The state keeps a plain pointer to these parameters. Being declared first, they are
    // destroyed after the state that uses them.
    std::unique_ptr<fitting::FitParameterVector> params;
    std::unique_ptr<fitting::FitThreadState> state;
    std::vector<double> x;
    std::vector<double> residuals;
    std::vector<double> jacobian;

    // Sets up everything one evaluation needs and runs it once, so residuals already holds the
    // values at x when a Jacobian is asked for. The model must outlive the use of the Fit and have
    // its data attached, since the point count is taken from it.
    Fit(const Model& m, bool fast)
    {
        config.useBoxConstraints = true;
        // Rates are fitted as logarithms, so x does not hold their natural values; writePeerInput
        // takes those from the parameter objects instead.
        config.fitLnRates = true;
        config.solver = fast ? 2 : 1;
        config.jacobianThreads = 0;
        // The native simulator takes its accuracy as a list with one entry per experiment.
        config.fastAccuracy.assign(kExperiments, 1e-7);
        const fitting::FitDomain domain = fitting::FitDomain::of(m.system, config);
        const int count = fitting::computeDataPointCountFromSystem(m.system, domain, config);
        params = std::make_unique<fitting::FitParameterVector>(m.system, domain, config);
        params->initializePVectors(m.system);
        state = std::make_unique<fitting::FitThreadState>(m.system, config, count, domain);
        state->params = params.get();
        x = params->fittingArray;
        // Shifts the entries by -0.05, 0 and +0.05 in turn. For a rate held as a logarithm that is
        // a change of about 5 %, enough to leave the true point without changing the character of
        // the problem.
        for (std::size_t j = 0; j < x.size(); ++j) x[j] += 0.05 * ((j % 3) - 1.0);
        residuals.assign(static_cast<std::size_t>(count), 0.0);
        jacobian.assign(static_cast<std::size_t>(count) * x.size(), 0.0);
        // A result other than 0 means that the evaluation failed; timing anything from such a
        // state would be meaningless, so the program stops.
        if (fitting::funcModel(*state, x.data(), residuals.data()) != 0) std::abort();
        params->syncPVectors(m.system);
    }
};

// Both statics are initialised on the first call only, so the data is added exactly once. Filling
// m in place, not returning a filled copy, keeps its repository pointer valid.
Model& model()
{
    static Model m(kTolerance);
    static const bool filled = [] {
        m.addData();
        return true;
    }();
    (void)filled;
    return m;
}

// The first call builds both engines' fits, whichever one is asked for. The benchmarks call this
// ahead of their loops, so set-up is not timed. The same objects are reused by the benchmarks and
// by the summary, so nothing may leave them at a different point.
Fit& fit(bool fast)
{
    static Fit general(model(), false);
    static Fit native(model(), true);
    return fast ? native : general;
}

// The thread count is the array index, so 8 is the largest count allowed. A pool is created on
// first use and then kept, which spares later iterations the cost of starting threads.
xcore::WorkerPool& pool(unsigned threads)
{
    static std::unique_ptr<xcore::WorkerPool> pools[9];
    if (!pools[threads]) pools[threads] = std::make_unique<xcore::WorkerPool>(threads);
    return *pools[threads];
}

void BM_funcModel(benchmark::State& s)
{
    Fit& f = fit(s.range(0) != 0);
    // Evaluates at the unchanged x and writes into the shared residuals, so ourObjectiveError
    // still finds the values for the benchmark point there.
    for (auto _ : s) benchmark::DoNotOptimize(fitting::funcModel(*f.state, f.x.data(), f.residuals.data()));
    f.params->syncPVectors(model().system);
}

void BM_jacobianFD(benchmark::State& s)
{
    Fit& f = fit(s.range(0) != 0);
    const unsigned threads = static_cast<unsigned>(s.range(1));
    for (auto _ : s) {
        // One thread takes the sequential routine and not a pool of one, so the speed-ups are
        // measured against a baseline without any pool overhead.
        const int rc = threads == 1 ? fitting::jacModelSequential(*f.state, f.x.data(), f.jacobian.data())
                                    : fitting::jacModelParallel(*f.state, f.x.data(), f.jacobian.data(), pool(threads));
        benchmark::DoNotOptimize(rc);
    }
}

void BM_jacobianSensitivity(benchmark::State& s)
{
    Fit& f = fit(s.range(0) != 0);
    // Without a pool the sensitivities are computed serially, which makes the comparison with the
    // serial finite differences a fair one.
    f.state->pool = nullptr;
    for (auto _ : s) benchmark::DoNotOptimize(fitting::jacModelSensitivity(*f.state, f.x.data(), f.jacobian.data()));
}

void BM_jacobianSensitivityPool(benchmark::State& s)
{
    Fit& f = fit(s.range(0) != 0);
    f.state->pool = &pool(static_cast<unsigned>(s.range(1)));
    for (auto _ : s) benchmark::DoNotOptimize(fitting::jacModelSensitivity(*f.state, f.x.data(), f.jacobian.data()));
    // The state is shared with the other benchmarks, so the pool is taken away again; otherwise a
    // later one could run in parallel unnoticed.
    f.state->pool = nullptr;
}

BENCHMARK(BM_funcModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.3);
// Makes eight runs, two engines times four thread counts. Wall-clock time is needed because the
// main thread's CPU time would leave out the work done by pool threads. It also adds "/real_time"
// to the names, after "/min_time:0.500", and the lookups below depend on both.
BENCHMARK(BM_jacobianFD)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_jacobianSensitivity)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseRealTime();
// These figures appear only in the benchmark library's own output; the summary tables do not look
// them up.
BENCHMARK(BM_jacobianSensitivityPool)->Args({0, 8})->Args({1, 8})->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseRealTime();

// Largest |r - r_ref| of our objective at the benchmark point, with the
// reference integrated at 1e-12.
double ourObjectiveError()
{
    Model tight(1e-12);
    // Must come before the reference fit is built, since that counts the data points and evaluates
    // against them at once. With equal data and an equal point x, residual r means the same thing
    // in both fits.
    tight.shareData(model());
    Fit reference(tight, false);
    const Fit& f = fit(false);
    double worst = 0.0;
    for (std::size_t r = 0; r < f.residuals.size(); ++r)
        worst = std::max(worst, std::fabs(f.residuals[r] - reference.residuals[r]));
    return worst;
}

// The peer's input: rates, initial concentrations, fitted point, data.
void writePeerInput(const std::string& path)
{
    std::ofstream out(path);
    // 17 significant digits let each double be read back exactly, so the peer works on the same
    // numbers.
    out.precision(17);
    const Fit& f = fit(false);
    out << "tolerance " << kTolerance << "\n";
    // Natural values at the benchmark point: rates (reaction order), then A0 of experiments 0 and 1.
    std::vector<double> rates(8, 0.0);
    // Visits the fitted parameters only: a rate that was not fitted would stay 0 in the file. That
    // does not arise here because all eight are fitted.
    for (const fitting::FitParameter& p : f.params->parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction >= 0 && p.reaction < 8)
            rates[static_cast<std::size_t>(p.reaction)] = p.value;
    out << "rates";
    for (double v : rates) out << ' ' << v;
    out << "\n";
    for (int e = 0; e < kExperiments; ++e) {
        // Starts from a copy of the true concentrations and replaces just the fitted ones, so A
        // differs from the truth in experiments 0 and 1 and the model itself is left alone.
        std::vector<double> c = model().initial[static_cast<std::size_t>(e)];
        for (const fitting::FitParameter& p : f.params->parameters)
            if (p.experiment == e && p.kind == kinetics::ParameterKind::InitialConcentration && p.mixstep == 0 &&
                p.reagent >= 0)
                c[static_cast<std::size_t>(p.reagent)] = p.value;
        out << "experiment";
        for (double v : c) out << ' ' << v;
        out << "\n";
        const auto trace = kinetics::getMeasuredTrace(model().system, e, 0);
        out << "data";
        // Time and value alternate on a single line, 400 pairs for each experiment.
        for (std::size_t j = 0; j < trace->columnCount(); ++j) out << ' ' << trace->getTime(j) << ' ' << trace->getData(j, 0);
        out << "\n";
    }
}

// The NAN defaults mark figures that were not obtained, so a missing time cannot pass for a real
// one.
struct PeerFigures {
    bool ran = false;
    std::string reason;
    double jacobianMs = NAN;
    double objectiveError = NAN;
};

PeerFigures runPeer()
{
    PeerFigures figures;
    benchpeer::PeerFolder folder("fit-jacobian");
    // An empty reason means that the peer can run; otherwise the text goes back to the caller and
    // is printed in place of the figures.
    figures.reason = benchpeer::unavailable(folder);
    if (!figures.reason.empty()) return figures;
    const std::string input = folder.file("input.txt");
    writePeerInput(input);
    const benchpeer::PeerOutput output = benchpeer::runPeer(folder, {PELLAN_FIT_JACOBIAN_PEER, input});
    figures.jacobianMs = output.number("jacobian_ms ");
    figures.objectiveError = output.number("objective_error ");
    // The peer counts as having run only if it delivered a usable Jacobian time. Failing that, its
    // own "missing" line is preferred as the reason, with a general text as the fallback.
    figures.ran = std::isfinite(figures.jacobianMs);
    if (!figures.ran) figures.reason = output.line("missing ", output.missing());
    return figures;
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    const RecordingReporter& reporter = runner.run();

    // hardware_concurrency may return 0 when the count is unknown; taking at least 1 keeps the
    // speed-up goal above zero.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int n = static_cast<int>(fit(false).x.size());
    std::printf("\nFit evaluation: %d experiments x %d points, %d fitted parameters, %u cores\n", kExperiments,
                kPoints, n, cores);
    const benchtable::Table speedUps({-8, 8, 12, 9, 9, -7});
    speedUps.row({"engine", "threads", "jac ms", "speed-up", "goal", ""});
    for (int engine = 0; engine < 2; ++engine) {
        const std::string name = engine ? "Fast" : "general";
        const double serial = reporter.micros("BM_jacobianFD/" + std::to_string(engine) + "/1/min_time:0.500/real_time");
        for (unsigned threads : {1u, 2u, 4u, 8u}) {
            const double t = reporter.micros("BM_jacobianFD/" + std::to_string(engine) + "/" + std::to_string(threads) +
                                             "/min_time:0.500/real_time");
            const double speedup = serial / t;
            // Threads beyond the core count are not expected to help: 8 threads on a 4-core
            // machine need 0.7 x 4 = 2.8, and on 8 cores 5.6.
            const double goal = 0.7 * std::min(threads, cores);
            speedUps.row({name, threads, {t / 1000.0, "%.2f"}, {speedup, "%.2f"}, {goal, "%.2f"},
                          speedup >= goal ? "met" : "NOT met"});
        }
    }
    std::printf("\n");
    const benchtable::Table ratios({-8, 12, 12, 9, 9, -7});
    ratios.row({"engine", "serial FD ms", "sens ms", "ratio", "goal"});
    constexpr double kSensitivityGoal = 4.0;
    for (int engine = 0; engine < 2; ++engine) {
        const double fd = reporter.micros("BM_jacobianFD/" + std::to_string(engine) + "/1/min_time:0.500/real_time");
        const double sens = reporter.micros("BM_jacobianSensitivity/" + std::to_string(engine) + "/min_time:0.300/real_time");
        // The ratio is serial time over serial time, so 4.0 means that the sensitivities take a
        // quarter of the time of the finite differences.
        ratios.row({engine ? "Fast" : "general", {fd / 1000.0, "%.2f"}, {sens / 1000.0, "%.2f"}, {fd / sens, "%.2f"},
                    {kSensitivityGoal, "%.2f"}, fd / sens >= kSensitivityGoal ? "met" : "NOT met"});
    }

    // Runs after all benchmarks, so the slow integration at the tight tolerance does not disturb
    // their timings.
    const double ourError = ourObjectiveError();
    const PeerFigures peer = runPeer();
    std::printf("\nOne Jacobian, same model, data and tolerance (%.0e)\n", kTolerance);
    const benchtable::Table table({-34, 12, 16});
    table.row({"", "ms", "objective error"});
    table.row({"ours, FD serial (general)",
               {reporter.micros("BM_jacobianFD/0/1/min_time:0.500/real_time") / 1000.0, "%.2f"}, {ourError, "%.2e"}});
    table.row({"ours, FD 8 threads (general)",
               {reporter.micros("BM_jacobianFD/0/8/min_time:0.500/real_time") / 1000.0, "%.2f"}, ""});
    table.row({"ours, sensitivities (general)",
               {reporter.micros("BM_jacobianSensitivity/0/min_time:0.300/real_time") / 1000.0, "%.2f"}, ""});
    if (peer.ran)
        table.row({"scipy 2-point over solve_ivp BDF", {peer.jacobianMs, "%.2f"}, {peer.objectiveError, "%.2e"}});
    else
        table.row({"scipy 2-point over solve_ivp BDF"}, " " + peer.reason);
    // A missed goal or an absent peer is only printed; the exit status stays 0.
    return 0;
}
