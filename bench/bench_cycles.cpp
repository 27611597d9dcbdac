// Thermodynamic-cycle search (findThermodynamicCycles with its default limits)
// plus the independent selection on square species lattices: one species per
// grid point, one reversible unimolecular pair per pair of neighbouring points.
// The table after the benchmark output adds the peer counts of networkx (run by
// /usr/bin/python3 when present): the simple cycles of the same graphs and the
// cycle-space dimension E - V + 1. The search keeps only balanced loops (no
// chords, or chords that close among themselves), so its loop count is smaller
// than the simple-cycle count by design; the independent count must equal the
// dimension whenever the search was not stopped by its limits.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "support/python_peer.h"
#include "fitting/constraints/cycle_rank.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "kinetics/model/system.h"
#include "support/bench_runner.h"

namespace {

constexpr int kSizes[] = {3, 4, 5, 6};
// Seconds the peer may spend counting the simple cycles of one graph.
constexpr const char* kPeerBudget = "10";

kinetics::System lattice(int n)
{
    kinetics::System m;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) m.species.push_back("S" + std::to_string(r) + "_" + std::to_string(c));
    }
    auto pair = [&m](int a, int b) {
        m.reactions.push_back({a, -1, b, -1, -1});
        m.reactions.push_back({b, -1, a, -1, -1});
    };
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c + 1 < n; ++c) pair(r * n + c, r * n + c + 1);
    }
    for (int r = 0; r + 1 < n; ++r) {
        for (int c = 0; c < n; ++c) pair(r * n + c, (r + 1) * n + c);
    }
    return m;
}

struct Outcome {
    std::size_t speciesLoops = 0;
    std::size_t loops = 0;
    std::size_t independent = 0;
    bool stopped = false;
    double slowestMs = 0.0;
};

std::map<int, Outcome>& outcomes()
{
    static std::map<int, Outcome> o;
    return o;
}

void BM_LatticeCycles(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const kinetics::System model = lattice(n);
    Outcome o;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto found = fitting::findThermodynamicCycles(model, fitting::CycleSearchLimits{});
        const auto independent =
            fitting::selectIndependentCycles(found.cycles, static_cast<int>(model.reactions.size()));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(independent.data());
        o.speciesLoops = found.speciesLoops;
        o.loops = found.cycles.size();
        o.independent = independent.size();
        o.stopped = found.stoppedEarly;
        o.slowestMs = std::max(o.slowestMs, ms);
    }
    state.counters["loops"] = static_cast<double>(o.loops);
    state.counters["independent"] = static_cast<double>(o.independent);
    state.counters["capped"] = o.stopped ? 1 : 0;
    outcomes()[n] = o;
}
BENCHMARK(BM_LatticeCycles)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeCycles)->Arg(5)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

struct PeerLine {
    long long cycles = -1;
    int dimension = -1;
    bool complete = false;
    double seconds = 0.0;
};

struct Peer {
    std::string note;
    std::map<int, PeerLine> lines;
};

// Runs the networkx peer with fixed interpreter and script paths (no shell),
// its output in a private temporary folder.
Peer runPeer()
{
    Peer peer;
    benchpeer::PeerFolder folder("cycles-peer");
    peer.note = benchpeer::unavailable(folder);
    if (!peer.note.empty()) return peer;
    std::vector<std::string> args = {PELLAN_CYCLES_PEER, kPeerBudget};
    for (int n : kSizes) args.push_back(std::to_string(n));
    const benchpeer::PeerOutput output = benchpeer::runPeer(folder, std::move(args));
    peer.note = output.line("networkx ", peer.note);
    for (const std::string& line : output.lines) {
        if (line.rfind("grid ", 0) == 0) {
            std::istringstream s(line.substr(5));
            int n = 0;
            int v = 0;
            int e = 0;
            int complete = 0;
            PeerLine p;
            s >> n >> v >> e >> p.dimension >> p.cycles >> complete >> p.seconds;
            p.complete = complete != 0;
            if (s) peer.lines[n] = p;
        }
    }
    if (!output.exitedCleanly) {
        peer.note = output.missing();
        peer.lines.clear();
    }
    return peer;
}

void printSummary()
{
    const Peer peer = runPeer();
    std::printf("\nThermodynamic cycles on n x n species lattices (search with default limits: 100000 loops, 5 s;"
                " then independent selection)\npeer: %s\n",
                peer.note.c_str());
    const benchtable::Table table({-8, 7, 6, 13, 7, 11, 7, 10, 7, 18, 9});
    table.row({"lattice", "species", "pairs", "species loops", "loops", "independent", "E-V+1", "time ms", "capped",
               "peer simple cycles", "peer dim"});
    for (int n : kSizes) {
        const auto it = outcomes().find(n);
        if (it == outcomes().end()) continue;
        const Outcome& o = it->second;
        const int v = n * n;
        const int e = 2 * n * (n - 1);
        std::string peerCycles = "-";
        std::string peerDim = "-";
        const auto p = peer.lines.find(n);
        if (p != peer.lines.end()) {
            peerCycles = (p->second.complete ? "" : ">=") + std::to_string(p->second.cycles);
            if (!p->second.complete) peerCycles += " (10 s)";
            peerDim = std::to_string(p->second.dimension);
        }
        table.row({benchtable::format("%dx%d", n, n), v, e, o.speciesLoops, o.loops, o.independent, e - v + 1,
                   {o.slowestMs, "%.1f"}, o.stopped ? "yes" : "no", peerCycles, peerDim});
    }

    auto ms = [](int n) { return outcomes().count(n) ? outcomes()[n].slowestMs : NAN; };
    auto spans = [](int n) {
        const auto& o = outcomes()[n];
        return !o.stopped && static_cast<int>(o.independent) == 2 * n * (n - 1) - n * n + 1;
    };
    std::printf("\nGoals:\n");
    std::printf("  4x4 under 1 s: %s (%.1f ms)\n", ms(4) < 1000.0 ? "met" : "NOT met", ms(4));
    std::printf("  5x5 complete below the cap in under 2 s: %s (%.1f ms, %s)\n",
                ms(5) < 2000.0 && !outcomes()[5].stopped ? "met" : "NOT met", ms(5),
                outcomes()[5].stopped ? "capped" : "complete");
    std::printf("  6x6 returns within 1 s of the 5 s time cap: %s (%.1f ms, %s)\n",
                ms(6) < 6000.0 && outcomes()[6].stopped ? "met" : "NOT met", ms(6),
                outcomes()[6].stopped ? "capped" : "not capped");
    std::printf("  independent count = E-V+1 on complete searches: %s\n",
                spans(3) && spans(4) && spans(5) ? "met (3x3, 4x4, 5x5)" : "NOT met");
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.reporter().setCountersInColumns(true);
    runner.run();
    printSummary();
    return 0;
}
