#pragma once
// Run control handed by value to every long fit and Varidome operation. The
// record owns nothing but its two callbacks; copies share the flag, the sink,
// the pool and the outcome.

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace xcore {
class WorkerPool;
}

namespace fitting {

class LiveModelFitTraceSink;
struct FitOutcome;

struct FitRunContext {
    // Ordered key/value texts of one diagnostic record.
    using TraceFields = std::vector<std::pair<std::string, std::string>>;
    // Record id, event name, fields.
    using TraceCallback = std::function<void(const std::string&, const std::string&, const TraceFields&)>;
    // Parent row and column, new row and column, 1 when warm-started from the parent.
    using CellCallback = std::function<void(int, int, int, int, int)>;

    // Written by the job on another thread; the run only reads it. Null: never cancelled.
    const std::atomic<bool>* cancelFlag = nullptr;
    // Where evaluations publish the running fit's simulated traces; may be null.
    LiveModelFitTraceSink* liveTraceSink = nullptr;
    // Null runs everything on the calling thread.
    xcore::WorkerPool* pool = nullptr;
    // Called from several worker threads at once; may be empty.
    TraceCallback traceCallback;
    // Called from grid workers; may be empty.
    CellCallback cellCallback;
    // Receives the final simulation of a model fit; may be null.
    FitOutcome* outcome = nullptr;

    bool cancelled() const { return cancelFlag != nullptr && cancelFlag->load(std::memory_order_relaxed); }
};

}  // namespace fitting
