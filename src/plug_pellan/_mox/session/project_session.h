#pragma once
// The controller of the open project. Commands run on the main thread through
// apply(); simulations run as background jobs over deep copies of the model
// and repository, and come back by job id, stale results refused.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fitting/analytic/analytic_fit_params.h"
#include "fitting/config/fit_config.h"
#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/driver/fit_outcome.h"
#include "fitting/results/boundary_traces.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_run_state.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"
#include "plug_pellan/_mox/model/simulation_advance.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/session/edits_while_jobs_run.h"
#include "plug_pellan/_mox/session/program_options.h"
#include "plug_pellan/_mox/session/results.h"
#include "plug_pellan/_mox/session/signal.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"
#include "project/document/view_options.h"
#include "plug_pellan/_mox/operations/simulate.h"
#include "xcore/worker_pool.h"

namespace mox::session {

// State of the fit and Varidome jobs; 1 and 2 count as busy.
enum JobState : int { Idle = 0, Running = 1, CancelRequested = 2, Done = 3, Aborted = 4, Failed = 5 };

// A job that is running or still winding down after a cancel.
constexpr bool jobBusy(int state) { return state == Running || state == CancelRequested; }

struct FitCompletion {
    std::uint64_t job = 0;
    bool valid = false;
    bool aborted = false;
    bool analytic = false;
    std::string text;
};

using FitRunState = fitting::FitRunState;

// How far a running Varidome is: its boundaries and grids in, of those it computes.
struct VaridomeRunProgress {
    std::uint64_t job = 0;
    int boundariesDone = 0;
    int boundaries = 0;
    int gridsDone = 0;
    int grids = 0;
    double elapsedSeconds = 0.0;
};

// The value editors' binding (ui/frame/in_place_edits.h): the only class that
// reaches the fields the editors write in place.
class InPlaceEditBinding;

class ProjectSession {
    // Declared first, so it outlives every member that refers into it.
    xcore::document::ProjectDocument document_;
    // Everything else the session holds, seen only by its own sources (session_state.h).
    struct State;
    std::unique_ptr<State> state_;
    friend State& stateOf(ProjectSession& session);
    friend const State& stateOf(const ProjectSession& session);

public:
    using JobNotify = std::function<void(std::uint64_t)>;
    using FitCompletionCallback = std::function<void(const FitCompletion&)>;

    struct SimulateJob {
        std::uint64_t id = 0;
        std::uint64_t generation = 0;
        std::vector<int> requested;
        // Deep copy of the measured traces the model refers to.
        std::unique_ptr<kinetics::TraceRepository> repositoryCopy;
        kinetics::System modelCopy;
        std::vector<kinetics::ExperimentState> states;
        std::vector<int> simulated;
        std::vector<int> failed;
        // Set by the worker when the simulator threw; the job then adopts nothing.
        std::string error;
    };

    // Defined in jobs/fit_job.h and jobs/varidome_job.h.
    struct Job;
    struct VaridomeJob;

    explicit ProjectSession(FitCompletionCallback fitCompletion);
    ~ProjectSession();
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    Result apply(Command command);

    // ---- Edits while a job runs (edits_while_jobs_run.h) ----
    using JobRefusalNotify = std::function<void(const JobRefusal&)>;
    // The job whose inputs no edit may change now: a fit or a Varidome running
    // or being stopped.
    RunningJob runningJob() const;
    // True when a running job refuses the command; the refusal is announced
    // and nothing changes. apply() asks first; a caller that prepares an edit
    // outside the command (New, Open, a value editor bound in place) asks
    // before it touches anything.
    bool refusedWhileJobRuns(const Command& command);
    void setJobRefusalNotify(JobRefusalNotify notify);

    // ---- The open project ----
    // The session owns it; readers look, apply() changes it.
    const xcore::document::ProjectDocument& document() const { return document_; }
    // Into the document (the command handlers' mutable ways in are in session_state.h).
    const kinetics::System* model() const { return &document_.model; }
    const kinetics::TraceRepository* repository() const { return &document_.repository; }
    const fitting::FitResults* lastFitResults() const { return &document_.results.lastFit; }
    const fitting::VaridomeResults* varidomeResults() const { return &document_.varidomeResults; }

    // ---- Project lifecycle ----
    void documentReplaced();
    void clearDocumentState();
    bool settleFirstSimulation(bool keepArmed);
    OpenProjectResult openProjectCommand(const OpenProject& command);
    void newProjectCommand();
    // An edit changed what the project file holds since it was opened, made
    // new or saved. apply() sets it for every command that edits.
    bool hasUnsavedChanges() const { return unsavedChanges; }
    // For edits made outside a command (value editors, settings, view options).
    void markUnsavedChanges() { unsavedChanges = true; }
    // A command handler changed something: apply() then moves the revision
    // counters of the command's row (command_changes.h).
    void noteCommandChanged() { commandChanged_ = true; }
    // After a save, and once New or Open has settled.
    void markChangesSaved() { unsavedChanges = false; }
    // After a person's edit of the settings: marks when a saved value moved.
    void markUnsavedIfSettingsChanged(const xcore::Settings& before);
    // Whether the project holds a mechanism the panels may edit: set by an
    // accepted mechanism or an opened project, cleared with the project.
    bool modelValid() const;
    // The reader's message of the limit the command would take the project past
    // (project_growth.h), else empty; a refusal is announced to the limit
    // notify. apply() refuses such a command; a caller that prepares for one
    // asks first.
    std::string refusalAtLimits(const Command& command);
    // The same for the experiment's series remade with `size` experiments.
    std::string refusalForSeriesSize(int experiment, int size);
    using LimitRefusalNotify = std::function<void(const std::string& title, const std::string& text)>;
    void setLimitRefusalNotify(LimitRefusalNotify notify) { limitRefusalNotify_ = std::move(notify); }

    // ---- Settings ----
    void replaceSettings(const xcore::Settings& next);
    void resizeFitPool(int threads);
    void setVaridomeSseTolerance(double value);
    void setVaridomeGridSteps(int value);
    void setNonlinearChi2Map(int value);
    void setVaridomeSearchMultiples(double minimum, int maximum);
    void setVaridomeColorBoundary(double value);
    void setVaridomeExportMultiple(double value);
    void setIncludeNonRateParams(int value);
    void setFitter(int value);
    void setFitSolver(int value);
    void setLevmarConstraints(int box, int ln, int cycle, int linear);
    void setLevmarTolerances(double initialMu, double tol1, double tol2, double tol3);
    void setPolynomialDegree(int value);
    void setConcentrationBoundaryPercent(double value);
    void setPlotOverlay(int varidomeBounds, int stdErrBounds, int bestModelFit);
    void setExportDataSigma(int value);
    void setPlotPalette(int background, int legend, int axis, int major, int minor);
    void setSimulationNotify(JobNotify notify);
    // Writes the program options (ProgramOptions::save); the headless core has none.
    void setProgramOptionsStore(std::function<void(const ProgramOptions&)> store);
    void setVaridomeNotify(JobNotify notify);
    void setVaridomeProgressNotify(JobNotify notify);
    unsigned fitPoolSize() const;

    // ---- Simulation ----
    int markSimulationDirty(int experiment);
    std::uint64_t requestSimulation();
    ApplyOutcome applySimulation(std::uint64_t job, const fitting::FitConfig& config, mox::SimulationAdvance* advance);
    mox::SimulationAdvance settleSimulation(const fitting::FitConfig& config);
    // The simulation state, shaped to the model's experiments first.
    const kinetics::SimulationState& simulation();
    void ensureSimulationShape();
    void setSimulationStatus(int experiment, kinetics::ExperimentState::Status status);
    bool hasDirtyNeedingSimulation() const;
    void joinSimulationWorker();
    // While a simulation job is out.
    bool simulationRunning() const;
    void simulateNow();
    // The options a simulation of the document uses now.
    xcore::operations::SimulateOptions simulationOptions() const;

    // ---- Model and analytic fit jobs (jobs/fit_jobs.cpp, jobs/analytic_jobs.cpp) ----
    void cancel(std::uint64_t job);
    void joinWorker();
    StartModelFitResult startModelFitCommand(const StartModelFit& command);
    std::uint64_t startModelFit(fitting::ModelFitRequest request);
    ApplyOutcome applyFit(std::uint64_t job);
    void cancelActiveFit();
    void acceptFitCommand();
    RevertParamsResult revertParamsCommand();
    DiscardFitResult discardFitCommand();
    ResetFitResult resetFitCommand(const ResetFit& command);
    // The last fit and what hangs on it gone; true when the standard-error
    // overlay was on and its traces went with it.
    bool dropLastFit();
    CompleteFitResult completeFitCommand(const CompleteFit& command);
    ShowRepositoryItemResult showRepositoryItemCommand(const ShowRepositoryItem& command);
    void saveFitHistory(bool spectralFit, std::uint32_t stamp);
    std::optional<std::uint32_t> revertFitHistory(bool keepLast);
    int acceptModelFit(bool force, std::uint32_t stamp);
    void applyRepositoryDelta(fitting::RepositoryDelta delta);
    // The running model fit's latest trace of the experiment at that index.
    std::optional<kinetics::Trace> liveModelFitTrace(int experiment) const;
    void startAnalyticFitCommand(const StartAnalyticFit& command);
    std::uint64_t startAnalyticFit(std::vector<fitting::AnalyticFitInput> inputs, fitting::FitConfig config,
                                   int target, std::string message);
    void setAnalyticParamConstraintCommand(const SetAnalyticParamConstraint& command);
    void storeAnalyticEvaluationCommand(const StoreAnalyticEvaluation& command);

    // ---- Varidome jobs (jobs/varidome_jobs.cpp) ----
    // `struct` declares the two records in this namespace (jobs/varidome_job.h).
    StartVaridomeResult startVaridomeCommand(const StartVaridome& command);
    std::uint64_t startVaridome(struct VaridomeRequest request);
    ApplyOutcome applyVaridome(std::uint64_t job);
    VaridomeProgressApplied applyVaridomeProgress(std::uint64_t job);
    struct VaridomeProgress drainVaridomeProgress(std::uint64_t job);
    void cancelActiveVaridome();
    void joinVaridomeWorker();
    void clearVaridome();
    void setVaridomeUserBoundsCommand(const SetVaridomeUserBounds& command);
    void copyGridFitToModelCommand(const CopyGridFitToModel& command);
    void updateVaridomeBoundaryTracesCommand();
    AddScatterPlotResult addScatterPlotCommand(const AddScatterPlot& command);
    void setScatterPlotVisibleCommand(const SetScatterPlotVisible& command);
    void setScatterPlotHighlightedCommand(const SetScatterPlotHighlighted& command);
    void removeScatterPlotCommand(const RemoveScatterPlot& command);
    void prepareVaridomeConfigCommand();
    std::optional<fitting::VaridomePhase> varidomeLivePhase() const;
    // The model fit a Varidome explores; null when the last fit is an analytic
    // one and no model fit came before it.
    const fitting::FitResults* varidomeModelFit() const;
    std::shared_ptr<const fitting::GridResults> varidomeLiveGrid(const std::string& a, const std::string& b) const;
    // While a run goes: the earlier results with what the run has replaced so
    // far; otherwise the results themselves.
    const fitting::VaridomeResults& varidomeShownResults() const;
    // The grid of the pair to draw: the results' own, else the one the run is
    // filling (kept alive by `hold`), else the earlier one; null when none.
    const fitting::GridResults* varidomeShownGrid(const std::string& a, const std::string& b,
                                                  std::shared_ptr<const fitting::GridResults>& hold) const;
    // Only while a run goes.
    std::optional<VaridomeRunProgress> varidomeRunProgress() const;

    // ---- Self-modelling (jobs/self_model_jobs.cpp) ----
    // Holds finished self-models until CompleteSelfModel takes them by token.
    struct SelfModelInbox;
    using SelfModelNotify = std::function<void(std::uint64_t token, std::int32_t sourceId, std::int32_t decompId)>;
    // Called on the task's thread (or inline) when a self-model result waits.
    void setSelfModelNotify(SelfModelNotify notify);
    void requestSelfModelCommand(RequestSelfModel command);
    CompleteSelfModelResult completeSelfModelCommand(const CompleteSelfModel& command);
    // Created on first use; destroying it stops every later completion notify.
    const std::shared_ptr<SelfModelInbox>& selfModelInbox() const;

    // Results not marked stale take the present inputs as theirs: after a load
    // (the saved marks say whether they were in step with the saved project).
    void noteInStepResultInputs();
    // Whether something the last fit or the Varidome depends on changed since
    // it ran; true while unknown.
    bool fitInputsChanged() const;
    bool varidomeInputsChanged() const;
    // The last fit and the Varidome go when the model they belong to is gone
    // (result_inputs.h); mere changes of values leave them, to be marked stale.
    void dropResultsOfEarlierModel();

    // ---- What readers see of the session's state (session_state.h) ----
    using SettingsSlot = std::function<void(const xcore::Settings&)>;
    // Called after every change of the settings record, until the connection goes.
    Signal<const xcore::Settings&>::Connection connectSettingsChanged(SettingsSlot slot);
    const xcore::Settings& settings() const;
    const xcore::ViewOptions& viewOptions() const;
    const ProgramOptions& programOptions() const;
    int fitState() const;
    int varidomeState() const;
    const FitRunState& fitRun() const;
    const fitting::FitOutcome& lastFitOutcome() const;
    int paramsDirty() const;
    int continuedFitCount() const;
    int calculationSuspended() const;
    const std::set<int>& suspendedExperiments() const;
    int firstSimulationArmed() const;
    const std::vector<fitting::FitResults>& fitHistory() const;
    const std::optional<fitting::FitResults>& modelFitBeforeAnalytic() const;
    const std::array<fitting::AnalyticFitParams, 2>& analyticParams() const;
    const std::array<kinetics::Trace, 2>& analyticEvaluation() const;
    const fitting::BoundaryTraceResult& stdErrBoundaryTraces() const;
    const fitting::BoundaryTraceResult& varidomeBoundaryTraces() const;
    const fitting::ConstraintUIData& constraintUI() const;
    const kinetics::SimulationState& simulationState() const;
    double totalSSE() const;
    std::uint64_t documentGeneration() const;
    std::uint64_t modelRevision() const;
    std::uint64_t repositoryRevision() const;
    std::uint64_t fitConfigRevision() const;
    std::uint64_t fitResultsRevision() const;
    std::uint64_t varidomeRevision() const;
    std::uint64_t projectRevision() const;
    std::uint64_t simulationRevision() const;
private:
    // The one way in for writers outside apply(): value editors bound to the
    // addresses of these fields write in place, then mark the edit
    // (markUnsavedChanges) or send it on as a command.
    friend class InPlaceEditBinding;
    struct InPlaceFields {
        xcore::document::ProjectDocument& document;
        std::array<fitting::AnalyticFitParams, 2>& analyticParams;
        fitting::ConstraintUIData& constraints;
    };
    InPlaceFields inPlaceEdits();

    bool unsavedChanges = false;
    bool commandChanged_ = false;
    LimitRefusalNotify limitRefusalNotify_;
    std::string announceRefusal(std::string limit);
    // Moves the counters of the parts a row names (command_changes.h).
    void moveRevisions(std::uint32_t revises);
    // The settings record changed: announce it once.
    void settingsUpdated();
    void installSettings(const xcore::Settings& next);
    void clearForOpen();
    void refreshShownVaridomeResults();
    fitting::FitConfig solverCompletedConfig() const;
    static void simulationWorker(ProjectSession* session, SimulateJob* job, xcore::operations::SimulateOptions options);
};

}  // namespace mox::session
