// Analytic fits of every family with the Classic and the Modern solver against
// scipy's curve_fit on the same fixed data sets and start values. The peer
// script (bench/peers/analytic_peer_fits.py, run by /usr/bin/python3 when
// present) refits the data and times curve_fit; without it the committed copy
// of its output under tests/data gives the reference values, without timing.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "fitting/analytic/analytic_fit.h"
#include "fitting/analytic/peer_fit_cases.h"
#include "support/python_peer.h"
#include "support/bench_runner.h"

namespace {

using fitting::peer::PeerFitCase;

// The one case list of the program: loadReference fills it, benchProgram registers two benchmarks
// per entry, and printTable walks it again to compare values. It has to be filled before
// registration, since an empty list registers nothing.
std::vector<PeerFitCase>& cases()
{
    static std::vector<PeerFitCase> list;
    return list;
}

std::string& peerNote()
{
    static std::string note;
    return note;
}

// True only when the peer script ran in this process and delivered cases. While it is false,
// printTable prints NaN for the peer time and so for the ratio as well.
bool peerTimed = false;

// Tries a live peer run first and falls back to the committed results whenever that leaves the
// list empty. The reason for the fallback is collected in `why` and ends up in the table's heading
// through peerNote.
void loadReference()
{
    benchpeer::PeerFolder folder("analytic-peer");
    std::string why = benchpeer::unavailable(folder);
    if (why.empty()) {
        const std::string data = folder.file("fits.txt");
        if (benchpeer::runPeer(folder, {PELLAN_ANALYTIC_PEER, data, "--time"}, "log.txt").exitedCleanly) {
            cases() = fitting::peer::loadPeerFitCases(data);
            peerTimed = !cases().empty();
        }
        // Also reached when the script exits cleanly but its file yields no cases, so both
        // outcomes lead to the fallback below.
        if (cases().empty()) why = "missing (peer script failed; is python3-scipy installed?)";
    }
    if (cases().empty()) {
        cases() = fitting::peer::loadPeerFitCases(PELLAN_ANALYTIC_PEER_DATA);
        peerNote() = "curve_fit " + why + ": committed reference values, no peer timing";
    } else {
        peerNote() = "curve_fit run now (mean of 20 fits each)";
    }
}

// Fits one case from the case's own start values and sigma, so both solvers begin at the same
// point as the reference. Solver 0 is Classic and 1 is Modern, as in benchName and the table.
fitting::FitResults fitCase(const PeerFitCase& c, int solver)
{
    fitting::FitConfig config;
    config.solver = solver;
    config.polynomialDegree = c.degree;
    return fitting::fitAnalytic(static_cast<fitting::AnalyticType>(c.type), c.x.data(), c.y.data(),
                                static_cast<int>(c.x.size()), nullptr, config, c.start.data(),
                                static_cast<int>(c.start.size()), true, {}, c.sigma);
}

// This name is also the key under which printTable looks up the measured time, so both places must
// build it here. The "_sigma" part keeps the weighted and unweighted case of one family apart.
std::string benchName(const PeerFitCase& c, int solver)
{
    return std::string("BM_AnalyticFit/") + c.name + (c.weighted ? "_sigma" : "") + (solver == 0 ? "/classic" : "/modern");
}

void printTable(const RecordingReporter& reporter)
{
    std::printf("\nAnalytic fits against scipy curve_fit (%s)\n", peerNote().c_str());
    std::printf("errors compared after the n-1 rule: ours = curve_fit * sqrt((n-p)/(n-1)) unweighted\n");
    const benchtable::Table table({-12, -6, -8, 12, 12, 12, 6, 6, 10, 10, 9});
    table.row({"family", "sigma", "solver", "max dv/v", "max dv/se", "max de/e", "iter", "evals", "us/fit", "peer us",
               "peer/ours"});
    for (int solver : {0, 1}) {
        double worstValue = 0, worstErr = 0, worstSe = 0;
        for (const PeerFitCase& c : cases()) {
            // The fit is repeated here outside the timing, because the benchmark loop discards its
            // results.
            const fitting::FitResults r = fitCase(c, solver);
            const std::size_t p = c.value.size();
            const double n = static_cast<double>(c.x.size());
            // Brings curve_fit's errors, scaled by n-p, to the n-1 rule before comparing. With n =
            // 101 points and p = 5 parameters the factor is sqrt(96/100) = 0.980. Weighted cases
            // are compared unscaled.
            const double convert = c.weighted ? 1.0 : std::sqrt((n - static_cast<double>(p)) / (n - 1.0));
            double dv = 0, dse = 0, de = 0;
            if (r.parameters.size() != p) {
                // A differing parameter count cannot be compared entry by entry. Infinity carries
                // the mismatch into the worst-case line instead of letting the case drop out.
                dv = dse = de = INFINITY;
            } else {
                for (std::size_t i = 0; i < p; ++i) {
                    const double err = c.error[i] * convert;
                    const double diff = std::fabs(r.parameters[i].value - c.value[i]);
                    // The floor keeps a reference value of exactly zero from giving 0/0: an exact
                    // match then counts as 0, and a real difference becomes a huge ratio.
                    dv = std::max(dv, diff / std::max(std::fabs(c.value[i]), 1e-300));
                    // The same difference measured in standard errors, the unit in which the
                    // Modern solver's goal is stated. A parameter of 2.000 with error 0.01 that
                    // comes out as 2.001 is off by 0.1.
                    dse = std::max(dse, diff / err);
                    de = std::max(de, std::fabs(r.parameters[i].error - err) / err);
                }
            }
            worstValue = std::max(worstValue, dv);
            worstSe = std::max(worstSe, dse);
            worstErr = std::max(worstErr, de);
            // Google Benchmark appends the minimum time to the name, so this suffix has to change
            // together with the MinTime(0.05) given at registration.
            const double ours = reporter.micros(benchName(c, solver) + "/min_time:0.050");
            // The peer reports seconds per fit; the factor turns them into the microseconds of our
            // column.
            const double peer = peerTimed ? c.seconds * 1e6 : NAN;
            table.row({c.name, c.weighted ? "yes" : "no", solver == 0 ? "Classic" : "Modern", {dv, "%.3g"},
                       {dse, "%.3g"}, {de, "%.3g"}, r.iterations, r.funcEvals, {ours, "%.1f"}, {peer, "%.1f"},
                       {peer / ours, "%.2f"}});
        }
        std::printf("%s worst: values %.3g relative (%.3g standard errors), errors %.3g relative\n",
                    solver == 0 ? "Classic" : "Modern", worstValue, worstSe, worstErr);
    }
    std::printf("goals: Classic values and errors 1e-6 relative; Modern values within 0.002 standard errors, "
                "errors 1e-3 relative\n");
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // Must come first: the loop below creates the benchmarks from the loaded cases.
    loadReference();
    for (const PeerFitCase& c : cases()) {
        for (int solver : {0, 1}) {
            benchmark::RegisterBenchmark(benchName(c, solver).c_str(),
                                         [c, solver](benchmark::State& state) {
                                             // The lambda owns a copy of the case, since it runs
                                             // later, inside runner.run(), long after this loop
                                             // has ended.
                                             for (auto _ : state) benchmark::DoNotOptimize(fitCase(c, solver));
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.05);
        }
    }
    const RecordingReporter& reporter = runner.run();
    printTable(reporter);
    return 0;
}
