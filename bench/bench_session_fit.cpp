// A model fit through the project session (StartModelFit, the worker, the
// completion callback, ApplyFit) against fitting::runFit called directly on
// copies of the same model and data with the configuration the session
// prepared and the session's own pool. Two problems, both noise-free data:
// A = B with one experiment (B observed, 41 points of the closed form) and
// E + S = ES = E + P with 20 experiments (S0 from 0.5 to 10, P observed, 50
// points each, simulated at the truth with a tight tolerance).
// Goal: the session adds under 5 % to the fit's time.
// Peer: the first-order fit with scipy.optimize.least_squares over
// solve_ivp(Radau); fitted constants agree to 1e-6 relative; time ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/driver/fit_outcome.h"
#include "fitting/driver/run_fit.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/live_trace_sink.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "support/python_peer.h"
#include "project/document/project_document.h"
#include "support/bench_runner.h"

namespace {

using mox::session::ProjectSession;

// Fits two reaction models to noise-free data, through the session's commands and by calling
// runFit on cloned data, then compares times and fitted constants. prepare fills one entry of
// gCases per problem with a running session, the configuration it used and the copies. The
// benchmarks look their entry up by label and leave their last results in it for the summary. In a
// problem, rateNames, truth and start run in parallel, in reaction order. At the end a Python
// script repeats the fit of the first-order problem.
struct Problem {
    const char* label;
    std::string reactions;
    std::vector<std::string> rateNames;
    std::vector<double> truth;
    std::vector<double> start;
    int experiments;
    int points;
    double duration;
};

// The peer script repeats these numbers as literals: 41 points up to 4.0, the truth 2 and 1, and
// the start 1.2 and 0.6. A change here needs the same change there, or the two would fit different
// problems.
const Problem kFirstOrder{"A = B", "A = B", {"k+1", "k-1"}, {2.0, 1.0}, {1.2, 0.6}, 1, 41, 4.0};
const Problem kEnzyme{"E + S = ES = E + P",
                      "E + S = ES\nES = E + P",
                      {"k+1", "k-1", "k+2", "k-2"},
                      {2.0, 1.0, 1.5, 0.3},
                      {3.0, 0.7, 1.0, 0.4},
                      20,
                      50,
                      10.0};

// The reaction number indexes k without a check, so k needs an entry for each reaction that has a
// rate constant.
void setRates(kinetics::System& system, const std::vector<double>& k)
{
    for (kinetics::ParameterInfo& p : system.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant) p.value = k[static_cast<std::size_t>(p.reaction)];
}

// The problem's model with measured data made at the truth, in the document.
void loadProblem(const Problem& problem, xcore::document::ProjectDocument& document)
{
    kinetics::System& system = document.model;
    // A non-empty return carries parse errors; going on without a complete model would be
    // pointless, so the program stops.
    if (!kinetics::parseReactionsInto(problem.reactions, system).empty()) std::abort();
    const std::string observed = problem.experiments == 1 ? "B" : "P";
    for (int e = 0; e < problem.experiments; ++e) {
        kinetics::Experiment x;
        x.id = system.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = x.nextMixstepIndex++;
        step.duration = problem.duration;
        x.mixsteps.push_back(step);
        x.observables = {observed};
        // The data is made with this tight tolerance, and 1e-10 replaces it further down for the
        // fit, so that the data's own integration error stays small beside the fit's.
        x.metadata.integratorErrorTolerance = 1e-12;
        system.experiments.push_back(std::move(x));
    }
    kinetics::distributeParameters(system, kinetics::buildParameters(system));
    for (int e = 0; e < problem.experiments; ++e) {
        // Spreads the substrate evenly: experiment 0 gets 0.5, experiment 10 gets 5.5 and
        // experiment 19 gets 10. The max avoids 0 / 0 when there is one experiment.
        const double s0 = 0.5 + 9.5 * e / std::max(1, problem.experiments - 1);
        for (kinetics::ParameterInfo& p : system.experiments[static_cast<std::size_t>(e)].parameters) {
            if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != 0) continue;
            const std::string& s = system.species[static_cast<std::size_t>(p.reagent)];
            p.value = s == "A" || s == "E" ? 1.0 : s == "S" ? s0 : 0.0;
            // Initial concentrations are held fixed, so that they can't make up for a wrong rate
            // constant.
            p.fit = false;
        }
    }
    // The true rates have to be in the model before the simulation that makes the data. The
    // starting values replace them only at the end; the other way round, the fit would begin at
    // its own solution.
    setRates(system, problem.truth);
    fitting::FitSimulator sim(system, nullptr, fitting::FitDomain::wholeSystem(system));
    sim.simulateAllFromSystem();
    for (int e = 0; e < problem.experiments; ++e) {
        kinetics::Trace trace(1, static_cast<std::size_t>(problem.points));
        for (int j = 0; j < problem.points; ++j) {
            // Dividing by points - 1 puts the first point at 0 and the last exactly at the
            // duration: 41 points over 4.0 are 0.1 apart.
            const double t = problem.duration * j / (problem.points - 1);
            trace.addColumn(t, {sim.getSimulatedObservable(e, 0, t, false)});
        }
        kinetics::Experiment& x = system.experiments[static_cast<std::size_t>(e)];
        // The reference holds the id under which the repository stored the trace, which links the
        // measured curve to this mixstep.
        x.mixsteps[0].dataRefs.resize(1);
        x.mixsteps[0].dataRefs[0].traceId = document.repository.add(std::move(trace));
        x.metadata.integratorErrorTolerance = 1e-10;
    }
    system.repository = &document.repository;
    setRates(system, problem.start);
}

// A session with a completion callback that wakes the caller, as the shell's
// message would at its next dispatch.
struct Host {
    std::mutex mutex;
    std::condition_variable wake;
    // Id of the last completed job, written and read under the mutex. 0 means that none has
    // completed, which fits with 0 also being the id of a fit that didn't start.
    std::uint64_t finished = 0;
    std::unique_ptr<ProjectSession> session;
    // The session's own document, arranged in place before the first command.
    xcore::document::ProjectDocument& document;

    // The callback captures this, so a Host must stay at one address while its session lives; Case
    // holds it through a pointer.
    Host()
        : session(std::make_unique<ProjectSession>([this](const mox::session::FitCompletion& c) {
              {
                  std::lock_guard lock(mutex);
                  finished = c.job;
              }
              wake.notify_all();
          })),
          document(mox::session::documentForCommands(*session))
    {
    }
    // Ends the session first, while the mutex and condition variable that its callback uses still
    // exist.
    ~Host() { session.reset(); }

    // Start, wait for the completion, apply: what one fit costs through the session.
    bool fitOnce()
    {
        const auto started = std::get<mox::session::StartModelFitResult>(session->apply(mox::session::StartModelFit{}));
        // Without a job no completion would ever arrive, and the wait below would not end.
        if (started.job == 0) return false;
        {
            std::unique_lock lock(mutex);
            // Comparing ids also covers a fit that completed before the wait began, and ignores
            // wake-ups for any other job.
            wake.wait(lock, [&] { return finished == started.job; });
        }
        return std::get<mox::session::ApplyOutcome>(session->apply(mox::session::ApplyFit{started.job})) ==
               mox::session::kApplied;
    }
};

// Holds what both benchmarks of a problem need and what they produce. The repository sits behind a
// pointer so that the address stored in model.repository stays valid if the Case itself is moved.
struct Case {
    const Problem* problem;
    std::unique_ptr<Host> host;
    fitting::FitConfig config;
    // Copies as the job makes them.
    std::unique_ptr<kinetics::TraceRepository> repository;
    kinetics::System model;
    fitting::FitResults session;
    fitting::FitResults direct;
};

// A std::map doesn't move its entries when others are added, so the references returned by prepare
// and at() stay good until the map is cleared.
std::map<std::string, Case> gCases;

Case& prepare(const Problem& problem)
{
    Case& c = gCases[problem.label];
    c.problem = &problem;
    c.host = std::make_unique<Host>();
    loadProblem(problem, c.host->document);
    // One session fit gives the configuration the session prepares.
    const auto started =
        std::get<mox::session::StartModelFitResult>(c.host->session->apply(mox::session::StartModelFit{}));
    // The configuration comes back from the start command itself, so the direct runs use exactly
    // what the session worked out for its own job.
    c.config = started.config;
    {
        std::unique_lock lock(c.host->mutex);
        c.host->wake.wait(lock, [&] { return c.host->finished == started.job; });
    }
    // The job is finished and applied before the document is cloned, so no fit is under way while
    // the copies are made.
    c.host->session->apply(mox::session::ApplyFit{started.job});
    c.repository = std::make_unique<kinetics::TraceRepository>(c.host->document.repository.clone());
    c.model = c.host->document.model.clone();
    // The cloned model must point at the cloned repository; otherwise the direct fits would read
    // the session's data instead of their own.
    c.model.repository = c.repository.get();
    return c;
}

// Each iteration is one complete start, wait and apply. at() throws if prepare has not run for the
// problem. The last results are copied after the loop, outside the measured time.
void BM_Session(benchmark::State& state, const Problem* problem)
{
    Case& c = gCases.at(problem->label);
    for (auto _ : state)
        if (!c.host->fitOnce()) state.SkipWithError("fit not started or not applied");
    c.session = *c.host->session->lastFitResults();
}

void BM_Direct(benchmark::State& state, const Problem* problem)
{
    Case& c = gCases.at(problem->label);
    fitting::FitResults last;
    for (auto _ : state) {
        // The flag, sink and outcome are new for each fit. The context stores only their
        // addresses, so they have to live until runFit returns.
        std::atomic<bool> cancel{false};
        fitting::LiveModelFitTraceSink sink;
        fitting::FitOutcome outcome;
        fitting::FitRunContext ctx;
        ctx.cancelFlag = &cancel;
        ctx.liveTraceSink = &sink;
        // Borrows the session's thread pool, so both ways run on the same threads and the
        // difference is what the session adds. The Host has to stay alive meanwhile.
        ctx.pool = mox::session::stateOf(*c.host->session).fitPool.get();
        ctx.outcome = &outcome;
        last = fitting::runFit(c.config, c.model, std::nullopt, ctx);
        benchmark::DoNotOptimize(&last);
        benchmark::ClobberMemory();
    }
    c.direct = last;
}

// scipy: the first-order fit over the ODE, timed inside the peer.
const char* kPeerScript = R"(
import sys, time
try:
    import numpy as np
    from scipy.integrate import solve_ivp
    from scipy.optimize import least_squares
except Exception as e:
    print('missing', type(e).__name__, e); sys.exit(0)
t = np.linspace(0.0, 4.0, 41)
kf, kr = 2.0, 1.0
y = kf / (kf + kr) * (1.0 - np.exp(-(kf + kr) * t))
def model(k):
    f = lambda _t, c: [-k[0] * c[0] + k[1] * c[1], k[0] * c[0] - k[1] * c[1]]
    s = solve_ivp(f, (0.0, 4.0), [1.0, 0.0], method='Radau', t_eval=t, rtol=1e-12, atol=1e-14)
    return s.y[1]
best = None
for rep in range(3):
    t0 = time.perf_counter()
    r = least_squares(lambda k: model(k) - y, [1.2, 0.6], method='trf', xtol=1e-15, ftol=1e-15, gtol=1e-15)
    dt = time.perf_counter() - t0
    best = dt if best is None or dt < best else best
print('fit', best, r.nfev, r.x[0], r.x[1], 2.0 * r.cost)
)";

// An empty k means that no result line was read, which is how runPeer recognises a failed peer.
struct PeerFit {
    double seconds = NAN;
    int nfev = 0;
    std::vector<double> k;
    double sse = NAN;
};

// On success why comes back empty; otherwise it holds the reason and the returned fit must not be
// used, since k may be empty.
PeerFit runPeer(std::string& why)
{
    PeerFit fit;
    benchpeer::PeerFolder files("session-fit");
    why = benchpeer::unavailable(files);
    if (!why.empty()) return fit;
    const benchpeer::PeerOutput output = benchpeer::runPeer(files, {"-c", kPeerScript}, "peer.txt");
    for (const std::string& line : output.lines) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        // The script prints this tag and exits normally when an import fails, so the exit status
        // would not reveal it. The rest of the line names the exception.
        if (tag == "missing") {
            std::getline(s, why);
            why = "missing (" + why + " )";
            return fit;
        }
        if (tag != "fit") continue;
        fit.k.resize(2);
        // The order matches the script's print: seconds, evaluations, both constants and the sum
        // of squares. The script doubles scipy's cost because that is half the sum.
        s >> fit.seconds >> fit.nfev >> fit.k[0] >> fit.k[1] >> fit.sse;
    }
    if (fit.k.empty()) why = "missing (peer failed, status " + std::to_string(output.status) + ")";
    return fit;
}

// NAN for an unknown name makes the comparisons in the summary false, so a missing constant shows
// up as "no" and not as agreement.
double fittedValue(const fitting::FitResults& r, const std::string& name)
{
    const auto* p = r.parameterByName(name);
    return p != nullptr ? p->value : NAN;
}

// The difference is measured against b, which must not be 0: 2.0002 against 2 gives 1e-4.
double relative(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    const Problem* problems[] = {&kFirstOrder, &kEnzyme};
    // All cases are prepared before the benchmarks run, since these only look entries up and never
    // create them.
    for (const Problem* p : problems) prepare(*p);
    for (const Problem* p : problems) {
        // The same choice is made again when the summary builds the benchmark names; if the two
        // differ, the times are not found under those names.
        const int iterations = p->experiments == 1 ? 20 : 3;
        // Fits do their work on other threads, so the calling thread's processor time would miss
        // most of it; real time is used instead. That also adds "/real_time" to the name.
        benchmark::RegisterBenchmark((std::string("BM_Direct/") + p->label).c_str(), BM_Direct, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Session/") + p->label).c_str(), BM_Session, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->UseRealTime();
    }
    const RecordingReporter& reporter = runner.run();

    std::printf("\nModel fit through the session against runFit on the same copies (solver %d, pool of %u)\n",
                gCases.at(kFirstOrder.label).config.solver, gCases.at(kFirstOrder.label).host->session->fitPoolSize());
    const benchtable::Table table({-20, 6, 12, 12, 10, 8, 22});
    table.row({"problem", "exps", "direct ms", "session ms", "overhead", "goal", "max rel. to truth"});
    for (const Problem* p : problems) {
        const Case& c = gCases.at(p->label);
        const int iterations = p->experiments == 1 ? 20 : 3;
        // The library appends these parts to the registered name, as in "BM_Direct/A =
        // B/iterations:20/real_time".
        const std::string suffix = "/iterations:" + std::to_string(iterations) + "/real_time";
        const double direct = reporter.micros(std::string("BM_Direct/") + p->label + suffix) / 1000.0;
        const double session = reporter.micros(std::string("BM_Session/") + p->label + suffix) / 1000.0;
        // With 10 ms direct and 10.3 ms through the session the overhead is 3 %. Timing noise can
        // make it negative, which also counts as met.
        const double overhead = 100.0 * (session - direct) / direct;
        double worst = 0.0;
        bool same = true;
        for (std::size_t i = 0; i < p->rateNames.size(); ++i) {
            worst = std::max(worst, relative(fittedValue(c.session, p->rateNames[i]), p->truth[i]));
            // Compares for exact equality, not within a tolerance: the same configuration and data
            // are expected to lead to the same bits.
            same = same && fittedValue(c.session, p->rateNames[i]) == fittedValue(c.direct, p->rateNames[i]);
        }
        table.row({p->label, p->experiments, {direct, "%.3f"}, {session, "%.3f"}, {overhead, "%.2f%%"},
                   overhead < 5.0 ? "met" : "NOT met", {worst, "%.3g"}});
        table.row({""}, std::string(" session and direct fitted values identical: ") + (same ? "yes" : "no"));
    }

    std::string why;
    const PeerFit peer = runPeer(why);
    const Case& first = gCases.at(kFirstOrder.label);
    // The label and the count of 20 are written out here, so they have to follow any change to
    // kFirstOrder or its iterations.
    const double ours = reporter.micros("BM_Direct/A = B/iterations:20/real_time") / 1000.0;
    std::printf("\nPeer: A = B with scipy.optimize.least_squares (trf) over solve_ivp(Radau, rtol 1e-12)\n");
    if (!why.empty()) {
        std::printf("scipy peer: %s\n", why.c_str());
    } else {
        const benchtable::Table agreement({-10, 12, 12, 12, 14});
        agreement.row({"", "k+1", "k-1", "ms/fit", "agree 1e-6"});
        agreement.row({"session", {fittedValue(first.session, "k+1"), "%.9f"}, {fittedValue(first.session, "k-1"), "%.9f"},
                       {reporter.micros("BM_Session/A = B/iterations:20/real_time") / 1000.0, "%.3f"}, ""});
        // The peer's two constants are read only in this branch, where an empty reason guarantees
        // that a result line was parsed.
        const bool agree = relative(fittedValue(first.session, "k+1"), peer.k[0]) <= 1e-6 &&
                           relative(fittedValue(first.session, "k-1"), peer.k[1]) <= 1e-6;
        agreement.row({"scipy", {peer.k[0], "%.9f"}, {peer.k[1], "%.9f"}, {peer.seconds * 1000.0, "%.3f"},
                       agree ? "yes" : "NO"});
        // The peer's seconds become milliseconds first; a ratio above 1 means that the direct fit
        // is faster.
        std::printf("time ratio scipy / ours (direct): %.1f\n", peer.seconds * 1000.0 / ours);
    }
    // Ends the sessions while the program is still running normally, instead of leaving it to the
    // destruction of globals at exit.
    gCases.clear();
    return 0;
}
