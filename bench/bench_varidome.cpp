// Varidome scaling: wall time of a whole confidence analysis without a pool
// and with pools of 1, 2, 4 and 8 threads, on a 3-parameter mass-action model
// (three boundary and three grid tasks) and an 8-parameter one (eight
// boundaries, 28 grids). Checks that every pooled run saves the same bytes as
// the run without a pool, and models the schedule from each task's CPU time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_table.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/varidome/varidome_run.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "xcore/worker_pool.h"
#include "support/bench_runner.h"
#include "bench_varidome_tasks.h"

namespace {

// Runs one confidence analysis per model and pool size on synthetic data and compares the wall
// times, the saved bytes and a modelled schedule. Model builds a kinetic system with noisy traces
// once per case; run() analyses it and returns an Outcome, which BM_Varidome appends to gResults.
// benchProgram reads gResults by position after the runs, so the order of registration, the pool
// list and the single iteration per benchmark belong together. The task times behind the schedule
// model come from the run without a pool, the first of each case.
constexpr int kPoints = 40;
// Both ends are sampled: point j lies at 8 * j / 39, so the spacing is about 0.205 and the last
// point falls on 8.
constexpr double kDuration = 8.0;

struct Case {
    const char* label;
    const char* reactions;
    const char* observable;
    std::vector<double> rates;
    int fixedReaction;  // a rate constant held fixed, -1 none
    int experiments;
    int gridSteps;
    int maxTrials;
    int maxIterations;
};

// The rates are indexed by a parameter's reaction. Two reversible steps give four rate constants,
// and holding number 3 leaves three free; four steps give eight, all free. The pairs of free
// parameters make 3 and 8 * 7 / 2 = 28 grids.
const Case kCases[] = {
    {"3-param", "A = B = C", "A + 0.5*B + 1.5*C", {1.0, 0.3, 0.6, 0.1}, 3, 2, 10, 100, 500},
    {"8-param", "A = B = C = D = E", "A + 0.6*B + 1.4*C + 0.3*D + 0.8*E",
     {1.2, 0.3, 0.8, 0.2, 0.5, 0.4, 0.9, 0.1}, -1, 2, 3, 8, 40},
};

// Builds the system in a fixed order: reactions, experiments, parameters, their values, then data
// simulated from those values. The system ends up pointing at the repository beside it, so a
// copied or moved Model would still point into the old object; BM_Varidome keeps it behind a
// unique_ptr.
struct Model {
    kinetics::TraceRepository repository;
    kinetics::System system;

    explicit Model(const Case& c)
    {
        // A non-empty result means the reactions did not parse, and without a model there is
        // nothing to measure.
        if (!kinetics::parseReactionsInto(c.reactions, system).empty()) std::abort();
        for (int e = 0; e < c.experiments; ++e) {
            kinetics::Experiment x;
            x.id = system.nextExperimentId++;
            kinetics::Mixstep step;
            step.index = x.nextMixstepIndex++;
            step.duration = kDuration;
            x.mixsteps.push_back(step);
            x.observables = {c.observable};
            x.metadata.fitObservables[0] = true;
            x.metadata.integratorErrorTolerance = 1e-8;
            system.experiments.push_back(std::move(x));
        }
        // Comes after the experiments are in place, because the loops below set values in the
        // experiments' own parameter lists as well as in the system's.
        kinetics::distributeParameters(system, kinetics::buildParameters(system));
        for (kinetics::ParameterInfo& p : system.parameters) {
            if (p.kind != kinetics::ParameterKind::RateConstant) continue;
            p.value = c.rates[static_cast<std::size_t>(p.reaction)];
            // With fixedReaction at -1 no reaction index matches and the rates stay free.
            if (p.reaction == c.fixedReaction) {
                p.group = 1;
                p.fit = false;
            }
        }
        for (int e = 0; e < c.experiments; ++e) {
            for (kinetics::ParameterInfo& p : system.experiments[static_cast<std::size_t>(e)].parameters) {
                if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != 0) continue;
                // Reagent 0 starts at 1.0 in the first experiment and 1.5 in the second, reagent 1
                // at 0 and 0.2, the others at 0. The starting concentrations differ between
                // experiments but are not fitted.
                p.value = p.reagent == 0 ? 1.0 + 0.5 * e : (p.reagent == 1 ? 0.2 * e : 0.0);
                p.fit = false;
            }
        }
        // Measured data: the model at its own values plus Gaussian noise.
        fitting::FitSimulator sim(system, nullptr, fitting::FitDomain::wholeSystem(system));
        // Has to follow the assignments above, since the simulated curves are the truth that the
        // noise is added to.
        sim.simulateAllFromSystem();
        // The seed is fixed and one generator serves the experiments in turn, so the data are the
        // same at each start of the program with the same standard library.
        std::mt19937 rng(20261216);
        std::normal_distribution<double> noise(0.0, 0.01);
        for (int e = 0; e < c.experiments; ++e) {
            kinetics::Trace trace(1);
            for (int j = 0; j < kPoints; ++j) {
                const double t = kDuration * j / (kPoints - 1);
                trace.addColumn(t, {sim.getSimulatedObservable(e, 0, t, false) + noise(rng)});
            }
            kinetics::Experiment& x = system.experiments[static_cast<std::size_t>(e)];
            x.mixsteps[0].dataRefs.resize(1);
            // The experiment refers to its trace by the id that the repository hands out.
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(trace));
        }
        system.repository = &repository;
    }
};

struct Outcome {
    double seconds = 0.0;
    long trials = 0;
    std::vector<char> bytes;
    varidomemodel::TaskTimes tasks;  // the run without a pool only
};

// Zero threads means no pool at all, which is not the same as a pool of one. The timed span covers
// the analysis alone: starting the pool, counting trials and saving lie outside it.
Outcome run(const Case& c, const Model& model, unsigned threads)
{
    fitting::FitConfig config;
    config.solver = 1;
    config.maxIterations = c.maxIterations;
    fitting::VaridomeConfig settings;
    settings.gridSteps = c.gridSteps;
    settings.rules.maxTrials = c.maxTrials;
    std::unique_ptr<xcore::WorkerPool> pool;
    // Created before the clock starts, so thread creation is not timed. For zero threads the
    // pointer stays null.
    if (threads > 0) pool = std::make_unique<xcore::WorkerPool>(threads);
    // Atomic because the callback may run on several pool threads at once.
    std::atomic<long> boundaryTrials{0};
    // Without a pool every record comes from this thread.
    varidomemodel::TaskRecorder recorder;
    fitting::FitRunContext ctx;
    // Relaxed order is enough for a plain count that is read after the analysis has returned. The
    // recorder is used only without a pool, where one thread calls it.
    ctx.traceCallback = [&](const std::string& id, const std::string& event,
                            const fitting::FitRunContext::TraceFields& fields) {
        if (id == "B1") boundaryTrials.fetch_add(1, std::memory_order_relaxed);
        if (!pool) recorder.record(event, fields);
    };
    ctx.cellCallback = [&](int pi, int pj, int, int, int) {
        if (!pool) recorder.cell(pi, pj);
    };
    recorder.begin();
    const auto start = std::chrono::steady_clock::now();
    const fitting::VaridomeResults r =
        fitting::computeVaridomeParallel(model.system, config, settings, pool.get(), {}, {}, {}, ctx, {}, {});
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!pool) out.tasks = recorder.end();
    out.trials = boundaryTrials.load() + 1;  // the baseline
    // Each grid adds its cells of non-zero status less one: 100 such cells count as 99 trials.
    for (const auto& g : r.grids)
        out.trials += std::count_if(g.cells.begin(), g.cells.end(), [](const auto& t) { return t.status != 0; }) - 1;
    // The serialised results are kept whole, so that the summary can compare runs byte for byte.
    xcore::MemSink sink(out.bytes);
    r.saveBinary(sink);
    return out;
}

// One list per case, in the order of the pools array. Entry 0 is the run without a pool and entry
// 1 the pool of one thread.
std::vector<Outcome> gResults[2];

void BM_Varidome(benchmark::State& state, int caseIndex, unsigned threads)
{
    const Case& c = kCases[caseIndex];
    // Built on first use and then shared by the case's runs, so that they analyse identical data.
    // Building does not show in the result, which uses manual time.
    static std::unique_ptr<Model> models[2];
    if (!models[caseIndex]) models[caseIndex] = std::make_unique<Model>(c);
    for (auto _ : state) {
        Outcome o = run(c, *models[caseIndex], threads);
        // Hands over the time taken inside run(), as UseManualTime requires.
        state.SetIterationTime(o.seconds);
        state.counters["trials"] = static_cast<double>(o.trials);
        gResults[caseIndex].push_back(std::move(o));
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The summary relies on this order and on the count of five.
    const unsigned pools[] = {0, 1, 2, 4, 8};
    for (int k = 0; k < 2; ++k) {
        for (unsigned t : pools) {
            const std::string name = std::string("varidome/") + kCases[k].label + "/" +
                                     (t == 0 ? std::string("no-pool") : "pool-" + std::to_string(t));
            // k and t are captured by value because the lambda runs later, inside runner.run().
            // The single iteration makes each benchmark append one Outcome.
            benchmark::RegisterBenchmark(name.c_str(), [k, t](benchmark::State& s) { BM_Varidome(s, k, t); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    runner.reporter().setCountersInColumns(true);
    runner.run();

    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\nVaridome scaling (cores: %u)\n", cores);
    const benchtable::Table table({-8, -8, 10, 9, 7, 10, 9, 6});
    table.row({"model", "pool", "time[s]", "speed-up", "goal", "trials/s", "bytes", "met"});
    for (int k = 0; k < 2; ++k) {
        const auto& rs = gResults[k];
        // A filter or repetitions change the number of outcomes, and the positions would then no
        // longer match pools, so the case is left out.
        if (rs.size() != 5) continue;
        // Three boundaries bound the useful threads of the small model; the
        // large one keeps 8 threads 80 % busy.
        const unsigned tasks = k == 0 ? 3u : 8u;
        const double perCore = k == 0 ? 0.7 : 0.8;
        const double base = rs[1].seconds;  // one pool thread
        for (std::size_t i = 0; i < rs.size(); ++i) {
            const unsigned t = pools[i];
            const double speedUp = base / rs[i].seconds;
            // The goal grows with the smallest of threads, cores and tasks. With 4 threads on 8
            // cores it is 0.7 * 3 = 2.1 for the small model and 0.8 * 4 = 3.2 for the large one.
            const double goal = t == 0 ? 0.0 : perCore * std::min({t, cores, tasks});
            const bool same = rs[i].bytes == rs[0].bytes;
            // The last column needs both the speed-up and equal bytes: a fast run with different
            // results counts as "no". The run without a pool has no goal.
            table.row({kCases[k].label, t == 0 ? "none" : std::to_string(t), {rs[i].seconds, "%.3f"},
                       {speedUp, "%.2f"}, {goal, "%.2f"}, {rs[i].trials / rs[i].seconds, "%.1f"},
                       same ? "equal" : "DIFFER", t == 0 ? "-" : (speedUp >= goal && same ? "yes" : "no")});
        }
    }

    // The schedule on an ideal pool, from the CPU time of each task of the run
    // without a pool: what the order of the tasks costs, whatever else runs.
    std::printf("\nVaridome schedule model (CPU seconds of each task of the run without a pool)\n");
    for (int k = 0; k < 2; ++k) {
        if (gResults[k].size() != 5) continue;
        const varidomemodel::TaskTimes& t = gResults[k][0].tasks;
        const auto sum = [](const std::vector<double>& v) {
            double s = 0.0;
            for (double x : v) s += x;
            return s;
        };
        // The longest task is a lower bound for its phase however many workers there are. An empty
        // list gives 0, as max_element would return an end iterator that must not be read.
        const auto longest = [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
        };
        std::printf("%s: total %.3f s; baseline %.3f s; %zu boundaries %.3f s (longest %.3f); %zu grids %.3f s "
                    "(longest %.3f); tail %.4f s\n",
                    kCases[k].label, t.total(), t.baseline, t.boundaries.size(), sum(t.boundaries),
                    longest(t.boundaries), t.grids.size(), sum(t.grids), longest(t.grids), t.tail);
        std::printf("  boundaries:");
        for (double x : t.boundaries) std::printf(" %.3f", x);
        std::printf("\n  grids:");
        for (double x : t.grids) std::printf(" %.3f", x);
        // openings is a list of lists, so both the count and the seconds are summed over the inner
        // ones.
        std::size_t opening = 0;
        double openingSeconds = 0.0;
        for (const auto& g : t.openings) {
            opening += g.size();
            openingSeconds += sum(g);
        }
        std::printf("\n  opening trials: %zu (%.3f s); start-cell neighbours seeded elsewhere: %d\n", opening,
                    openingSeconds, t.openingMisses);
        std::printf("  %-8s %10s %8s %10s %8s %10s %8s\n", "workers", "phased[s]", "per core", "overlap[s]",
                    "per core", "+opening", "per core");
        // "per core" is the total CPU time over workers times makespan, where 1.0 means that no
        // worker idles. A total of 12 s done by 4 workers in 4 s gives 12 / 16 = 0.75.
        for (unsigned w : {1u, 2u, 3u, 4u, 8u}) {
            const double phased = varidomemodel::phasedMakespan(t, w);
            const double overlapped = varidomemodel::overlappedMakespan(t, w);
            const double split = varidomemodel::overlappedMakespan(t, w, true);
            std::printf("  %-8u %10.3f %8.3f %10.3f %8.3f %10.3f %8.3f\n", w, phased, t.total() / (w * phased),
                        overlapped, t.total() / (w * overlapped), split, t.total() / (w * split));
        }
    }
    return 0;
}
