#pragma once
// How the user looks at the data repository, apart from the data: per collection its
// selection, plot switches and a bounds cache, per trace a small record, and named
// integers of traces, collections and matrices. Keyed by repository ids, holds no
// pointer into a repository and is never saved. The session holds the one the
// window uses. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace mox::session {

struct TraceViewState {
    bool visible = true;
    bool highlighted = false;
};

// Plot bounds as the plotting code last computed them.
struct CachedPlotBounds {
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    double zMin = 0.0;
    double zMax = 0.0;

    bool operator==(const CachedPlotBounds&) const = default;
};

struct CollectionViewState {
    bool selected = false;
    // 3-D plot view mode 0, 1 or 2.
    std::int32_t viewMode = 0;
    bool logX = false;
    bool logZ = false;
    bool singularValueScale = false;
    bool showErrorBars = false;
    // Member picked in the list; -1 for none.
    std::int32_t selectedMemberId = -1;
    std::optional<CachedPlotBounds> cachedBounds;

    // The plot's mode button.
    void stepViewMode() { viewMode = (viewMode + 1) % 3; }
};

class ViewState {
public:
    // Ordered by id, then by key, so that all keys of one id are adjacent.
    using NamedIntegers = std::map<std::pair<int, std::string>, std::int64_t>;

    TraceViewState& traceState(int traceId);
    const TraceViewState* traceStateOrNull(int traceId) const;
    bool hasTraceState(int traceId) const;

    CollectionViewState& collectionState(int collectionId);
    const CollectionViewState* collectionStateOrNull(int collectionId) const;
    bool hasCollectionState(int collectionId) const;

    // The named integer, created with the default when (id, key) is new; an existing value
    // is returned unchanged.
    std::int64_t& touchTraceInteger(int traceId, const std::string& key, std::int64_t defaultValue);
    std::int64_t& touchCollectionInteger(int collectionId, const std::string& key,
                                         std::int64_t defaultValue);
    std::int64_t& touchMatrixInteger(int matrixId, const std::string& key, std::int64_t defaultValue);

    void invalidateBoundsCache(int collectionId);
    void invalidateAllBoundsCaches();

    // Drop the state and every named integer of the id.
    void removeTrace(int traceId);
    void removeCollection(int collectionId);

    void clear();

    std::unordered_map<int, TraceViewState> traceStates;
    std::unordered_map<int, CollectionViewState> collectionStates;
    NamedIntegers traceIntegers;
    NamedIntegers collectionIntegers;
    NamedIntegers matrixIntegers;
};

} // namespace mox::session
