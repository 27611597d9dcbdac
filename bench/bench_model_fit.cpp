// A whole model fit through the fit driver: E + S = ES = E + P with its four
// rate constants fitted to three experiments of 200 points (S0 = 2, 5, 10,
// E0 = 1, P measured with 1 % Gaussian noise), read from CSV files through the
// project's text import; start values a factor of two off. Classic, Modern and
// Fast, against scipy.optimize.least_squares ('trf' with k >= 0, and 'lm') over
// solve_ivp(BDF) at the same relative tolerance, run as a peer script that also
// writes the data. Every fit runs at the shipped solver settings, as a new
// project would. Each result's SSE is evaluated again with the integration at
// 1e-12, and the least-squares SSE is the lowest of these over all fits.
// Goals: wall time per fit at least 10x below the peer's at the same minimum
// SSE (within 1e-6 relative of the least-squares SSE); fitted constants within
// 3 standard errors of the truth.
// Classic at the shipped settings (relative step 0.1): stopping at its first
// coarse-step solve it took 26-32 ms, 11 iterations and 61 simulations and
// ended 3.7e-5 above the least-squares SSE; going on at the steps x 0.1 and
// x 0.01 it takes 54-60 ms, 24 iterations and 136 simulations and ends 2.6e-9
// above (Modern 15-17 ms, 2.9e-10; 8 cores, shared, Release).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "enzyme_fit_problem.h"
#include "support/bench_table.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/driver/run_fit.h"
#include "support/python_peer.h"
#include "support/bench_runner.h"

#ifndef PELLAN_MODEL_FIT_PEER
#define PELLAN_MODEL_FIT_PEER ""
#endif

namespace {

using enzymefit::configFor;
using enzymefit::kExperiments;
using enzymefit::kRateNames;
using enzymefit::kTolerance;
using enzymefit::kTruth;
using enzymefit::Problem;

constexpr int kPoints = 200;

struct Solver {
    const char* label;
    int code;
};
const Solver kSolvers[] = {{"Classic", 0}, {"Modern", 1}, {"Fast", 2}};

Problem* gProblem = nullptr;
std::map<std::string, fitting::FitResults> gResults;

void BM_ModelFit(benchmark::State& state, Solver solver)
{
    if (gProblem == nullptr) {
        state.SkipWithError("no data");
        return;
    }
    const fitting::FitConfig config = configFor(solver.code);
    fitting::FitResults last;
    for (auto _ : state) {
        last = fitting::runFit(config, gProblem->system, std::nullopt, fitting::FitRunContext{});
        // The whole record: DoNotOptimize on a lone double can clobber it.
        benchmark::DoNotOptimize(&last);
        benchmark::ClobberMemory();
    }
    state.counters["iterations"] = last.iterations;
    state.counters["sse"] = last.chi2;
    gResults[solver.label] = last;
}

struct PeerFit {
    std::string method;
    double seconds = NAN;
    int nfev = 0;
    int njev = 0;
    double sse = NAN;
    std::vector<double> k;
    int status = 0;
};

std::vector<PeerFit> runPeer(const std::string& folder, benchpeer::PeerFolder& files, std::string& why)
{
    std::vector<PeerFit> fits;
    const benchpeer::PeerOutput output = benchpeer::runPeer(files, {PELLAN_MODEL_FIT_PEER, "fit", folder}, "fit.txt");
    for (const std::string& line : output.lines) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "missing") {
            std::getline(s, why);
            why = "missing (" + why + " )";
            return {};
        }
        if (tag != "fit") continue;
        PeerFit f;
        s >> f.method >> f.seconds >> f.nfev >> f.njev >> f.sse;
        f.k.resize(4);
        for (double& v : f.k) s >> v;
        s >> f.status;
        fits.push_back(f);
    }
    if (fits.empty()) why = "missing (peer failed, status " + std::to_string(output.status) + ")";
    return fits;
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    benchpeer::PeerFolder files("model-fit");
    std::string peerWhy = benchpeer::unavailable(files);
    const std::string folder = files.path();
    std::string dataFrom = "this program";
    Problem problem(kPoints);
    bool peerWrote = false;
    if (peerWhy.empty()) {
        // The peer writes the data; the file names go with the folder.
        for (int e = 0; e < kExperiments; ++e) files.file("exp" + std::to_string(e) + ".csv");
        files.file("truth.txt");
        benchpeer::runPeer(files, {PELLAN_MODEL_FIT_PEER, "write", folder}, "write.txt");
        peerWrote = std::ifstream(folder + "/exp0.csv").good();
        if (peerWrote) dataFrom = "the peer script";
    }
    if (!peerWrote && files.ok()) {
        for (int e = 0; e < kExperiments; ++e) files.file("exp" + std::to_string(e) + ".csv");
        problem.writeData(folder);
    }
    if (files.ok() && problem.readData(folder)) gProblem = &problem;
    else std::printf("data: %s\n", problem.error.empty() ? "no temporary folder" : problem.error.c_str());

    for (const Solver& s : kSolvers)
        benchmark::RegisterBenchmark((std::string("BM_ModelFit/") + s.label).c_str(), BM_ModelFit, s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    std::vector<PeerFit> peer;
    if (peerWhy.empty() && gProblem != nullptr) peer = runPeer(folder, files, peerWhy);
    double peerBest = NAN;
    for (const PeerFit& f : peer)
        if (!(f.seconds >= peerBest)) peerBest = f.seconds;

    // Every fit's constants evaluated again with an accurate integration; the
    // lowest is the least-squares SSE the fits are held to.
    std::map<std::string, double> accurate;
    double leastSquares = NAN;
    auto reevaluate = [&](const std::string& label, const std::vector<double>& k) {
        const double sse = gProblem->accurateSse(k);
        accurate[label] = sse;
        if (!(sse >= leastSquares)) leastSquares = sse;
    };
    for (const auto& [label, r] : gResults) {
        std::vector<double> k(4, NAN);
        for (std::size_t i = 0; i < 4; ++i)
            if (const auto* p = r.parameterByName(kRateNames[i])) k[i] = p->value;
        reevaluate(label, k);
    }
    for (const PeerFit& f : peer) reevaluate("scipy-" + f.method, f.k);
    auto excess = [&](const std::string& label) { return (accurate[label] - leastSquares) / leastSquares; };

    std::printf("\nModel fit, E + S = ES = E + P, %d experiments x %d points, data from %s, rtol %g, shipped "
                "settings\n",
                kExperiments, kPoints, dataFrom.c_str(), kTolerance);
    std::printf("least-squares SSE (integration at 1e-12): %.12g\n", leastSquares);
    const benchtable::Table fits({-10, 10, 6, 6, 6, 7, 18, 10, 8, 5, -10, -1});
    fits.row({"solver", "ms/fit", "iter", "fev", "jev", "sims", "SSE", "excess", "speedup", "refit", "stop", "KKT"});
    for (const Solver& s : kSolvers) {
        const auto it = gResults.find(s.label);
        if (it == gResults.end()) continue;
        const fitting::FitResults& r = it->second;
        const double ms = reporter.micros(std::string("BM_ModelFit/") + s.label + "/iterations:3") / 1000.0;
        // Residual evaluations plus one simulation per fitted constant per Jacobian.
        const int sims = r.funcEvals + 4 * r.jacEvals;
        fits.row({s.label, {ms, "%.2f"}, r.iterations, r.funcEvals, r.jacEvals, sims, {r.chi2, "%.12g"},
                  {excess(s.label), "%.2e"}, {peerBest * 1000.0 / ms, "%.1f"}, r.refit,
                  fitting::FitResults::stopReasonString(r.stopReason),
                  fitting::FitResults::kktStatusString(r.kkt.status)});
    }
    for (const PeerFit& f : peer)
        fits.row({"scipy-" + f.method, {f.seconds * 1000.0, "%.2f"}, "-", f.nfev, f.njev, f.nfev + 4 * f.njev,
                  {f.sse, "%.12g"}, {excess("scipy-" + f.method), "%.2e"}, "1.0", "-", f.status});
    if (!peerWhy.empty()) std::printf("scipy peer: %s\n", peerWhy.c_str());
    if (const auto it = gResults.find("Fast"); it != gResults.end() && it->second.fastReport) {
        const fitting::FitResults::FastReport& f = *it->second.fastReport;
        std::printf("Fast report: accuracy");
        for (double a : f.accuracies) std::printf(" %.3g", a);
        std::printf("; SSE native %.12g, standard %.12g (%.3g relative); shift %.3g SE^2; refined %s\n", f.chi2Fast,
                    f.chi2Standard, f.chi2RelativeDifference, f.parameterOffset, f.refined ? "yes" : "no");
    }

    std::printf("\n");
    std::vector<int> widths{-10, 8};
    std::vector<benchtable::Cell> header{"constant", "truth"};
    for (const Solver& s : kSolvers) {
        widths.push_back(29);
        header.push_back(s.label);
    }
    const benchtable::Table constants(widths);
    constants.row(header);
    for (int i = 0; i < 4; ++i) {
        std::vector<benchtable::Cell> cells{kRateNames[i], {kTruth[static_cast<std::size_t>(i)], "%.4g"}};
        for (const Solver& s : kSolvers) {
            const auto it = gResults.find(s.label);
            const fitting::FitResults::ParameterResult* p =
                it == gResults.end() ? nullptr : it->second.parameterByName(kRateNames[i]);
            if (p == nullptr) {
                cells.push_back("-");
                continue;
            }
            const double z = p->errorAvailable && p->error > 0 ? (p->value - kTruth[static_cast<std::size_t>(i)]) / p->error
                                                               : NAN;
            cells.push_back(benchtable::format("%9.5f +- %7.5f (%+5.2f)", p->value, p->error, z));
        }
        constants.row(cells);
    }
    const benchtable::Table peerConstants({-10, 10, 10, 10, 10});
    for (const PeerFit& f : peer) {
        std::vector<benchtable::Cell> cells{"scipy-" + f.method};
        for (double v : f.k) cells.push_back({v, "%.5f"});
        peerConstants.row(cells);
    }

    std::printf("\nGoals: >= 10x faster than the fastest peer fit at the same minimum SSE (1e-6 relative); "
                "constants within 3 standard errors\n");
    for (const Solver& s : kSolvers) {
        const auto it = gResults.find(s.label);
        if (it == gResults.end()) continue;
        const fitting::FitResults& r = it->second;
        const double ms = reporter.micros(std::string("BM_ModelFit/") + s.label + "/iterations:3") / 1000.0;
        const bool sameMinimum = excess(s.label) <= 1e-6;
        bool within = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto* p = r.parameterByName(kRateNames[i]);
            within = within && p != nullptr && p->errorAvailable &&
                     std::fabs(p->value - kTruth[i]) <= 3.0 * p->error;
        }
        const double speedup = peerBest * 1000.0 / ms;
        std::printf("%-8s same minimum: %s; speed-up %.1fx: %s; within 3 SE: %s\n", s.label,
                    sameMinimum ? "yes" : "no", speedup,
                    std::isnan(speedup) ? "peer missing" : speedup >= 10.0 ? "met" : "NOT met",
                    within ? "yes" : "no");
    }
    return 0;
}
