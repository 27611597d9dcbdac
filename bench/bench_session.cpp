// The project session's simulation cycle against the same work done directly,
// and the main-thread cost of starting a simulation job as the repository grows.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulator.h"
#include "plug_pellan/_mox/model/simulation_advance.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/operations/simulate.h"
#include "support/bench_runner.h"

namespace {

using mox::session::ProjectSession;

// Times a full simulation cycle through the session's commands and the same simulation at three
// lower levels: with the settle step, without it, and as a bare Simulator loop. A last benchmark
// times only the call that requests a job. Each of them makes a Host, whose session owns the
// document that buildProject fills before the first command. The session reports finished jobs
// through a callback, which Host turns into a blocking wait. Rates and concentrations are set by
// searching the model's parameters, so they can be set only after those have been built and
// distributed; a search that finds nothing changes nothing.
void setRate(kinetics::System& model, int reaction, double value)
{
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) p.value = value;
}

// Only the concentrations of the first mixstep are touched. Each is zeroed before the list is
// searched, so a species that isn't named starts at 0, and a name that matches no species is
// ignored.
void setInitial(kinetics::System& model, int experiment, const std::vector<std::pair<std::string, double>>& values)
{
    for (kinetics::ParameterInfo& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != 0) continue;
        p.value = 0.0;
        for (const auto& [name, value] : values)
            if (model.species[static_cast<std::size_t>(p.reagent)] == name) p.value = value;
    }
}

// A = B with one experiment of 41 measured points (model 0), or
// E + S = ES = E + P with 20 experiments over substrate (model 1), or with 100
// experiments (model 2) for a job above 10 ms.
void buildProject(xcore::document::ProjectDocument& document, int which)
{
    kinetics::System model;
    const bool enzyme = which >= 1;
    kinetics::parseReactionsInto(enzyme ? "E + S = ES = E + P" : "A = B", model);
    // Model 2 gives 100 experiments, model 1 gives 20 and model 0 gives 1.
    const int experiments = which == 2 ? 100 : enzyme ? 20 : 1;
    const double duration = enzyme ? 20.0 : 2.0;
    for (int e = 0; e < experiments; ++e) {
        kinetics::Experiment x;
        x.id = model.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = x.nextMixstepIndex++;
        step.duration = duration;
        x.mixsteps.push_back(step);
        x.observables = {enzyme ? "P" : "A"};
        model.experiments.push_back(std::move(x));
    }
    // The experiments must exist by now because initial concentrations are stored in them. The
    // setRate and setInitial calls below depend on this step.
    kinetics::distributeParameters(model, kinetics::buildParameters(model));
    if (enzyme) {
        // The index is that of the reaction direction, two for each equals sign: 0 to 3 for the
        // enzyme scheme and 0 to 1 for A = B.
        setRate(model, 0, 10.0);
        setRate(model, 1, 5.0);
        setRate(model, 2, 2.0);
        setRate(model, 3, 0.01);
    } else {
        setRate(model, 0, 2.0);
        setRate(model, 1, 1.0);
    }
    // For the enzyme models the substrate rises by 0.1 per experiment, from 0.5 to 2.4 with 20
    // experiments and to 10.4 with 100, so the experiments differ from each other.
    for (int e = 0; e < experiments; ++e) {
        if (enzyme)
            setInitial(model, e, {{"E", 0.1}, {"S", 0.5 + 0.1 * e}});
        else
            setInitial(model, e, {{"A", 1.0}});
        // The measured values are a flat 0.5 and not a real curve. The 41 times run from 0 to the
        // full duration, in steps of 0.05 for A = B and 0.5 for the enzyme.
        kinetics::Trace measured(1, 41);
        for (int i = 0; i <= 40; ++i) measured.addColumn(duration * i / 40.0, {0.5});
        // The mixstep refers to its data by the id that the repository hands out, so the trace has
        // to be added first.
        const int id = document.repository.add(std::move(measured));
        model.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs.resize(1);
        model.experiments[static_cast<std::size_t>(e)].mixsteps[0].dataRefs[0].traceId = id;
    }
    document.model = std::move(model);
    // The pointer is set after the move because the assignment replaces the whole model. It points
    // into the same document, which therefore has to stay where it is.
    document.model.repository = &document.repository;
}

// The mutex, condition variable and list are declared before the session because its callback uses
// them: members are destroyed in reverse order, so they outlive it. The document reference is
// initialised from the session and is valid only as long as the session lives.
struct Host {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::uint64_t> done;
    std::unique_ptr<ProjectSession> session;
    // The session's own document, arranged in place before the first command.
    xcore::document::ProjectDocument& document;

    Host()
        : session(std::make_unique<ProjectSession>([](const mox::session::FitCompletion&) {})),
          document(mox::session::documentForCommands(*session))
    {
        // The id is stored under the lock, and the waiter is notified after its release so that it
        // doesn't wake only to block on the mutex.
        session->setSimulationNotify([this](std::uint64_t id) {
            {
                std::lock_guard lock(mutex);
                done.push_back(id);
            }
            wake.notify_all();
        });
    }
    ~Host() { session.reset(); }

    std::uint64_t waitFor(std::uint64_t id)
    {
        std::unique_lock lock(mutex);
        // Testing the list before sleeping covers a job that finished before the wait began. Only
        // the newest id is compared, so jobs have to be requested and awaited one at a time.
        wake.wait(lock, [&] { return !done.empty() && done.back() == id; });
        return id;
    }

    // Mark all, request, wait, apply with its settle step.
    void cycle()
    {
        session->apply(mox::session::MarkSimulationDirty{-1});
        const auto job = std::get<mox::session::RequestSimulationResult>(
                             session->apply(mox::session::RequestSimulation{}))
                             .job;
        waitFor(job);
        const auto r = std::get<mox::session::ApplySimulationResult>(session->apply(mox::session::ApplySimulation{job}));
        // Any other outcome aborts, so a cycle that changed nothing can't pass as a fast one.
        if (r.outcome != mox::session::kApplied) std::abort();
    }
};

// The argument selects the model in buildProject. The setup lies outside the loop and is not
// timed, and the error sum is reported as a counter beside the time.
void BM_SessionCycle(benchmark::State& state)
{
    Host host;
    buildProject(host.document, static_cast<int>(state.range(0)));
    for (auto _ : state) host.cycle();
    state.counters["totalSSE"] = host.session->totalSSE();
}

void BM_OperationsSimulateAndSettle(benchmark::State& state)
{
    Host host;
    buildProject(host.document, static_cast<int>(state.range(0)));
    // Taking the options from the session makes the direct call simulate under the same settings
    // as the session's own jobs.
    const xcore::operations::SimulateOptions options = host.session->simulationOptions();
    for (auto _ : state) {
        xcore::operations::SimulationResult r = xcore::operations::simulate(host.document.model, {}, options);
        kinetics::SimulationState s;
        s.experiments = std::move(r.states);
        // The states are marked as adopted before they are advanced, so that this path includes
        // the settle step that the session performs on applying. The state is local, so each
        // iteration starts afresh.
        for (auto& e : s.experiments) e.status = kinetics::ExperimentState::Status::Adopted;
        benchmark::DoNotOptimize(mox::advanceSimulationStates(host.document.model, s, host.document.fitSetup.config));
    }
}

// Against the benchmark above, the difference is the settle step; against the one below, it is
// what simulate adds around the plain runs.
void BM_OperationsSimulate(benchmark::State& state)
{
    Host host;
    buildProject(host.document, static_cast<int>(state.range(0)));
    const xcore::operations::SimulateOptions options = host.session->simulationOptions();
    for (auto _ : state) benchmark::DoNotOptimize(xcore::operations::simulate(host.document.model, {}, options));
}

void BM_PlainRunExperiment(benchmark::State& state)
{
    Host host;
    buildProject(host.document, static_cast<int>(state.range(0)));
    const kinetics::System& model = host.document.model;
    for (auto _ : state) {
        // State, simulator and parameter vectors are created inside the loop, so their cost is
        // part of the measured time.
        kinetics::SimulationState s = kinetics::SimulationState::create(model);
        kinetics::Simulator simulator(model, 0.0, 0.0, -1);
        for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i) {
            const std::vector<double> p = kinetics::buildPVector(model, i);
            simulator.runExperiment(i, p.data(), s, false, nullptr, nullptr, nullptr, nullptr);
        }
        benchmark::DoNotOptimize(s);
    }
}

// Main-thread time of RequestSimulation with `range(0)` traces of 250 points in the repository.
void BM_RequestSimulation(benchmark::State& state)
{
    Host host;
    buildProject(host.document, 0);
    const int traces = static_cast<int>(state.range(0));
    // Starts at 1 because buildProject has already added one trace: an argument of 1000 adds 999
    // more.
    for (int i = 1; i < traces; ++i) {
        kinetics::Trace t(1, 250);
        for (int c = 0; c < 250; ++c) t.addColumn(c, {std::sin(c * 0.01 + i)});
        host.document.repository.add(std::move(t));
    }
    for (auto _ : state) {
        host.session->apply(mox::session::MarkSimulationDirty{-1});
        // Only the request lies between the two clock readings. Marking, waiting and applying are
        // left out, so the figure shows how long the calling thread is held up.
        const auto start = std::chrono::steady_clock::now();
        const auto job = std::get<mox::session::RequestSimulationResult>(
                             host.session->apply(mox::session::RequestSimulation{}))
                             .job;
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        host.waitFor(job);
        // The finished job is applied so that the next iteration starts with nothing outstanding.
        host.session->apply(mox::session::ApplySimulation{job});
    }
    // Size of the traces at 16 bytes per point: 1000 traces make 4 MB and 50000 make 200 MB.
    state.counters["MB"] = traces * 250.0 * 16.0 / 1e6;
}

}  // namespace

BENCHMARK(BM_SessionCycle)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperationsSimulateAndSettle)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OperationsSimulate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRunExperiment)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library count the time set by SetIterationTime. The iteration count is
// fixed because the requests are short beside the untimed waits, and reaching a minimum total time
// could take very many rounds.
BENCHMARK(BM_RequestSimulation)->Arg(1)->Arg(1000)->Arg(50000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}
