// Component spectra of one experiment the size of a whole-matrix spectral fit
// (300 times x 500 wavelengths, 5 components), unconstrained and non-negative,
// and the simultaneous solve of three such experiments sharing one set of
// spectra. Goal: non-negative mode under 10 ms per experiment on one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "spectra/components/component_spectra.h"
#include "spectra/components/simultaneous_spectra.h"
#include "support/bench_runner.h"

namespace {

// The same three sizes shape the generated data and the summary heading, so changing one here
// keeps both in step.
constexpr int kTimes = 300;
constexpr int kWavelengths = 500;
constexpr int kComponents = 5;

// Positive, overlapping bands and concentration courses; observed = C S + noise.
spectra::ComponentSpectraSolverInput experiment(int seed)
{
    spectra::ComponentSpectraSolverInput in;
    // The seed drives both the noise and the rates below, so a given seed gives the same
    // experiment on each run.
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::normal_distribution<double> noise(0.0, 1e-3);
    for (int c = 0; c < kComponents; ++c) in.observableNames.push_back("S" + std::to_string(c));
    std::vector<std::vector<double>> spectra(kComponents, std::vector<double>(kWavelengths));
    for (int c = 0; c < kComponents; ++c)
        for (int j = 0; j < kWavelengths; ++j) {
            const double l = 300.0 + j;
            // Centres run from 350 (c = 0) to 710 (c = 4), inside the grid of 300 to 799.
            // Neighbours lie 90 apart with a width of 45, so halfway between them each band has
            // fallen to exp(-1), about 0.37 of its height. The bands do not depend on the seed,
            // which is what lets the simultaneous solve share one set of spectra.
            const double centre = 350.0 + 90.0 * c;
            spectra[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] =
                (1.0 - 0.1 * c) * std::exp(-((l - centre) / 45.0) * ((l - centre) / 45.0));
        }
    for (int j = 0; j < kWavelengths; ++j) in.wavelengths.push_back(300.0 + j);
    in.concentrations.assign(kTimes, std::vector<double>(kComponents));
    for (int t = 0; t < kTimes; ++t) {
        const double time = 0.05 * t;
        in.times.push_back(time);
        for (int c = 0; c < kComponents; ++c) {
            // The seed scales the rates, so the experiments differ in their courses: c = 0 has
            // 0.33 for seed 1 and 0.39 for seed 3. Even components decay from 1 and odd ones rise
            // from 0.
            const double rate = (0.3 + 0.4 * c) * (1.0 + 0.1 * seed);
            in.concentrations[static_cast<std::size_t>(t)][static_cast<std::size_t>(c)] =
                c % 2 == 0 ? std::exp(-rate * time) : 1.0 - std::exp(-rate * time);
        }
    }
    in.observedSpectra = spectra::reconstructSpectra(in.concentrations, spectra);
    for (auto& row : in.observedSpectra)
        for (double& v : row) v += noise(rng);
    // Copied after the noise is added, so the target equals the noisy observation; copying before
    // the loop would leave it noise-free.
    in.targetSpectra = in.observedSpectra;
    return in;
}

spectra::ComponentSpectraSolverConfig config(bool allowNegative)
{
    spectra::ComponentSpectraSolverConfig c;
    c.allowNegativeAbsorbance = allowNegative;
    return c;
}

const std::vector<spectra::ComponentSpectraSolverInput>& inputs()
{
    // Built on the first call and kept for the rest of the run, so the benchmarks and the summary
    // solve identical data.
    static const std::vector<spectra::ComponentSpectraSolverInput> all = {experiment(1), experiment(2), experiment(3)};
    return all;
}

// This text is part of the benchmark names, and printSummary looks the results up by the same
// names.
std::string mode(bool allowNegative) { return allowNegative ? "unconstrained" : "non-negative"; }

void single(benchmark::State& s, bool allowNegative)
{
    // Input and configuration are fetched before the loop, which leaves only the solve in the
    // measured time.
    const auto& in = inputs().front();
    const auto c = config(allowNegative);
    for (auto _ : s) {
        spectra::ComponentSpectraResult r = spectra::solveComponentSpectra(in, c);
        if (!r.error.empty()) s.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.residuals.data());
    }
}

void simultaneous(benchmark::State& s, bool allowNegative)
{
    const auto c = config(allowNegative);
    for (auto _ : s) {
        // One iteration solves all three experiments in one call; printSummary divides by three to
        // get the cost per experiment.
        spectra::ComponentSpectraResult r = spectra::solveComponentSpectraSimultaneous(inputs(), c);
        if (!r.error.empty()) s.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.residuals.data());
    }
}

// Counts processor time summed over all threads of the process, so only the difference of two
// readings is of use, and work spread over threads is not hidden.
double processMillis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Best processor time of five single-experiment solves (one thread).
double bestSingleMillis(bool allowNegative)
{
    // Starting at infinity lets the first run replace it. Taking the minimum also drops a first
    // run that had to build the inputs inside its timed span.
    double best = INFINITY;
    for (int i = 0; i < 5; ++i) {
        const double start = processMillis();
        spectra::ComponentSpectraResult r = spectra::solveComponentSpectra(inputs().front(), config(allowNegative));
        benchmark::DoNotOptimize(r.residuals.data());
        best = std::min(best, processMillis() - start);
    }
    return best;
}

void printSummary(const RecordingReporter& rep)
{
    std::printf("\nComponent spectra, %d times x %d wavelengths, %d components; wall ms (mean of the runs above),\n"
                "cpu ms the best processor time of 5 single-experiment solves\n",
                kTimes, kWavelengths, kComponents);
    const benchtable::Table table({-14, 12, 12, 18, 18});
    table.row({"mode", "one exp", "one exp cpu", "three together", "per experiment"});
    bool met = true;
    for (bool neg : {true, false}) {
        const double one = rep.micros("componentSpectra/" + mode(neg)) / 1e3;
        const double three = rep.micros("componentSpectraSimultaneous3/" + mode(neg)) / 1e3;
        const double cpu = bestSingleMillis(neg);
        // Only the non-negative row decides the goal, and the test is strict: 9.99 ms meets it,
        // 10.0 ms does not.
        if (!neg) met = cpu < 10.0;
        table.row({mode(neg), {one, "%.2f"}, {cpu, "%.2f"}, {three, "%.2f"}, {three / 3.0, "%.2f"}});
    }
    std::printf("Goal: non-negative mode under 10 ms per experiment on one thread (one-experiment cpu time): %s\n",
                met ? "met" : "NOT met");
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    for (bool neg : {true, false}) {
        // These names must stay equal to the ones printSummary passes to micros.
        benchmark::RegisterBenchmark(("componentSpectra/" + mode(neg)).c_str(), single, neg)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("componentSpectraSimultaneous3/" + mode(neg)).c_str(), simultaneous, neg)
            ->Unit(benchmark::kMillisecond);
    }
    // The run has to come first, because the summary reads the times the reporter recorded.
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
