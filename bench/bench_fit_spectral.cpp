// One objective evaluation and one finite-difference Jacobian of a two-species
// spectral fit against the whole time-by-wavelength matrix (300 times x 200
// wavelengths, A = B with both rate constants and both initial concentrations
// fitted: 4 columns), serial and on 4 pool threads. Each evaluation simulates
// and then solves the component spectra wavelength by wavelength (non-negative
// and unconstrained modes).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "xcore/worker_pool.h"
#include "support/bench_runner.h"

namespace {

// The observed matrix has 300 rows and 200 columns, 60 000 values. Times run from 0 to kDuration
// inclusive, and wavelengths from 350 in steps of 1.5 up to 350 + 1.5 * 199 = 648.5.
constexpr int kTimes = 300;
constexpr int kWavelengths = 200;
constexpr double kDuration = 10.0;

// A Gaussian absorption band. width is the distance from the centre at which the value drops to
// height / e, not a standard deviation: band(450, 420, 30, 1) gives exp(-1), about 0.368.
double band(double l, double centre, double width, double height)
{
    return height * std::exp(-((l - centre) / width) * ((l - centre) / width));
}

// The system keeps a plain pointer to the repository beside it, so a copied or moved Model would
// still point into the old object. model() holds the one instance in place for the whole run.
struct Model {
    kinetics::TraceRepository repository;
    kinetics::System system;

    Model()
    {
        if (!kinetics::parseReactionsInto("A = B", system).empty()) std::abort();
        kinetics::Experiment x;
        x.id = system.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = x.nextMixstepIndex++;
        // Half a time unit longer than the last observation at 10.0, so every observed row lies
        // inside the simulated step.
        step.duration = kDuration + 0.5;
        x.mixsteps.push_back(step);
        x.observables = {"A", "B"};
        x.metadata.fitObservables[0] = true;
        x.metadata.integratorErrorTolerance = 1e-8;
        system.experiments.push_back(std::move(x));
        // Has to follow the push_back above: the two loops below write values into the parameter
        // lists of the system and of experiments[0].
        kinetics::distributeParameters(system, kinetics::buildParameters(system));
        // Reaction 0 gets 0.9 and the other 0.15, the same numbers as kf and kr below, so the
        // model can reproduce the observed matrix down to its noise. Keep the two places in step.
        for (kinetics::ParameterInfo& p : system.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant) p.value = p.reaction == 0 ? 0.9 : 0.15;
        for (kinetics::ParameterInfo& p : system.experiments[0].parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) {
                p.value = p.reagent == 0 ? 1.0 : 0.1;
                p.fit = true;
            }

        // Observed spectra from the closed form of A = B plus noise.
        const double kf = 0.9, kr = 0.15, a0 = 1.0, b0 = 0.1, total = a0 + b0;
        // The equilibrium share of A: 1.1 * 0.15 / 1.05, about 0.157. A decays from 1.0 towards it
        // with rate kf + kr = 1.05, and B is whatever remains of the total.
        const double aEq = total * kr / (kf + kr);
        // A fixed seed gives the same noise on each run with the same standard library, so timings
        // compare on equal data.
        std::mt19937 rng(16122026);
        std::normal_distribution<double> noise(0.0, 1e-3);
        kinetics::Trace observed(kTimes);
        for (int j = 0; j < kWavelengths; ++j) {
            const double l = 350.0 + 1.5 * j;
            std::vector<double> column(kTimes);
            for (int t = 0; t < kTimes; ++t) {
                // Dividing by kTimes - 1 puts the last row, t = 299, at 10.0. The row coordinates
                // pushed below use the same expression and must keep matching it.
                const double time = kDuration * t / (kTimes - 1);
                const double a = aEq + (a0 - aEq) * std::exp(-(kf + kr) * time);
                column[static_cast<std::size_t>(t)] =
                    a * band(l, 420.0, 30.0, 1.0) + (total - a) * band(l, 500.0, 25.0, 0.7) + noise(rng);
            }
            observed.addColumn(l, column);
        }
        for (int t = 0; t < kTimes; ++t) observed.rowCoordinates().push_back(kDuration * t / (kTimes - 1));
        // The matrix is moved into the repository, and the experiment keeps only what add returns
        // to refer to it. The system therefore also needs the repository pointer set on the next
        // line.
        system.experiments[0].metadata.spectralData = repository.add(std::move(observed));
        system.repository = &repository;
    }
};

// One fit in one absorbance mode, with the buffers its benchmarks reuse. state holds a raw pointer
// to params, so params is declared first and is destroyed after it.
struct Fit {
    std::unique_ptr<fitting::FitParameterVector> params;
    std::unique_ptr<fitting::FitThreadState> state;
    std::vector<double> x;
    std::vector<double> residuals;
    std::vector<double> jacobian;

    Fit(const Model& m, bool allowNegative)
    {
        fitting::FitConfig config;
        config.spectraTotal3D = true;
        config.spectraAllowNegativeAbsorbance = allowNegative;
        config.jacobianThreads = 0;
        const fitting::FitDomain domain = fitting::FitDomain::of(m.system, config);
        // The count comes from the same domain and config that params and state are built with,
        // because it sizes the residuals and, times the number of fitted entries, the Jacobian.
        const int count = fitting::computeDataPointCountFromSystem(m.system, domain, config);
        params = std::make_unique<fitting::FitParameterVector>(m.system, domain, config);
        params->initializePVectors(m.system);
        state = std::make_unique<fitting::FitThreadState>(m.system, config, count, domain);
        state->params = params.get();
        x = params->fittingArray;
        // Moves the start off the stored values by factors 0.95, 1.00, 1.05 and again 0.95 for
        // four entries. Subtracting the double 1.0 keeps the unsigned remainder from wrapping
        // below zero.
        for (std::size_t j = 0; j < x.size(); ++j) x[j] *= 1.0 + 0.05 * ((j % 3) - 1.0);
        residuals.assign(static_cast<std::size_t>(count), 0.0);
        jacobian.assign(static_cast<std::size_t>(count) * x.size(), 0.0);
        // One untimed evaluation at the shifted point fills the residuals and stops the program if
        // the model fails, so no benchmark starts from a fit that cannot be evaluated.
        if (fitting::funcModel(*state, x.data(), residuals.data()) != 0) std::abort();
        params->syncPVectors(m.system);
    }
};

Model& model()
{
    static Model m;
    return m;
}

// The first call builds both fits, whichever mode it asks for. Benchmarks fetch their fit before
// the timed loop, so this setup is not measured. All benchmarks of a mode share one Fit and its
// buffers.
Fit& fit(bool allowNegative)
{
    static Fit nonNegative(model(), false);
    static Fit unconstrained(model(), true);
    return allowNegative ? unconstrained : nonNegative;
}

xcore::WorkerPool& pool()
{
    static xcore::WorkerPool p(4);
    return p;
}

// x stays the same throughout, so each iteration evaluates the same point and overwrites the same
// residuals.
void BM_funcModel(benchmark::State& s, bool allowNegative)
{
    Fit& f = fit(allowNegative);
    for (auto _ : s) benchmark::DoNotOptimize(fitting::funcModel(*f.state, f.x.data(), f.residuals.data()));
    f.params->syncPVectors(model().system);
}

// threads only selects the route: 1 runs sequentially, and any other number uses the pool, which
// has 4 threads whatever was passed. A new thread count needs a pool of its own size.
void BM_jacobianFD(benchmark::State& s, bool allowNegative, int threads)
{
    Fit& f = fit(allowNegative);
    const bool parallel = threads != 1;
    // The pool's worker states (each with its own compiled simulator) are built
    // once per fit, outside the timing.
    if (parallel) fitting::jacModelParallel(*f.state, f.x.data(), f.jacobian.data(), pool());
    for (auto _ : s) {
        const int rc = parallel ? fitting::jacModelParallel(*f.state, f.x.data(), f.jacobian.data(), pool())
                                : fitting::jacModelSequential(*f.state, f.x.data(), f.jacobian.data());
        benchmark::DoNotOptimize(rc);
    }
}

// Part of the benchmark names, used both to register them and to look up their results.
std::string mode(int allowNegative) { return allowNegative != 0 ? "unconstrained" : "non-negative"; }

void printSummary(const RecordingReporter& rep)
{
    std::printf("\nTwo-species spectral fit, %d x %d matrix, %zu fitted parameters; mean wall time per call (ms)\n",
                kTimes, kWavelengths, fit(false).x.size());
    const benchtable::Table table({-14, 12, 14, 18, 10});
    table.row({"mode", "funcModel", "jacModel 1 thr", "jacModel 4 threads", "speed-up"});
    for (int neg = 0; neg < 2; ++neg) {
        const std::string m = mode(neg);
        // micros returns microseconds, hence the division for milliseconds. The keys must equal
        // the registered names; the Jacobian ones also end in "/real_time", which the library
        // appends for UseRealTime.
        const double func = rep.micros("funcModel/" + m) / 1e3;
        const double serial = rep.micros("jacModelFD/" + m + "/1/real_time") / 1e3;
        const double four = rep.micros("jacModelFD/" + m + "/4/real_time") / 1e3;
        table.row({m, {func, "%.2f"}, {serial, "%.2f"}, {four, "%.2f"}, {serial / four, "%.2f"}});
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // Registers six benchmarks, one evaluation and two Jacobians for each mode. This has to happen
    // before run, which executes what is registered.
    for (int neg = 0; neg < 2; ++neg) {
        benchmark::RegisterBenchmark(("funcModel/" + mode(neg)).c_str(), BM_funcModel, neg != 0)
            ->Unit(benchmark::kMillisecond);
        for (int threads : {1, 4})
            benchmark::RegisterBenchmark(("jacModelFD/" + mode(neg) + "/" + std::to_string(threads)).c_str(),
                                         BM_jacobianFD, neg != 0, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
