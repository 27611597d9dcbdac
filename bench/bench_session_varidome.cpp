// A Varidome run through the project session (start, progress messages
// applied as they come, end applied) against the same run called directly,
// on pools of 1, 2, 4 and 8 threads, for a 3-parameter model with grids of 10
// steps. Prints wall times, the session's overhead, speed-ups, and whether
// every run saved the same Varidome record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/bench_table.h"
#include "fitting/config/solver_settings.h"
#include "fitting/driver/fit_observables.h"
#include "fitting/driver/run_fit.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/varidome/varidome_run.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "project/document/project_document.h"
#include "plug_pellan/_mox/operations/varidome.h"
#include "xcore/worker_pool.h"
#include "support/bench_runner.h"

namespace {

using Clock = std::chrono::steady_clock;
using mox::session::ProjectSession;

constexpr int kPoints = 40;
constexpr double kDuration = 8.0;
constexpr int kExperiments = 2;
// Entry 0, the single thread, is the baseline for the speed-up columns and the record comparison,
// so it has to stay first. The result arrays and the loops in benchProgram assume four entries.
constexpr unsigned kPools[] = {1, 2, 4, 8};

// A = B = C, k-2 held: k+1, k-1 and k+2 free; two experiments of noisy data.
void buildProject(xcore::document::ProjectDocument& document, const xcore::Settings& settings)
{
    // The project is built inside the given document, since the session and the direct run must
    // both work from this one model.
    kinetics::System& model = document.model;
    if (!kinetics::parseReactionsInto("A = B = C", model).empty()) std::abort();
    for (int e = 0; e < kExperiments; ++e) {
        kinetics::Experiment x;
        x.id = model.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = x.nextMixstepIndex++;
        step.duration = kDuration;
        x.mixsteps.push_back(step);
        x.observables = {"A + 0.5*B + 1.5*C"};
        x.metadata.integratorErrorTolerance = 1e-8;
        model.experiments.push_back(std::move(x));
    }
    // The experiments must exist by now: the loop over each experiment's own parameters further
    // down relies on them having been handed out here.
    kinetics::distributeParameters(model, kinetics::buildParameters(model));
    // Indexed by reaction number, forward before reverse for each step: k+1 = 1.0, k-1 = 0.3, k+2
    // = 0.6, k-2 = 0.1.
    const double rates[] = {1.0, 0.3, 0.6, 0.1};
    for (kinetics::ParameterInfo& p : model.parameters) {
        if (p.kind != kinetics::ParameterKind::RateConstant) continue;
        p.value = rates[p.reaction];
        // Holding reaction 3 leaves three fitted rates, the number that the task count in
        // benchProgram is based on.
        if (p.reaction == 3) {
            p.group = 1;
            p.fit = false;
        }
    }
    for (int e = 0; e < kExperiments; ++e) {
        for (kinetics::ParameterInfo& p : model.experiments[static_cast<std::size_t>(e)].parameters) {
            if (p.kind != kinetics::ParameterKind::InitialConcentration) continue;
            // Reagent 0 starts at 1.0 in the first experiment and 1.5 in the second; the other
            // reagents start at zero.
            p.value = p.reagent == 0 ? 1.0 + 0.5 * e : 0.0;
            p.fit = false;
        }
    }
    // The simulation has to follow the assignments above, because its curves at the true rates
    // become the data once noise is added.
    fitting::FitSimulator sim(model, nullptr, fitting::FitDomain::wholeSystem(model));
    sim.simulateAllFromSystem();
    // A fixed seed gives the same noise on each start of the program with the same library, so
    // boundaries can be compared between builds.
    std::mt19937 rng(20261216);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (int e = 0; e < kExperiments; ++e) {
        kinetics::Trace trace(1);
        for (int j = 0; j < kPoints; ++j) {
            // Dividing by kPoints - 1 puts samples on both ends: j = 0 gives 0 and j = 39 gives
            // exactly 8.
            const double t = kDuration * j / (kPoints - 1);
            trace.addColumn(t, {sim.getSimulatedObservable(e, 0, t, false) + noise(rng)});
        }
        kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
        x.mixsteps[0].dataRefs.resize(1);
        x.mixsteps[0].dataRefs[0].traceId = document.repository.add(std::move(trace));
    }
    // The model keeps a plain pointer into the document, so the document must stay where it is for
    // as long as the model is used.
    model.repository = &document.repository;
    document.fitSetup.config.function = 18;
    document.fitSetup.config.data = 2;
    document.fitSetup.config.solver = 1;
    // Derived only after the three selections above are stored, because it starts from the stored
    // configuration.
    const fitting::FitConfig config =
        fitting::withSolverSettings(document.fitSetup.config, settings.solver, fitting::FitConfig::Global, -1);
    fitting::computeFitObservables(model, config);
    // The finished fit is stored in the document before Host asks the session to prepare the
    // Varidome configuration.
    document.results.lastFit = fitting::runFit(config, model, std::nullopt, {});
    document.results.hasLastFit = true;
}

// Empty bytes mean that no run has been stored yet; keepBest and the summary both test for that.
// Only direct() fills the bounds.
struct Outcome {
    double seconds = 0.0;
    std::vector<char> bytes;
    // name -> (lower, best, upper), for comparing boundaries across builds.
    std::map<std::string, std::array<double, 3>> bounds;
};

// Takes the results by value, so clearing the elapsed time leaves the caller's copy alone. With
// the time kept in, two otherwise equal records would differ in their bytes.
std::vector<char> recordBytes(fitting::VaridomeResults results)
{
    results.elapsedSeconds = 0.0;  // the session stamps its own
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    results.saveBinary(sink);
    return bytes;
}

// The shell's part: notify callbacks queue (kind, id); the main thread applies them.
class Host {
public:
    // The document reference is obtained from the session, so session must stay declared before
    // document. The callbacks capture this, which ties them to the object's address.
    Host() : session(ProjectSession::FitCompletionCallback{}), document(mox::session::documentForCommands(session))
    {
        session.setVaridomeNotify([this](std::uint64_t id) { post(true, id); });
        session.setVaridomeProgressNotify([this](std::uint64_t id) { post(false, id); });
        session.setVaridomeGridSteps(10);
        buildProject(document, session.settings());
        session.apply(mox::session::PrepareVaridomeConfig{});
        // Built after the prepare command and then reused by both kinds of run. runOnce changes
        // the thread count only in its own copy.
        run = xcore::operations::buildVaridomeRun(document, session.settings(), 1);
    }

    // Starts one job and then acts as the message loop, applying messages on the calling thread
    // until the end message of that job has been applied.
    Outcome runOnce(unsigned threads)
    {
        session.resizeFitPool(static_cast<int>(threads));
        mox::session::StartVaridome start;
        start.fitConfig = run.fitConfig;
        start.varidomeConfig = run.varidomeConfig;
        start.varidomeConfig.threads = static_cast<int>(threads);
        start.observableCount = run.observableCount;
        start.useThreadPool = true;
        // Resizing the pool and copying the configuration are done by now, so the time covers the
        // start command, the computation and the applying of messages.
        const Clock::time_point begin = Clock::now();
        const auto job = std::get<mox::session::StartVaridomeResult>(session.apply(start)).jobId;
        // A job id of 0 is treated as a failed start; waiting for its end message could block
        // forever.
        if (job == 0) std::abort();
        for (;;) {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and also a message that was queued before
            // this thread began to wait.
            wake_.wait(lock, [this] { return !queue_.empty(); });
            const auto [end, id] = queue_.front();
            queue_.pop_front();
            // The lock is released before a command is applied, so post() can keep queueing
            // meanwhile. A callback made from inside apply would otherwise block on this same
            // mutex.
            lock.unlock();
            if (!end) {
                session.apply(mox::session::ApplyVaridomeProgress{id});
            } else if (id == job) {
                if (std::get<mox::session::ApplyOutcome>(session.apply(mox::session::ApplyVaridome{id})) != 0)
                    std::abort();
                break;
            }
        }
        Outcome out;
        // The clock is read before the record is serialised, which keeps that work out of the
        // measured time.
        out.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        out.bytes = recordBytes(*session.varidomeResults());
        return out;
    }

    Outcome direct(unsigned threads)
    {
        // The pool is created before the clock starts, so starting its threads is not counted,
        // just as runOnce resizes its pool beforehand.
        xcore::WorkerPool pool(threads);
        const Clock::time_point begin = Clock::now();
        fitting::VaridomeResults r = fitting::computeVaridomeParallel(document.model, run.fitConfig,
                                                                      run.varidomeConfig, &pool, {}, {}, {}, {}, {}, {});
        Outcome out;
        out.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        // The bounds must be copied out before the results are moved into recordBytes below.
        for (const auto& [name, b] : r.boundaries) out.bounds[name] = {b.lowerBound, b.bestFitValue, b.upperBound};
        out.bytes = recordBytes(std::move(r));
        return out;
    }

    ProjectSession session;
    // The session's own document, arranged in place before the first command.
    xcore::document::ProjectDocument& document;
    xcore::operations::VaridomeRun run;

private:
    // Called by the session's notify callbacks. The lock ends before the notification, so the
    // woken thread does not run straight into a held mutex.
    void post(bool end, std::uint64_t id)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(end, id);
        }
        wake_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<bool, std::uint64_t>> queue_;
};

Host& host()
{
    // Built on first use, inside the first benchmark that runs. Manual timing keeps the model
    // building and the initial fit out of the figures.
    static Host h;
    return h;
}

// Best of the iterations, per pool size.
Outcome gDirect[4], gSession[4];

void keepBest(Outcome& best, Outcome o)
{
    // Time and record are replaced together, so they belong to the same run. With iterations of
    // 1.30 s and 1.25 s the second is kept; on a tie the first stays.
    if (best.bytes.empty() || o.seconds < best.seconds) best = std::move(o);
}

void BM_Direct(benchmark::State& state, int index)
{
    for (auto _ : state) {
        Outcome o = host().direct(kPools[index]);
        // Reports the time measured inside direct(), and must read it before the outcome is moved
        // away.
        state.SetIterationTime(o.seconds);
        keepBest(gDirect[index], std::move(o));
    }
}

void BM_Session(benchmark::State& state, int index)
{
    for (auto _ : state) {
        Outcome o = host().runOnce(kPools[index]);
        state.SetIterationTime(o.seconds);
        keepBest(gSession[index], std::move(o));
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The index is captured by value because the lambdas run later, in runner.run(), when the loop
    // variable is gone.
    for (int i = 0; i < 4; ++i) {
        const std::string pool = "pool-" + std::to_string(kPools[i]);
        benchmark::RegisterBenchmark(("session_varidome/direct/" + pool).c_str(),
                                     [i](benchmark::State& s) { BM_Direct(s, i); })
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("session_varidome/session/" + pool).c_str(),
                                     [i](benchmark::State& s) { BM_Session(s, i); })
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    runner.run();

    // hardware_concurrency may return 0 when the count is unknown; the goal would then become
    // zero.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Three boundary tasks, then three grid tasks: at most three threads are busy.
    const unsigned tasks = 3;
    std::printf("\nVaridome through the session against the direct run (3 parameters, grids of 10; cores: %u)\n",
                cores);
    const benchtable::Table table({-6, 10, 11, 9, 9, 9, 7, 9, 5});
    table.row({"pool", "direct[s]", "session[s]", "overhead", "speed-up", "sess.su", "goal", "record", "met"});
    for (int i = 0; i < 4; ++i) {
        if (gDirect[i].bytes.empty() || gSession[i].bytes.empty()) continue;
        const unsigned t = kPools[i];
        // A session run of 1.03 s against a direct run of 1.00 s gives 3.0 percent.
        const double overhead = 100.0 * (gSession[i].seconds / gDirect[i].seconds - 1.0);
        const double speedUp = gDirect[0].seconds / gDirect[i].seconds;
        const double sessionSpeedUp = gSession[0].seconds / gSession[i].seconds;
        // Asks for 70 percent of the ideal speed-up: 8 threads on 8 cores still have only 3 tasks,
        // so the goal is 2.1, while a pool of 2 needs 1.4.
        const double goal = 0.7 * std::min({t, cores, tasks});
        // Both records are compared with the direct single-thread one, so a change that comes from
        // the pool size shows up as well as one that comes from the session.
        const bool same = gSession[i].bytes == gDirect[0].bytes && gDirect[i].bytes == gDirect[0].bytes;
        table.row({t, {gDirect[i].seconds, "%.3f"}, {gSession[i].seconds, "%.3f"}, {overhead, "%.1f%%"},
                   {speedUp, "%.2f"}, {sessionSpeedUp, "%.2f"}, {goal, "%.2f"}, same ? "equal" : "DIFFER",
                   overhead < 5.0 && sessionSpeedUp >= goal && same ? "yes" : "no"});
    }
    // Skipped when the single-thread direct benchmark did not run, for example because a filter
    // left it out.
    if (!gDirect[0].bounds.empty()) {
        std::printf("\nboundaries (direct, pool 1): name lower best upper\n");
        const benchtable::Table bounds({-8, 15, 15, 15});
        for (const auto& [name, b] : gDirect[0].bounds)
            bounds.row({name, {b[0], "%.9g"}, {b[1], "%.9g"}, {b[2], "%.9g"}});
    }
    return 0;
}
