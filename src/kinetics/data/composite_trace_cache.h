#pragma once
// Cache of the composite measured traces of a model's experiments.
//
// The measured trace of an observable over a whole experiment is put together
// from the windows that each mixing step's data reference selects in its
// repository trace, placed on the experiment's time axis. Composites are built on
// demand and kept, keyed by experiment id and observable, until the references or
// the step layout they came from change.
//
// Thread-safe: lookups share the lock, a build runs with no lock held, and only
// the store or removal takes it exclusively. Entries are held by shared
// ownership, so a composite handed out stays alive for its holder even when
// another thread replaces or removes the entry, or the cache is cleared.
//
// Owned by one model, never copied or moved.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "kinetics/data/trace.h"

namespace kinetics {

struct Experiment;
class TraceRepository;

class CompositeTraceCache {
public:
    struct CacheKey {
        int experimentId = -1;
        int observable = -1;

        bool operator==(const CacheKey&) const = default;
    };

    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const noexcept;
    };

    struct CacheEntry {
        std::uint64_t inputHash = 0;
        std::shared_ptr<const Trace> composite;
    };

    CompositeTraceCache() = default;
    ~CompositeTraceCache() = default;

    CompositeTraceCache(const CompositeTraceCache&) = delete;
    CompositeTraceCache& operator=(const CompositeTraceCache&) = delete;
    CompositeTraceCache(CompositeTraceCache&&) = delete;
    CompositeTraceCache& operator=(CompositeTraceCache&&) = delete;

    // The composite of the observable, one row; null when it has no measured data.
    // The experiment and the repository must not change while this runs.
    std::shared_ptr<const Trace> get(const Experiment& experiment, const TraceRepository& repository,
                                     int observable);

    // An entry exists for the key, whatever inputs it was built from.
    bool has(int experimentId, int observable) const;
    std::size_t size() const;

    // Drops every entry, under the exclusive lock.
    void clear();

    // Hash of what a composite depends on: the id, the step layout and the
    // observable's references (not the contents of the referenced traces).
    static std::uint64_t computeInputHash(const Experiment& experiment, int observable);

    // The composite itself, or nothing when no step contributes data.
    static std::optional<Trace> buildComposite(const Experiment& experiment, const TraceRepository& repository,
                                               int observable);

    // Appends the source columns with from <= t < to (within 1e-15) to the
    // destination, moved to start at newStart and with values scaled and offset.
    // Does nothing when the row counts cannot be combined.
    static void insertRange(Trace& destination, const Trace& source, double from, double to, double newStart,
                            double scale, double offset);

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> entries_;
};

}  // namespace kinetics
