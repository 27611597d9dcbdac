// Decomposition of measured spectra (decomposeSvd, LAPACK dgesdd_) against
// numpy.linalg.svd(full_matrices=False), run by /usr/bin/python3 as a peer on
// the same matrices, tall (1000 x 300) and wide (300 x 1000). Both call the
// same LAPACK routine; the goal is ours within 1.2x of numpy.

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "support/python_peer.h"
#include "spectra/decomposition/svd_decomposition.h"
#include "support/bench_runner.h"

namespace {

struct Shape {
    int rows;
    int cols;
};
// Both shapes have 300 000 elements and 300 singular values, so they differ only in orientation.
const Shape kShapes[] = {{1000, 300}, {300, 1000}};

// Absorbance-like: a few smooth components plus noise, column-major.
std::vector<double> spectraMatrix(const Shape& s)
{
    // The seed depends on the shape alone (3300 for 1000x300, 1900 for 300x1000), so each call for
    // a shape returns the same matrix. The benchmark, the timing, the peer's file and the
    // comparison rely on this, as each builds its own copy.
    std::mt19937 gen(unsigned(s.rows * 3 + s.cols));
    std::normal_distribution<double> noise(0.0, 1e-3);
    std::vector<double> a(std::size_t(s.rows) * std::size_t(s.cols));
    for (int j = 0; j < s.cols; ++j)
        for (int i = 0; i < s.rows; ++i) {
            const double x = double(i) / s.rows;
            const double t = double(j) / s.cols;
            // Column-major: with 1000 rows, element (2, 1) is at 1002. The signal is a sum of
            // three products of a row factor and a column factor, hence rank three; the noise
            // supplies the remaining singular values.
            a[std::size_t(i) + std::size_t(j) * std::size_t(s.rows)] =
                std::exp(-3.0 * t) * std::exp(-40.0 * (x - 0.3) * (x - 0.3)) +
                (1.0 - std::exp(-3.0 * t)) * std::exp(-30.0 * (x - 0.7) * (x - 0.7)) + 0.2 * t * x + noise(gen);
        }
    return a;
}

// Processor time used by all threads of the process, so a threaded run would not look cheaper than
// it is.
double processMillis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Best processor time of five, the measure the peer reports (wall time is
// unreliable on a shared machine; both sides run single-threaded).
double bestMillis(const Shape& s, int maxComponents)
{
    // Built once outside the timed span, so only the decomposition is measured.
    const std::vector<double> a = spectraMatrix(s);
    double best = INFINITY;
    for (int i = 0; i < 5; ++i) {
        const double start = processMillis();
        spectra::SvdDecompResult r = spectra::decomposeSvd(a, s.rows, s.cols, {maxComponents, 0.0});
        benchmark::DoNotOptimize(r.singularValues.data());
        best = std::min(best, processMillis() - start);
    }
    return best;
}

// Used for the benchmark names and for their lookup in the summary, so both follow a change made
// here.
std::string label(const Shape& s) { return std::to_string(s.rows) + "x" + std::to_string(s.cols); }

// The shape is taken by value, because the benchmark runs only after registration has finished.
void ours(benchmark::State& state, Shape shape, int maxComponents)
{
    const std::vector<double> a = spectraMatrix(shape);
    const spectra::SvdDecompConfig config{maxComponents, 0.0};
    for (auto _ : state) {
        spectra::SvdDecompResult r = spectra::decomposeSvd(a, shape.rows, shape.cols, config);
        benchmark::DoNotOptimize(r.singularValues.data());
    }
}

// The millis and singularValues fields are meant for use only when ran is true; the note explains
// a missing result.
struct PeerResult {
    bool ran = false;
    std::string note;
    double millis = NAN;
    std::vector<double> singularValues;
};

// The numpy peer with fixed interpreter and script paths (no shell) on files in
// a private temporary folder.
PeerResult runNumpyPeer(const Shape& shape)
{
    PeerResult r;
    benchpeer::PeerFolder folder("svd-peer");
    // An empty note means that the peer can be started; any other text is the reason reported in
    // the table.
    r.note = benchpeer::unavailable(folder);
    if (!r.note.empty()) return r;
    const std::string aPath = folder.file("a.bin");
    const std::string sPath = folder.file("s.bin");
    const std::vector<double> a = spectraMatrix(shape);
    {
        // The stream is closed at the end of this block, so the data is complete on disk before
        // the peer opens it.
        std::ofstream out(aPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size() * sizeof(double)));
    }
    const benchpeer::PeerOutput output =
        benchpeer::runPeer(folder, {PELLAN_SVD_PEER, aPath, std::to_string(shape.rows), std::to_string(shape.cols), sPath, "5"});
    r.millis = output.number("svd_ms ");
    r.note = output.line("numpy ", r.note);
    if (output.exitedCleanly && !std::isnan(r.millis)) {
        // The buffer gets its full size of 300 values first, since the read copies raw bytes into
        // it. If the file holds fewer, the stream fails and ran stays false.
        r.singularValues.resize(std::size_t(std::min(shape.rows, shape.cols)));
        std::ifstream in(sPath, std::ios::binary);
        in.read(reinterpret_cast<char*>(r.singularValues.data()),
                std::streamsize(r.singularValues.size() * sizeof(double)));
        r.ran = bool(in);
        if (!r.ran)
            r.note = "missing (no singular values came back)";
    } else {
        r.note = output.missing();
    }
    return r;
}

void printSummary(const RecordingReporter& rep)
{
    std::printf("\ndecomposeSvd (dgesdd_, economy factors) against numpy.linalg.svd(full_matrices=False);\n"
                "mean wall time of the runs above; the ratio compares the best processor time of 5 runs\n");
    const benchtable::Table table({-10, 14, 14, 14, 14, 10, 18});
    table.row({"shape", "ours all ms", "ours 10 ms", "ours cpu ms", "numpy cpu ms", "ratio", "max |ds| / s0"});
    bool allMet = true;
    bool anyPeer = false;
    for (const Shape& s : kShapes) {
        const double all = rep.micros("decomposeSvd/" + label(s) + "/all") / 1e3;
        const double ten = rep.micros("decomposeSvd/" + label(s) + "/10") / 1e3;
        const PeerResult peer = runNumpyPeer(s);
        // A shape without a peer still shows our wall times, but it leaves allMet and anyPeer as
        // they are and so has no say in the goal.
        if (!peer.ran) {
            table.row({label(s), {all, "%.2f"}, {ten, "%.2f"}, "-", "-", "-", "-"}, "   numpy peer " + peer.note);
            continue;
        }
        anyPeer = true;
        const std::vector<double> a = spectraMatrix(s);
        // A separate untimed solve with all components, on the same matrix the peer received,
        // supplies the values for the difference.
        const spectra::SvdDecompResult r =
            spectra::decomposeSvd(a, s.rows, s.cols, {std::min(s.rows, s.cols), 0.0});
        double diff = 0.0;
        for (std::size_t i = 0; i < r.singularValues.size() && i < peer.singularValues.size(); ++i)
            diff = std::max(diff, std::abs(r.singularValues[i] - peer.singularValues[i]));
        // The ratio uses the full set of components, because numpy computes all of them; the time
        // for 10 components is shown only for information.
        const double best = bestMillis(s, std::min(s.rows, s.cols));
        const double ratio = best / peer.millis;
        // One shape over the limit is enough to miss the goal: ratios of 1.1 and 1.3 give "NOT
        // met".
        allMet = allMet && ratio <= 1.2;
        table.row({label(s), {all, "%.2f"}, {ten, "%.2f"}, {best, "%.2f"}, {peer.millis, "%.2f"}, {ratio, "%.3f"},
                   {diff / r.singularValues[0], "%.3e"}},
                  "   (" + peer.note + ")");
    }
    // With no peer at all allMet is still true from its start value, so this check keeps an
    // unmeasured goal from being printed as met.
    if (anyPeer)
        std::printf("Goal: ours (all components) within 1.2x of numpy: %s\n", allMet ? "met" : "NOT met");
    else
        std::printf("Goal: ours within 1.2x of numpy: not measured (peer missing)\n");
}

} // namespace

int benchProgram(benchrun::Runner& runner)
{
    for (const Shape& s : kShapes) {
        // The "all" run asks for min(rows, cols) components, 300 for both shapes, and the other
        // for 10; the name endings must match the lookups in printSummary.
        benchmark::RegisterBenchmark(("decomposeSvd/" + label(s) + "/all").c_str(), ours, s, std::min(s.rows, s.cols))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decomposeSvd/" + label(s) + "/10").c_str(), ours, s, 10)
            ->Unit(benchmark::kMillisecond);
    }
    // The summary needs the recorded wall times, so it can be printed only after the run.
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
