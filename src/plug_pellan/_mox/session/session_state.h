#pragma once
// The session's own state, behind the session: only the session's sources
// (commands, jobs, dispatch) include this header; the window reads through the
// session's const views and changes through commands. The layering test holds
// who includes it.

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

struct ProjectSession::State {
    // Out of line: the jobs' records are complete only in the session's sources.
    explicit State(xcore::document::ProjectDocument& sessionDocument);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The session's document, for the handlers' mutable way in.
    xcore::document::ProjectDocument& document;
    // Created on first use; destroying it stops every later completion notify.
    std::shared_ptr<SelfModelInbox> selfModelInbox;
    // Set by an accepted mechanism or an opened project, cleared with the project.
    bool modelValid = false;

    // Declared in this order: destroyed in reverse after the session's
    // destructor has joined the jobs.
    Signal<const xcore::Settings&> settingsChanged;
    fitting::FitOutcome lastFitOutcome;
    int paramsDirty = 0;
    int continuedFitCount = 0;
    int calculationSuspended = 0;
    std::set<int> suspendedExperiments;
    int firstSimulationArmed = 0;
    xcore::Settings settings;
    xcore::ViewOptions viewOptions;
    // Hardware thread count behind the default pool size; replaceable for tests.
    std::function<unsigned()> hardwareThreads = [] { return std::thread::hardware_concurrency(); };
    std::unique_ptr<xcore::WorkerPool> fitPool;
    FitRunState fitRun;
    int fitState = Idle;
    int varidomeState = Idle;
    FitCompletionCallback fitCompletion;
    JobNotify simulationNotify;
    JobNotify varidomeNotify;
    JobNotify varidomeProgressNotify;
    JobRefusalNotify jobRefusalNotify;
    std::vector<fitting::FitResults> fitHistory;
    // What the last fit and the Varidome results were computed from
    // (result_inputs.h); empty while unknown, and then any change makes them stale.
    std::optional<std::uint64_t> fitInputs;
    std::optional<std::uint64_t> varidomeInputs;
    // The last fit's results as an analytic fit replaced them, when they were a
    // model fit's: what a Varidome explores after the analytic fit.
    std::optional<fitting::FitResults> modelFitBeforeAnalytic;
    // The analytic commands' boolean picks the second of each pair.
    std::array<fitting::AnalyticFitParams, 2> analyticParams{};
    std::array<kinetics::Trace, 2> analyticEvaluation{};
    fitting::BoundaryTraceResult stdErrBoundaryTraces;
    fitting::BoundaryTraceResult varidomeBoundaryTraces;
    fitting::ConstraintUIData constraintUI;
    std::unique_ptr<VaridomeJob> varidomeJob;
    ProgramOptions programOptions;
    std::uint64_t varidomeJobCounter = 0;
    std::chrono::steady_clock::time_point varidomeStartTime{};
    std::thread fitThread;
    std::unique_ptr<Job> fitJob;
    std::atomic<bool> fitDone{false};
    std::uint64_t fitJobCounter = 0;
    std::uint64_t documentGeneration = 0;
    std::uint64_t modelRevision = 0;
    std::uint64_t repositoryRevision = 0;
    std::uint64_t fitConfigRevision = 0;
    std::uint64_t fitResultsRevision = 0;
    std::uint64_t varidomeRevision = 0;
    std::uint64_t projectRevision = 0;
    kinetics::SimulationState simulationState;
    double totalSSE = 0.0;
    std::uint64_t simulationRevision = 0;
    std::thread simulationThread;
    std::unique_ptr<SimulateJob> simulationJob;
    std::atomic<bool> simulationDone{false};
    std::uint64_t simulationJobCounter = 0;
    std::uint64_t simulationGeneration = 0;

};

// The command handlers' and jobs' way into the state and the document; they run
// only under apply() or on a job the session started.
inline ProjectSession::State& stateOf(ProjectSession& session) { return *session.state_; }
inline const ProjectSession::State& stateOf(const ProjectSession& session) { return *session.state_; }
inline xcore::document::ProjectDocument& documentForCommands(ProjectSession& session) { return stateOf(session).document; }
inline kinetics::System* editModel(ProjectSession& session) { return &documentForCommands(session).model; }
inline kinetics::TraceRepository* editRepository(ProjectSession& session) { return &documentForCommands(session).repository; }
inline fitting::FitResults* editLastFit(ProjectSession& session) { return &documentForCommands(session).results.lastFit; }
inline fitting::VaridomeResults* editVaridomeResults(ProjectSession& session)
{
    return &documentForCommands(session).varidomeResults;
}
inline kinetics::SimulationState& editSimulation(ProjectSession& session)
{
    session.ensureSimulationShape();
    return stateOf(session).simulationState;
}

}  // namespace mox::session
