#pragma once
// Where a running model fit publishes its latest simulated observable traces,
// keyed by experiment id, for the plots to draw while the fit runs.

#include <mutex>
#include <optional>
#include <unordered_map>

#include "kinetics/data/trace.h"

namespace fitting {

class LiveModelFitTraceSink {
public:
    using TraceMap = std::unordered_map<int, kinetics::Trace>;

    // Swaps the map in under the lock; `traces` receives the previous set, to
    // be released by the caller outside the lock.
    void publish(TraceMap& traces)
    {
        std::lock_guard lock(mutex_);
        traces_.swap(traces);
    }

    // A copy of the latest trace of that experiment, if any.
    std::optional<kinetics::Trace> tryGet(int experimentId) const
    {
        std::lock_guard lock(mutex_);
        const auto it = traces_.find(experimentId);
        if (it == traces_.end()) return std::nullopt;
        return it->second;
    }

    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return traces_.size();
    }

private:
    mutable std::mutex mutex_;
    TraceMap traces_;
};

}  // namespace fitting
