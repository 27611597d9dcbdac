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
#include <sys/wait.h>
#include <unistd.h>

#include "bench_table.h"
#include "fitting/results/fit_session.h"
#include "python_peer.h"

namespace {

constexpr int kRows = 20000;
constexpr int kCols = 40;

// Smooth, correlated columns with noise, as the Jacobian of a multi-exponential fit.
const std::vector<double>& jacobian()
{
    static const std::vector<double> j = [] {
        std::vector<double> out(static_cast<std::size_t>(kRows) * kCols);
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int i = 0; i < kRows; ++i) {
            const double t = 10.0 * i / kRows;
            for (int c = 0; c < kCols; ++c) {
                const double rate = 0.1 + 0.2 * c;
                out[static_cast<std::size_t>(i) * kCols + c] = -t * std::exp(-rate * t) + noise(rng);
            }
        }
        return out;
    }();
    return j;
}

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

struct PeerResult {
    bool ran = false;
    std::string note;
    double micros = NAN;
    std::vector<double> covariance;
};

PeerResult runNumpyPeer()
{
    PeerResult r;
    benchpeer::PeerFolder folder("covariance-peer");
    r.note = benchpeer::unavailable(folder);
    if (!r.note.empty()) return r;
    const std::string jPath = folder.file("j.bin");
    const std::string kPath = folder.file("k.bin");
    const std::string outPath = folder.file("out.txt");
    {
        std::ofstream out(jPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jacobian().data()),
                  static_cast<std::streamsize>(jacobian().size() * sizeof(double)));
    }
    const int status = benchpeer::runPython(
        {PELLAN_COVARIANCE_PEER, jPath, std::to_string(kRows), std::to_string(kCols), kPath, "20"}, outPath);
    std::ifstream text(outPath);
    std::string line;
    std::string last;
    while (std::getline(text, line)) {
        if (line.rfind("covariance_us ", 0) == 0) r.micros = std::atof(line.c_str() + 14);
        else if (line.rfind("numpy ", 0) == 0) r.note = line;
        if (!line.empty()) last = line;
    }
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !std::isnan(r.micros)) {
        r.covariance.resize(static_cast<std::size_t>(kCols) * kCols);
        std::ifstream in(kPath, std::ios::binary);
        in.read(reinterpret_cast<char*>(r.covariance.data()),
                static_cast<std::streamsize>(r.covariance.size() * sizeof(double)));
        r.ran = bool(in);
        if (!r.ran) r.note = "missing (no covariance came back)";
    } else {
        r.note = "missing (" + (last.empty() ? std::string("peer failed") : last) + ")";
    }
    return r;
}

void printSummary(const RecordingReporter& reporter)
{
    const double mine = reporter.micros("covariance/ours");
    const std::vector<double> k = oursOnce();
    const PeerResult peer = runNumpyPeer();
    std::printf("\nCovariance of a %d x %d Jacobian (pinv of J^T J)\n", kRows, kCols);
    std::printf("%-32s %14s %24s\n", "method", "us", "max rel |K - K_numpy|");
    if (!peer.ran) {
        std::printf("%-32s %14.1f %24s\n", "ours (row-wise J^T J, SVD)", mine, "-");
        std::printf("%-32s %14s %24s   numpy peer %s\n", "numpy pinv(J.T @ J), 1 thread", "-", "-", peer.note.c_str());
        std::printf("Goal: within 2x of numpy: not measured (peer missing)\n");
        return;
    }
    double scale = 0.0;
    double diff = 0.0;
    for (std::size_t i = 0; i < k.size() && i < peer.covariance.size(); ++i) {
        scale = std::max(scale, std::fabs(peer.covariance[i]));
        diff = std::max(diff, std::fabs(k[i] - peer.covariance[i]));
    }
    std::printf("%-32s %14.1f %24.3e\n", "ours (row-wise J^T J, SVD)", mine, scale > 0 ? diff / scale : NAN);
    std::printf("%-32s %14.1f %24s   (%s)\n", "numpy pinv(J.T @ J), 1 thread", peer.micros, "-", peer.note.c_str());
    const double ratio = mine / peer.micros;
    std::printf("Goal: within 2x of numpy: %.2fx, %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("covariance/ours", ours)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter);
    return 0;
}
