#pragma once
// One Varidome run and the progress its pool tasks queue for the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/varidome/scatter_plots.h"
#include "fitting/varidome/varidome_results.h"
#include "fitting/varidome/varidome_run.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

// Everything a Varidome run needs, as the run builder gives it plus one switch.
struct VaridomeRequest {
    fitting::FitConfig fitConfig;
    fitting::VaridomeConfig varidomeConfig;
    // Carried, not used by the session.
    int observableCount = 0;
    // False runs boundaries and grids one after another on the worker thread.
    bool useThreadPool = false;
};

// What one drain takes out of a job.
struct VaridomeProgress {
    std::vector<std::pair<std::string, fitting::BoundaryResults>> boundaries;
    std::vector<fitting::GridResults> grids;
    double minChi2 = 0.0;
    double threshold = 0.0;
    bool hasBaseline = false;
    std::optional<fitting::VaridomePhase> phase;
    // Filled only when the drained phase is 3, else 0.
    int boundaryCallbacksQueued = 0;
    double boundaryCallbackQueueTime = 0.0;
};

struct ProjectSession::VaridomeJob {
    using Notify = std::function<void(std::uint64_t)>;

    // Called from the run's threads; each notifies after unlocking.
    void addBaselineProgress(double minChi2, double threshold, const Notify& notify);
    void addBoundaryProgress(const std::string& name, const fitting::BoundaryResults& boundary, const Notify& notify);
    void addGridProgress(fitting::GridResults grid, const Notify& notify);
    void setPhase(fitting::VaridomePhase phase, const Notify& notify);
    void publishLiveGrid(const fitting::GridResults& grid, bool present);

    std::uint64_t id = 0;
    std::uint64_t documentGeneration = 0;
    fitting::FitConfig fitConfig;
    fitting::VaridomeConfig varidomeConfig;
    bool useThreadPool = false;
    std::unique_ptr<kinetics::TraceRepository> repository;
    // Its measured-data pointer designates `repository` above.
    kinetics::System model;
    fitting::VaridomeResults results;
    // The complete results before this run, and the scatter plots a
    // clear-first start dropped: a cancel puts them back. Main thread only.
    std::optional<fitting::VaridomeResults> keptResults;
    std::optional<fitting::ScatterPlotContainer> keptScatterPlots;
    // The kept results as the run replaces them, shown meanwhile. Main thread only.
    std::optional<fitting::VaridomeResults> shownResults;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    // The run threw; `results` then holds only its error text. Written before `done`.
    bool threw = false;
    std::thread thread;

    // Guards every field from here to boundaryCallbackQueueTime.
    std::mutex progressMutex;
    std::vector<std::pair<std::string, fitting::BoundaryResults>> pendingBoundaries;
    std::vector<fitting::GridResults> pendingGrids;
    double baselineMinChi2 = 0.0;
    double baselineThreshold = 0.0;
    bool baselinePending = false;
    std::optional<fitting::VaridomePhase> livePhase;
    std::optional<fitting::VaridomePhase> pendingPhase;
    int boundaryCallbacksQueued = 0;
    double boundaryCallbackQueueTime = 0.0;

    // Never held together with progressMutex.
    std::mutex liveGridMutex;
    std::shared_ptr<const fitting::GridResults> liveGrid;
};

}  // namespace mox::session
