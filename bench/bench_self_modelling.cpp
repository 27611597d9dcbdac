// Self-modelling of spectra (k = 3 components, W = 400 wavelengths, T = 200
// times) against scipy.optimize.minimize(method='BFGS') on the same penalty,
// run by /usr/bin/python3 as a peer on the same basis and data: processor time
// and final penalty of both. The peer's final transform is also scored with
// our penalty, which checks that both minimise the same function.


#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "support/python_peer.h"
#include "spectra/decomposition/svd_decomposition.h"
#include "spectra/self_modelling/self_model.h"
#include "support/bench_runner.h"

#ifndef PELLAN_SELF_MODEL_PEER
// Makes one synthetic set of spectra changing over time, solves it with solveSelfModel, has a
// Python script solve the same problem and prints both results in one table. input() holds the
// data for both sides, and runPeer hands it over as binary files. The benchmark runs first because
// printSummary takes the wall time from its reporter; the summary then solves again itself to get
// processor time. A peer that can't run costs only its own row and the comparisons after it.
#define PELLAN_SELF_MODEL_PEER ""
#endif

namespace {

constexpr int kK = 3;
constexpr int kW = 400;
constexpr int kT = 200;

// A -> B -> C with positive bands, plus noise; the basis is the leading right
// singular vectors of the data.
spectra::SelfModelInput makeInput()
{
    spectra::SelfModelInput in;
    in.componentCount = kK;
    in.spectralPointCount = kW;
    in.timeCount = kT;
    // The fixed seed repeats the same noise on each run with the same standard library, so
    // penalties can be compared between runs.
    std::mt19937 rng(3400200);
    std::normal_distribution<double> noise(0.0, 1e-3);
    for (int j = 0; j < kW; ++j) in.spectralAxis.push_back(350.0 + j);
    const double k1 = 1.0, k2 = 0.3;
    in.data.resize(static_cast<std::size_t>(kT) * kW);
    // The same values are stored in two orders: in.data keeps each spectrum together, while the
    // decomposition gets each wavelength's times together. For t = 2 and j = 3 the value goes to
    // in.data[803] and columnMajor[602].
    std::vector<double> columnMajor(in.data.size());
    for (int t = 0; t < kT; ++t) {
        const double time = 0.05 * t;
        in.timeAxis.push_back(time);
        const double a = std::exp(-k1 * time);
        // This is the closed form for the middle species of two first-order steps, and it needs k1
        // and k2 to differ because it divides by k2 - k1. At time 1, a is 0.368, b is 0.533 and c
        // takes the remaining 0.099.
        const double b = k1 / (k2 - k1) * (std::exp(-k1 * time) - std::exp(-k2 * time));
        const double c = 1.0 - a - b;
        for (int j = 0; j < kW; ++j) {
            const double l = in.spectralAxis[static_cast<std::size_t>(j)];
            const double v = a * std::exp(-std::pow((l - 420.0) / 30.0, 2)) +
                             b * 0.8 * std::exp(-std::pow((l - 520.0) / 35.0, 2)) +
                             c * 0.6 * std::exp(-std::pow((l - 640.0) / 40.0, 2)) + noise(rng);
            in.data[static_cast<std::size_t>(t) * kW + static_cast<std::size_t>(j)] = v;
            columnMajor[static_cast<std::size_t>(t) + static_cast<std::size_t>(j) * kT] = v;
        }
    }
    in.dataMinimum = *std::min_element(in.data.begin(), in.data.end());
    const spectra::SvdDecompResult svd = spectra::decomposeSvd(columnMajor, kT, kW, {kK, 0.0});
    // With fewer than kK components the copy below would read past the end of vt, so the program
    // stops instead.
    if (!svd.error.empty() || svd.componentCount < kK) std::abort();
    // Steps through vt must use the number of components it really holds, which may exceed kK.
    const std::size_t kept = static_cast<std::size_t>(svd.componentCount);
    in.basis.resize(static_cast<std::size_t>(kK) * kW);
    // Turns the column-major vt into rows, so that the 400 values of component p start at basis[p
    // * 400].
    for (int p = 0; p < kK; ++p)
        for (int j = 0; j < kW; ++j)
            in.basis[static_cast<std::size_t>(p) * kW + static_cast<std::size_t>(j)] =
                svd.vt[static_cast<std::size_t>(p) + static_cast<std::size_t>(j) * kept];
    return in;
}

// The data is built on the first call and shared by reference from then on, so all callers see
// identical numbers.
const spectra::SelfModelInput& input()
{
    static const spectra::SelfModelInput in = makeInput();
    return in;
}

void ours(benchmark::State& s)
{
    const spectra::SelfModelConfig config;
    for (auto _ : s) {
        spectra::SelfModelResult r = spectra::solveSelfModel(input(), config);
        benchmark::DoNotOptimize(r.objective);
    }
}

// Processor time is summed over the threads of the process, so it can exceed the wall time when
// work runs in parallel. Seconds and nanoseconds both become milliseconds: 2 s and 500000000 ns
// give 2500.
double processMillis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// NAN marks a figure that the peer did not report. The other results count only when ran is true;
// otherwise note says why there are none.
struct Peer {
    bool ran = false;
    std::string note;
    double millis = NAN;
    double penalty = NAN;
    int iterations = 0;
    std::vector<double> transform;
};

// Writes bare doubles in the machine's byte order with no header, so the reader has to learn the
// dimensions elsewhere; runPeer passes them as arguments.
void writeBinary(const std::string& path, const std::vector<double>& v)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(double)));
}

Peer runPeer()
{
    Peer r;
    benchpeer::PeerFolder folder("self-model-peer");
    r.note = benchpeer::unavailable(folder);
    if (!r.note.empty()) return r;
    const std::string basis = folder.file("basis.bin");
    const std::string data = folder.file("data.bin");
    const std::string axis = folder.file("axis.bin");
    writeBinary(basis, input().basis);
    writeBinary(data, input().data);
    writeBinary(axis, input().spectralAxis);
    const benchpeer::PeerOutput output = benchpeer::runPeer(
        folder, {PELLAN_SELF_MODEL_PEER, basis, data, axis, std::to_string(kK), std::to_string(kW),
                 std::to_string(kT), "3"});
    r.millis = output.number("ms ");
    // A missing penalty or iteration count leaves the default in place and does not make the run
    // fail.
    if (const std::string penalty = output.after("penalty "); !penalty.empty()) r.penalty = std::atof(penalty.c_str());
    if (const std::string iterations = output.after("iterations "); !iterations.empty())
        r.iterations = std::atoi(iterations.c_str());
    r.note = output.line("scipy ", r.note);
    std::istringstream values(output.after("x "));
    // Reads numbers until the first text that is not one; an absent line gives an empty transform.
    for (double v = 0.0; values >> v;) r.transform.push_back(v);
    // A clean exit alone is not enough: without a time there is nothing to compare, and the note
    // is replaced by what was missing.
    r.ran = output.exitedCleanly && !std::isnan(r.millis);
    if (!r.ran) r.note = output.missing();
    return r;
}

void printSummary(const RecordingReporter& rep)
{
    const spectra::SelfModelConfig config;
    double best = INFINITY;
    spectra::SelfModelResult result;
    // The smallest of three times is the one least disturbed by other activity. The result kept is
    // that of the last run.
    for (int i = 0; i < 3; ++i) {
        const double start = processMillis();
        result = spectra::solveSelfModel(input(), config);
        best = std::min(best, processMillis() - start);
    }
    // The identity is written out as 3 x 3, so this line has to change along with kK. Its penalty
    // gives a reference for how far the fits come down.
    const double identity =
        spectra::detail::evaluateAtTransform(input(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, config).objective;
    std::printf("\nSelf-modelling, k = %d, W = %d, T = %d; penalty at the identity %.6g\n", kK, kW, kT, identity);
    const benchtable::Table table({-22, 12, 12, 16, 12});
    table.row({"", "wall ms", "cpu ms", "final penalty", "iterations"});
    // The library adds "/iterations:3" to the name because of the Iterations(3) at registration,
    // so the two must be changed together.
    table.row({"ours (BFGS)", {rep.micros("solveSelfModel/iterations:3") / 1e3, "%.1f"}, {best, "%.1f"},
               {result.objective, "%.8g"}, result.iterations});
    const Peer peer = runPeer();
    if (!peer.ran) {
        table.row({"scipy BFGS", "-", "-", "-", "-"}, "   peer " + peer.note);
        return;
    }
    table.row({"scipy BFGS", "-", {peer.millis, "%.1f"}, {peer.penalty, "%.8g"}, peer.iterations},
              "   (" + peer.note + ")");
    // The peer's transform is scored only when all nine entries arrived. The relative difference
    // is divided by at least 1e-300, which avoids a division by zero when the penalty is 0.
    if (peer.transform.size() == static_cast<std::size_t>(kK * kK))
        std::printf("scipy's final transform scored by our penalty: %.8g (relative difference %.2e)\n",
                    spectra::detail::evaluateAtTransform(input(), peer.transform, config).objective,
                    std::fabs(spectra::detail::evaluateAtTransform(input(), peer.transform, config).objective -
                              peer.penalty) /
                        std::max(std::fabs(peer.penalty), 1e-300));
    // Below 1 means that this solver used less processor time: 20 ms against 80 ms prints 0.250.
    std::printf("cpu time ratio ours / scipy: %.3f\n", best / peer.millis);
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    benchmark::RegisterBenchmark("solveSelfModel", ours)->Unit(benchmark::kMillisecond)->Iterations(3);
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
