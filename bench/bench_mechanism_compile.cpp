// Compiling a mechanism into the simulator's programs (rate law and its Jacobian, the
// parameter-gradient equations, no experiments) as a save or a first simulation does it:
// chains A0 = A1 = ... of 50 to 500 reversible steps, and a network of 200 species in 400
// reversible reactions of two reactants. Per size the time of one compile and the peak
// resident size it adds (VmHWM after it against VmRSS before, the peak reset just before),
// and the growth exponent of each between the smallest and the largest chain (1: linear).
// The check of the observables a save makes is timed on the largest chain.
// Goal: 500 pairs compile in under 1 s and under 100 MB.

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/vm/vm_observable.h"
#include "support/bench_runner.h"
#include "support/bench_table.h"
#include "support/resident_memory.h"

namespace {

constexpr int kChainSizes[] = {50, 100, 200, 300, 400, 500};
constexpr int kNetworkSpecies = 200;
constexpr int kNetworkReactions = 400;
constexpr double kGoalSeconds = 1.0;
constexpr double kGoalMB = 100.0;

std::string chainText(int pairs)
{
    std::string text;
    for (int i = 0; i < pairs; ++i) text += fmt::format("A{} = A{}\n", i, i + 1);
    return text;
}

// Reaction r joins S(r) and S(7r + 3) into S(13r + 101), all mod 200; the three differ.
std::string networkText()
{
    std::string text;
    for (int r = 0; r < kNetworkReactions; ++r) {
        const int a = r % kNetworkSpecies;
        int b = (7 * r + 3) % kNetworkSpecies;
        int c = (13 * r + 101) % kNetworkSpecies;
        if (b == a) b = (b + 1) % kNetworkSpecies;
        while (c == a || c == b) c = (c + 1) % kNetworkSpecies;
        text += fmt::format("S{} + S{} = S{}\n", a, b, c);
    }
    return text;
}

std::unique_ptr<kinetics::System> parsedModel(const std::string& text)
{
    auto model = std::make_unique<kinetics::System>();
    if (!kinetics::parseReactionsInto(text, *model).empty()) std::abort();
    model->metadata.reactionText = text;
    return model;
}

struct Figures {
    double seconds = NAN;
    double addedMB = NAN;
    std::size_t species = 0;
    std::size_t reactions = 0;
};

// In the order the runs were registered.
std::vector<std::pair<std::string, Figures>>& theFigures()
{
    static std::vector<std::pair<std::string, Figures>> figures;
    return figures;
}

Figures& figuresOf(const std::string& name)
{
    auto& figures = theFigures();
    for (auto& [known, f] : figures)
        if (known == name) return f;
    return figures.emplace_back(name, Figures{}).second;
}

const Figures* findFigures(const std::string& name)
{
    for (const auto& [known, f] : theFigures())
        if (known == name) return &f;
    return nullptr;
}

double theCheckSeconds = NAN;

// The check a save makes: every observable of a 500-pair chain's experiment compiles.
void checkObservables(benchmark::State& state)
{
    auto model = parsedModel(chainText(500));
    kinetics::Experiment experiment;
    experiment.observables = {"A500", "A0 + A250"};
    model->experiments.push_back(experiment);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int errors = 0;
        for (const kinetics::Experiment& e : model->experiments) errors |= kinetics::observableCompileErrors(e, *model);
        theCheckSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (errors != 0) state.SkipWithError("the observables do not compile");
    }
}

void compileModel(benchmark::State& state, const std::string& name, const std::string& text)
{
    const auto model = parsedModel(text);
    Figures& f = figuresOf(name);
    f.species = model->species.size();
    f.reactions = model->reactions.size();
    for (auto _ : state) {
        malloc_trim(0);
        if (!benchmemory::resetPeak()) {
            state.SkipWithError("the peak resident size cannot be reset");
            break;
        }
        const std::uint64_t before = benchmemory::statusBytes("VmRSS");
        auto start = std::chrono::steady_clock::now();
        {
            kinetics::Simulator simulator(*model, 0.0, 0.0, -1);
            simulator.compile();
            f.addedMB = double(benchmemory::statusBytes("VmHWM") - before) / 1e6;
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A fast compile is repeated for 0.2 s, so that the clock's grain does not decide the time.
        int compiles = 1;
        if (elapsed < 0.2) {
            start = std::chrono::steady_clock::now();
            for (compiles = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200); ++compiles) {
                kinetics::Simulator simulator(*model, 0.0, 0.0, -1);
                simulator.compile();
            }
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        f.seconds = elapsed / compiles;
    }
    state.counters["species"] = double(f.species);
    state.counters["added_MB"] = f.addedMB;
}

double exponent(double small, double large, double sizeRatio) { return std::log(large / small) / std::log(sizeRatio); }

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    for (const int pairs : kChainSizes) {
        const std::string name = fmt::format("chain/{}", pairs);
        benchmark::RegisterBenchmark(("BM_Compile/" + name).c_str(), [name, pairs](benchmark::State& s) {
            compileModel(s, name, chainText(pairs));
        })->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Compile/network", [](benchmark::State& s) {
        compileModel(s, "network", networkText());
    })->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaveObservableCheck/chain/500", checkObservables)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    runner.reporter().setCountersInColumns(true);
    runner.run();

    const auto& figures = theFigures();
    std::printf("\nCompiling a mechanism (no experiments): one compile, peak resident size it adds\n");
    const benchtable::Table table({-26, 8, 10, 10, 10});
    table.row({"mechanism", "species", "reactions", "s", "added MB"});
    for (const auto& [name, f] : figures)
        table.row({name, f.species, f.reactions, {f.seconds, "%.5f"}, {f.addedMB, "%.1f"}});

    const int smallest = kChainSizes[0];
    const int largest = kChainSizes[std::size(kChainSizes) - 1];
    const Figures* small = findFigures(fmt::format("chain/{}", smallest));
    const Figures* large = findFigures(fmt::format("chain/{}", largest));
    std::printf("\nThe save's check of the observables, chain of 500 pairs, one experiment: %.6f s\n", theCheckSeconds);
    if (small && large) {
        const double ratio = double(largest) / double(smallest);
        // A floor of 0.1 MB keeps the page counter's grain out.
        std::printf("\nGrowth exponent, chain of %d to %d pairs: time %.2f, memory %.2f (1: linear)\n", smallest,
                    largest, exponent(small->seconds, large->seconds, ratio),
                    exponent(std::max(small->addedMB, 0.1), std::max(large->addedMB, 0.1), ratio));
        const Figures& l = *large;
        const benchtable::Table goals({-30, 12, 10, 10});
        goals.row({"goal", "figure", "limit", "result"});
        goals.row({fmt::format("{} pairs: time (s)", largest), {l.seconds, "%.3f"}, {kGoalSeconds, "%.1f"},
                   benchtable::verdict(l.seconds, l.seconds < kGoalSeconds)});
        goals.row({fmt::format("{} pairs: added MB", largest), {l.addedMB, "%.1f"}, {kGoalMB, "%.0f"},
                   benchtable::verdict(l.addedMB, l.addedMB < kGoalMB)});
    }
    return 0;
}
