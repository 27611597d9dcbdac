// Per-wavelength spectra solve: m = 300 time points, n = 5 concentration
// profiles of a consecutive reaction, 500 noisy wavelengths. Ours in both modes
// against a textbook Lawson-Hanson on Eigen and against scipy.optimize.nnls
// (run by /usr/bin/python3 when present) looped over the same columns.
// Goal: under 10 us per wavelength in the non-negative mode.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "support/python_peer.h"
#include "spectra/least_squares/solve_spectra.h"
#include "support/bench_runner.h"

namespace {

// Builds one synthetic data set, a concentration matrix and noisy spectra over it, and times three
// solver loops on it. Q() and Y() build their matrices once at first use, so the benchmarks, the
// summary and the scipy peer all work on the same numbers. benchProgram registers the loops and
// runs them, then printSummary solves everything again outside the timing to compare the
// solutions. One benchmark iteration covers all 500 wavelengths, so the summary divides its times
// by that count.
constexpr int kTimes = 300;
constexpr int kComponents = 5;
constexpr int kWavelengths = 500;

// A -> B -> C -> D -> E, first order, by RK4 on a fine grid.
Eigen::MatrixXd concentrationProfiles()
{
    // One rate constant per step, so four for the five species; the loop bound in rhs has to match
    // this length.
    const double k[] = {2.0, 0.9, 0.35, 0.12};
    Eigen::MatrixXd q(kTimes, kComponents);
    Eigen::VectorXd c = Eigen::VectorXd::Zero(kComponents);
    c(0) = 1.0;
    // What species i loses, species i + 1 gains, so the derivatives sum to zero and the total
    // concentration stays at 1.
    auto rhs = [&k](const Eigen::VectorXd& y) {
        Eigen::VectorXd d = Eigen::VectorXd::Zero(kComponents);
        for (int i = 0; i < 4; ++i) {
            d(i) -= k[i] * y(i);
            d(i + 1) += k[i] * y(i);
        }
        return d;
    };
    const double tEnd = 40.0;
    const int substeps = 20;
    // 300 rows have 299 gaps, so h = 40 / 299 / 20, about 0.0067. The fastest step then has h * k
    // near 0.013, far inside the stability range of RK4.
    const double h = tEnd / (kTimes - 1) / substeps;
    for (int row = 0; row < kTimes; ++row) {
        // Stored before stepping, so row 0 is the start (1, 0, 0, 0, 0) and the last row falls at
        // t = 40.
        q.row(row) = c.transpose();
        for (int s = 0; s < substeps; ++s) {
            const Eigen::VectorXd k1 = rhs(c);
            const Eigen::VectorXd k2 = rhs(c + 0.5 * h * k1);
            const Eigen::VectorXd k3 = rhs(c + 0.5 * h * k2);
            const Eigen::VectorXd k4 = rhs(c + h * k3);
            c += h / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        }
    }
    return q;
}

// Overlapping bands with long zero stretches, plus noise: the constraints bind
// wherever a component has no absorbance.
Eigen::MatrixXd noisySpectra(const Eigen::MatrixXd& q)
{
    // The fixed seed gives every run of the same build the same noise, so timings and differences
    // can be compared between runs.
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, 0.005);
    Eigen::MatrixXd s(kComponents, kWavelengths);
    // Band c is centred at 60 + 90c, that is at 60, 150, 240, 330 and 420, with a standard
    // deviation of 35 columns; neighbours overlap while distant bands are practically zero.
    for (int c = 0; c < kComponents; ++c)
        for (int j = 0; j < kWavelengths; ++j)
            s(c, j) = std::exp(-0.5 * std::pow((j - 60.0 - 90.0 * c) / 35.0, 2));
    Eigen::MatrixXd y = q * s;
    for (int i = 0; i < y.rows(); ++i)
        for (int j = 0; j < y.cols(); ++j)
            y(i, j) += noise(gen);
    return y;
}

const Eigen::MatrixXd& Q()
{
    static const Eigen::MatrixXd q = concentrationProfiles();
    return q;
}

// Building Y calls Q(), so the two can be asked for in either order.
const Eigen::MatrixXd& Y()
{
    static const Eigen::MatrixXd y = noisySpectra(Q());
    return y;
}

// The textbook active-set method: least squares on the passive set by QR at
// every step, the step length back to feasibility, the dual for the next column.
Eigen::VectorXd textbookNnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& b)
{
    const int n = int(a.cols());
    // Scales rounding error by the largest column sum and the longer dimension. Concentrations lie
    // between 0 and 1, so for Q this is at most 10 * 2.2e-16 * 300 * 300, about 2e-10.
    const double tol = 10.0 * 2.220446049250313e-16 * a.cwiseAbs().colwise().sum().maxCoeff() * std::max(a.rows(), a.cols());
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    std::vector<bool> passive(size_t(n), false);
    // The dual is the transpose of a times the residual; with x = 0 the residual is b itself.
    Eigen::VectorXd w = a.transpose() * b;
    for (int outer = 0; outer < 3 * n; ++outer) {
        int t = -1;
        double best = tol;
        for (int j = 0; j < n; ++j)
            if (!passive[size_t(j)] && w(j) > best) {
                best = w(j);
                t = j;
            }
        // No column outside the passive set can still lower the residual by growing, so x is
        // optimal.
        if (t < 0)
            break;
        passive[size_t(t)] = true;
        for (int inner = 0; inner < 3 * n; ++inner) {
            std::vector<int> cols;
            for (int j = 0; j < n; ++j)
                if (passive[size_t(j)])
                    cols.push_back(j);
            Eigen::MatrixXd sub(a.rows(), Eigen::Index(cols.size()));
            for (size_t c = 0; c < cols.size(); ++c)
                sub.col(Eigen::Index(c)) = a.col(cols[c]);
            const Eigen::VectorXd sp = sub.householderQr().solve(b);
            // Columns outside the passive set stay at 0 here and in x, so the step below cannot
            // move them.
            Eigen::VectorXd s = Eigen::VectorXd::Zero(n);
            for (size_t c = 0; c < cols.size(); ++c)
                s(cols[c]) = sp(Eigen::Index(c));
            if (sp.minCoeff() > 0.0) {
                x = s;
                break;
            }
            // The largest share of the way from x to s that keeps every passive value
            // non-negative. With x = 0.4 and s = -0.1 the share is 0.4 / 0.5 = 0.8, which lands
            // that value on 0.
            double alpha = 1.0;
            for (int j : cols)
                if (s(j) <= 0.0)
                    alpha = std::min(alpha, x(j) / (x(j) - s(j)));
            x += alpha * (s - x);
            for (int j : cols)
                if (x(j) <= tol) {
                    // Rounding can leave a tiny remainder, so the value is set to exactly 0 before
                    // its column leaves the set and the smaller problem is solved again.
                    x(j) = 0.0;
                    passive[size_t(j)] = false;
                }
        }
        w = a.transpose() * (b - a * x);
    }
    return x;
}

Eigen::MatrixXd textbookAll()
{
    Eigen::MatrixXd s(kComponents, kWavelengths);
    for (int j = 0; j < kWavelengths; ++j)
        s.col(j) = textbookNnls(Q(), Y().col(j));
    return s;
}

// The last argument of solveSpectra selects the mode: false keeps the spectra non-negative, true
// leaves them unconstrained.
void oursNonNegative(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd s = spectra::solveSpectra(Q(), Y(), false);
        benchmark::DoNotOptimize(s.data());
    }
}

void oursUnconstrained(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd s = spectra::solveSpectra(Q(), Y(), true);
        benchmark::DoNotOptimize(s.data());
    }
}

void textbook(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd s = textbookAll();
        benchmark::DoNotOptimize(s.data());
    }
}

// Eigen stores these matrices by column, so the raw buffer is written without a header; the
// dimensions travel as arguments. Q takes 300 * 5 * 8 = 12000 bytes.
bool writeColumnMajor(const std::string& path, const Eigen::MatrixXd& m)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size() * sizeof(double)));
    return bool(out);
}

// The solution may be used only when ran is true; otherwise note says why the peer is missing.
struct PeerResult {
    bool ran = false;
    std::string note;
    double microsPerWavelength = NAN;
    Eigen::MatrixXd solution;
};

// Runs the scipy peer with fixed interpreter and script paths (no shell) on
// files in a private temporary folder.
PeerResult runScipyPeer()
{
    PeerResult r;
    const std::string script = PELLAN_NNLS_PEER;
    benchpeer::PeerFolder folder("nnls-peer");
    r.note = benchpeer::unavailable(folder);
    // An empty note means the peer can run.
    if (!r.note.empty()) return r;
    const std::string qPath = folder.file("q.bin");
    const std::string yPath = folder.file("y.bin");
    const std::string sPath = folder.file("s.bin");
    if (!writeColumnMajor(qPath, Q()) || !writeColumnMajor(yPath, Y())) {
        r.note = "missing (could not write its input)";
    } else {
        const std::string m = std::to_string(kTimes);
        const std::string n = std::to_string(kComponents);
        const std::string k = std::to_string(kWavelengths);
        const benchpeer::PeerOutput output = benchpeer::runPeer(folder, {script, qPath, yPath, m, n, k, sPath, "5"});
        r.microsPerWavelength = output.number("per_wavelength_us ");
        r.note = output.line("scipy ", r.note);
        // A clean exit without a parsed timing counts as missing too.
        if (output.exitedCleanly && !std::isnan(r.microsPerWavelength)) {
            std::ifstream in(sPath, std::ios::binary);
            r.solution.resize(kComponents, kWavelengths);
            in.read(reinterpret_cast<char*>(r.solution.data()), std::streamsize(r.solution.size() * sizeof(double)));
            // A file shorter than 5 * 500 * 8 = 20000 bytes sets the stream's fail state, so a
            // partial solution is not compared.
            r.ran = bool(in);
            if (!r.ran)
                r.note = "missing (no solution came back)";
        } else {
            r.note = output.missing();
        }
    }
    return r;
}

void printSummary(const RecordingReporter& r)
{
    const Eigen::MatrixXd ours = spectra::solveSpectra(Q(), Y(), false);
    const Eigen::MatrixXd oursFree = spectra::solveSpectra(Q(), Y(), true);
    const Eigen::MatrixXd book = textbookAll();
    // An independent reference for the unconstrained mode, which is compared with this and not
    // with the non-negative result.
    const Eigen::MatrixXd lsq = Q().colPivHouseholderQr().solve(Y());
    const PeerResult peer = runScipyPeer();
    int active = 0;
    for (int j = 0; j < ours.cols(); ++j)
        for (int c = 0; c < ours.rows(); ++c)
            active += ours(c, j) == 0.0;

    // The name must match the one registered in benchProgram. An iteration of 2500 us would give 5
    // us per wavelength.
    const double perNn = r.micros("nnls/ours/non-negative") / kWavelengths;
    std::printf("\nSpectra solve: m=%d n=%d, %d wavelengths; %d of %d spectrum values held at 0 by the constraint\n",
                kTimes, kComponents, kWavelengths, active, kComponents * kWavelengths);
    const benchtable::Table table({-28, 16, 22});
    table.row({"solver", "us / wavelength", "max |S - S_ours|"});
    table.row({"ours non-negative", {perNn, "%.3f"}, "-"});
    table.row({"textbook LH (Eigen QR)", {r.micros("nnls/textbook/non-negative") / kWavelengths, "%.3f"},
               {(book - ours).cwiseAbs().maxCoeff(), "%.3e"}});
    if (peer.ran)
        table.row({"scipy.optimize.nnls loop", {peer.microsPerWavelength, "%.3f"},
                   {(peer.solution - ours).cwiseAbs().maxCoeff(), "%.3e"}},
                  "   (" + peer.note + ")");
    else
        table.row({"scipy.optimize.nnls loop", "-", "-"}, "   scipy peer " + peer.note);
    table.row({"ours unconstrained", {r.micros("nnls/ours/unconstrained") / kWavelengths, "%.3f"},
               {(oursFree - lsq).cwiseAbs().maxCoeff(), "%.3e"}},
              "   (vs Eigen QR least squares)");
    std::printf("Goal: non-negative mode under 10 us per wavelength: %.3f us, %s\n", perNn,
                benchtable::verdict(perNn, perNn < 10.0));
}

} // namespace

int benchProgram(benchrun::Runner& runner)
{
    benchmark::RegisterBenchmark("nnls/ours/non-negative", oursNonNegative)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("nnls/ours/unconstrained", oursUnconstrained)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("nnls/textbook/non-negative", textbook)->Unit(benchmark::kMicrosecond);
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
