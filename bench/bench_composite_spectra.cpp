// Composite spectra of an experiment with 7 observables over 1000 times (a 351 x
// 1000 matrix, stored and decomposed) against a bare LAPACK dgesdd of the same
// matrix. Goal: the whole generation at most 2x the bare decomposition.

#include <cstddef>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_building.h"
#include "plug_pellan/_mox/session/edits/composite_generator.h"
#include "plug_pellan/_mox/operations/simulate.h"
#include "support/bench_runner.h"

extern "C" {
// The Fortran LAPACK routine, hence every regular argument is a pointer. The last parameter is the
// hidden length of the jobz string, which Fortran compilers pass by value after the others; it is
// 1 for a single character.
void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s, double* u,
             const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* iwork, int* info,
             std::size_t jobzLength);
}

namespace {

constexpr int kTimes = 1000;

// A = B = C = D, one 5-second step, seven observables.
struct Setup {
    kinetics::System model;
    kinetics::SimulationState state;

    // Builds the model in dependency order: reactions, then the experiment, then the parameters of
    // both, then their values, and last the simulation that reads them all.
    Setup()
    {
        kinetics::parseReactionsInto("A = B = C = D", model);
        kinetics::Experiment e;
        e.id = model.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = e.nextMixstepIndex++;
        step.duration = 5.0;
        e.mixsteps.push_back(step);
        e.observables = {"A", "B", "C", "D", "A+B", "B+C", "C+D"};
        model.experiments.push_back(std::move(e));
        // The two loops below only set values on parameters that exist, so this has to run after
        // the experiment is added and before them.
        kinetics::distributeParameters(model, kinetics::buildParameters(model));
        // Gives each reaction its own rate constant: index 0 gets 1.0, index 1 gets 2.0, and so
        // on.
        for (kinetics::ParameterInfo& p : model.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant) p.value = 1.0 + p.reaction;
        // Only the reagent with index 0 starts at concentration 1; the others start at zero and
        // are formed by the reactions.
        for (kinetics::ParameterInfo& p : model.experiments[0].parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) p.value = p.reagent == 0 ? 1.0 : 0.0;
        state.experiments = xcore::operations::simulate(model, {}, {}).states;
    }
};

// Built on first use and then shared, so the parsing and the simulation happen once for the whole
// program.
Setup& setup()
{
    static Setup s;
    return s;
}

// Each call seeds a new generator with the same number, so repeated generations draw the same
// random sequence and do equal work. The time range 0 to 5 covers the whole mixing step.
mox::CompositeSpectraResult generate(kinetics::TraceRepository& repository)
{
    xcore::Rng rng(3);
    return mox::generateAndStoreCompositeSpectra(setup().model, repository, setup().state, 0, 0.0, 5.0, kTimes, 1e-3,
                                                 false, false, "", 0.01, rng, {});
}

// The data matrix of one generation, as it is handed to the decomposition.
const std::vector<double>& dataMatrix()
{
    // The values are copied out of the repository, which lives only inside the lambda. The
    // generation behind them runs once, on the first call.
    static const std::vector<double> values = [] {
        kinetics::TraceRepository repository;
        return repository.getSpectralMatrix(generate(repository).dataMatrixId)->values;
    }();
    return values;
}

void BM_GenerateCompositeSpectra(benchmark::State& st)
{
    // Forces the shared setup to be built before the timed loop starts.
    setup();
    int components = 0;
    for (auto _ : st) {
        // A new repository per pass keeps stored matrices from piling up over the iterations;
        // creating and destroying it is part of the measured time.
        kinetics::TraceRepository repository;
        const mox::CompositeSpectraResult r = generate(repository);
        components = int(repository.getCollection(r.amplitudesCollectionId)->traceIds.size());
        benchmark::DoNotOptimize(r);
    }
    st.counters["components"] = components;
}

// dgesdd with jobz 'S' on a copy of the same 351 x 1000 matrix (wavelengths by
// times, column-major), workspace query included.
void BM_BareDgesdd(benchmark::State& st)
{
    // Fetched before the loop, so the generation that produces the matrix is not timed.
    const std::vector<double>& values = dataMatrix();
    // K is the smaller dimension, min(351, 1000). With jobz 'S' only K singular vectors are
    // returned, so u is 351 x 351 and vt is 351 x 1000.
    const int M = 351, N = kTimes, K = M;
    for (auto _ : st) {
        // dgesdd overwrites its input, so every pass needs a fresh copy; the copy and the buffers
        // below count towards the measured time.
        std::vector<double> a(values);
        std::vector<double> s(static_cast<std::size_t>(K)), u(static_cast<std::size_t>(M) * K), vt(static_cast<std::size_t>(K) * N);
        // LAPACK requires 8 * min(M, N) integers here.
        std::vector<int> iwork(8 * std::size_t(K));
        const char job = 'S';
        int info = 0, lwork = -1;
        double optimum = 0;
        // With lwork = -1 the routine decomposes nothing and only writes the best workspace size
        // into the work argument, here `optimum`.
        dgesdd_(&job, &M, &N, a.data(), &M, s.data(), u.data(), &M, vt.data(), &K, &optimum, &lwork, iwork.data(),
                &info, 1);
        // The size comes back as a double; the extra element covers a fraction cut off by the
        // conversion.
        lwork = int(optimum) + 1;
        std::vector<double> work(static_cast<std::size_t>(lwork));
        dgesdd_(&job, &M, &N, a.data(), &M, s.data(), u.data(), &M, vt.data(), &K, work.data(), &lwork,
                iwork.data(), &info, 1);
        if (info != 0) st.SkipWithError("dgesdd failed");
        benchmark::DoNotOptimize(s.data());
    }
}

// The minimum time becomes part of the reported name, "/min_time:1.000", which benchProgram uses
// for its lookup. Changing it here means changing it there.
BENCHMARK(BM_GenerateCompositeSpectra)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareDgesdd)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    const double generation = reporter.micros("BM_GenerateCompositeSpectra/min_time:1.000") / 1e3;
    const double bare = reporter.micros("BM_BareDgesdd/min_time:1.000") / 1e3;
    std::printf("\nComposite spectra, 7 observables x 1000 times (351 x 1000), against bare dgesdd\n");
    const benchtable::Table table({-34, 12});
    table.row({"case", "ms"});
    table.row({"GenerateCompositeSpectra (all)", {generation, "%.2f"}});
    table.row({"bare LAPACK dgesdd", {bare, "%.2f"}});
    // Both times are in milliseconds, so the ratio has no unit: 30 ms against 20 ms gives 1.50 and
    // meets the goal.
    const double ratio = generation / bare;
    std::printf("ratio %.2f (goal <= 2.00): %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");
    return 0;
}
