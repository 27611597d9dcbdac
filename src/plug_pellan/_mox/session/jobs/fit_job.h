#pragma once
// One model or analytic fit: its inputs are deep copies taken at the start,
// its outcome is written by the worker and read on the main thread only
// after the session's fitDone flag.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_series.h"
#include "fitting/config/fit_config.h"
#include "fitting/driver/fit_outcome.h"
#include "fitting/evaluation/live_trace_sink.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {

struct ProjectSession::Job {
    std::uint64_t id = 0;
    std::uint64_t documentGeneration = 0;
    std::string message;
    bool analytic = false;
    fitting::FitConfig config;
    int analyticTarget = -1;
    std::vector<fitting::AnalyticFitInput> analyticInputs;
    std::optional<kinetics::ParameterSnapshot> startValues;
    std::unique_ptr<kinetics::TraceRepository> repository;
    // Its measured-data pointer designates `repository` above.
    kinetics::System model;
    fitting::FitOutcome outcome;
    std::atomic<bool> cancel{false};
    bool aborted = false;
    fitting::LiveModelFitTraceSink liveTraces;
};

// Shared by the model and analytic starts (fit_jobs.cpp).
namespace fitjobs {

// Joins and drops a finished fit job; false while one still runs.
bool reapFinishedFit(ProjectSession& session);

// Holds the job and starts its worker. When no thread can be created the job
// is dropped and the slot left startable; returns 0 then, else the job's id.
std::uint64_t launchFitJob(ProjectSession& session, std::unique_ptr<ProjectSession::Job> job);

}  // namespace fitjobs

}  // namespace mox::session
