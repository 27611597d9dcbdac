#pragma once
// Cache of the composite measured traces of a model's experiments.
//
// For now this holds only the lock and the lifecycle the model relies on: owned by
// one model, never copied or moved, and emptied under its exclusive lock when the
// model is reassigned. The entries and their lookup are not built yet.

#include <shared_mutex>

namespace kinetics {

class CompositeTraceCache {
public:
    CompositeTraceCache() = default;
    ~CompositeTraceCache() = default;

    CompositeTraceCache(const CompositeTraceCache&) = delete;
    CompositeTraceCache& operator=(const CompositeTraceCache&) = delete;
    CompositeTraceCache(CompositeTraceCache&&) = delete;
    CompositeTraceCache& operator=(CompositeTraceCache&&) = delete;

    // Drops every entry, under the exclusive lock.
    void clear();

private:
    mutable std::shared_mutex mutex_;
};

}  // namespace kinetics
