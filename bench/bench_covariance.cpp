// Covariance of a fit: the pseudo-inverse of J^T J of a 20000 x 40 Jacobian,
// ours (row-wise J^T J, our SVD) against numpy pinv(J.T @ J) on one BLAS thread,
// timed in the same run. Goal: within 2x of numpy.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "support/bench_table.h"
#include "fitting/results/fit_session.h"
#include "support/python_peer.h"
#include "support/bench_runner.h"

namespace {

// The peer receives the shape as arguments built from these two constants, so our run and numpy's
// follow a change together.
constexpr int kRows = 20000;
constexpr int kCols = 40;

// Smooth, correlated columns with noise, as the Jacobian of a multi-exponential fit.
const std::vector<double>& jacobian()
{
    // Stored row by row, entry (i, c) at i * kCols + c, and generated once from a fixed seed. The
    // timed runs, the comparison and the peer's input file therefore all use the same matrix.
    static const std::vector<double> j = [] {
        std::vector<double> out(static_cast<std::size_t>(kRows) * kCols);
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int i = 0; i < kRows; ++i) {
            const double t = 10.0 * i / kRows;
            for (int c = 0; c < kCols; ++c) {
                const double rate = 0.1 + 0.2 * c;
                // -t * exp(-rate * t) is the derivative of exp(-rate * t) with respect to the
                // rate. Rates run from 0.1 in column 0 to 7.9 in column 39 in steps of 0.2, so
                // neighbouring columns look alike, which is the correlation wanted here.
                out[static_cast<std::size_t>(i) * kCols + c] = -t * std::exp(-rate * t) + noise(rng);
            }
        }
        return out;
    }();
    return j;
}

// An untimed run that keeps the matrix for the comparison. If no covariance was computed the
// result is empty, the comparison loop does no rounds, and the table shows NaN.
std::vector<double> oursOnce()
{
    fitting::FitSession session;
    session.computeCovarianceFromJacobian(jacobian().data(), kRows, kCols);
    return session.results.covariance.value_or(std::vector<double>{});
}

void ours(benchmark::State& state)
{
    for (auto _ : state) {
        fitting::FitSession session;
        session.computeCovarianceFromJacobian(jacobian().data(), kRows, kCols);
        benchmark::DoNotOptimize(session.results.covariance);
    }
}

// `ran` becomes true only after the complete covariance has been read back; until then `note`
// tells why there is none, and printSummary prints it in place of numbers.
struct PeerResult {
    bool ran = false;
    std::string note;
    double micros = NAN;
    std::vector<double> covariance;
};

// Exchanges data with the script through files in the peer folder: the Jacobian goes out as j.bin,
// the covariance comes back as k.bin, and the time and version note are taken from the printed
// output.
PeerResult runNumpyPeer()
{
    PeerResult r;
    benchpeer::PeerFolder folder("covariance-peer");
    r.note = benchpeer::unavailable(folder);
    if (!r.note.empty()) return r;
    const std::string jPath = folder.file("j.bin");
    const std::string kPath = folder.file("k.bin");
    {
        std::ofstream out(jPath, std::ios::binary);
        // Raw doubles in row order without any header, which is why the row and column counts
        // travel on the command line.
        out.write(reinterpret_cast<const char*>(jacobian().data()),
                  static_cast<std::streamsize>(jacobian().size() * sizeof(double)));
    }
    const benchpeer::PeerOutput output = benchpeer::runPeer(
        folder, {PELLAN_COVARIANCE_PEER, jPath, std::to_string(kRows), std::to_string(kCols), kPath, "20"});
    r.micros = output.number("covariance_us ");
    r.note = output.line("numpy ", r.note);
    // A clean exit alone is not enough: without a usable time there would be no ratio to print, so
    // that also counts as a missing peer.
    if (output.exitedCleanly && !std::isnan(r.micros)) {
        // The buffer is sized first because its size decides how much is read: 40 x 40 = 1600
        // doubles, or 12800 bytes.
        r.covariance.resize(static_cast<std::size_t>(kCols) * kCols);
        std::ifstream in(kPath, std::ios::binary);
        in.read(reinterpret_cast<char*>(r.covariance.data()),
                static_cast<std::streamsize>(r.covariance.size() * sizeof(double)));
        // A missing or too short file leaves the stream in a failed state, so a partly filled
        // matrix is not taken for a result.
        r.ran = bool(in);
        if (!r.ran) r.note = "missing (no covariance came back)";
    } else {
        r.note = output.missing();
    }
    return r;
}

void printSummary(const RecordingReporter& reporter)
{
    // The plain registered name is enough here, as no minimum time is set that would extend it.
    const double mine = reporter.micros("covariance/ours");
    const std::vector<double> k = oursOnce();
    const PeerResult peer = runNumpyPeer();
    std::printf("\nCovariance of a %d x %d Jacobian (pinv of J^T J)\n", kRows, kCols);
    const benchtable::Table table({-32, 14, 24});
    table.row({"method", "us", "max rel |K - K_numpy|"});
    if (!peer.ran) {
        table.row({"ours (row-wise J^T J, SVD)", {mine, "%.1f"}, "-"});
        table.row({"numpy pinv(J.T @ J), 1 thread", "-", "-"}, "   numpy peer " + peer.note);
        std::printf("Goal: within 2x of numpy: not measured (peer missing)\n");
        return;
    }
    double scale = 0.0;
    double diff = 0.0;
    for (std::size_t i = 0; i < k.size() && i < peer.covariance.size(); ++i) {
        // The largest difference is divided by the largest numpy entry, not entry by entry, so
        // elements near zero cannot blow up the figure. A difference of 2e-9 with a largest entry
        // of 4 prints as 5e-10.
        scale = std::max(scale, std::fabs(peer.covariance[i]));
        diff = std::max(diff, std::fabs(k[i] - peer.covariance[i]));
    }
    table.row({"ours (row-wise J^T J, SVD)", {mine, "%.1f"}, {scale > 0 ? diff / scale : NAN, "%.3e"}});
    table.row({"numpy pinv(J.T @ J), 1 thread", {peer.micros, "%.1f"}, "-"}, "   (" + peer.note + ")");
    const double ratio = mine / peer.micros;
    std::printf("Goal: within 2x of numpy: %.2fx, %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    benchmark::RegisterBenchmark("covariance/ours", ours)->Unit(benchmark::kMicrosecond);
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
