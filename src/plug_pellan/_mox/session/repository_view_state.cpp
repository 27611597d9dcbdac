/*
 * Keeps view records in hash maps and named integers in ordered maps, both reached by plain
 * repository ids. Access through the non-const getters and the touch methods creates what is
 * missing, while the OrNull and has lookups leave the maps as they are. Removing a trace or
 * collection takes its record and its integers together, so an id used again later starts from
 * defaults.
 */
#include "plug_pellan/_mox/session/repository_view_state.h"

namespace mox::session {

namespace {

// Works for const and non-const maps alike, the pointer taking its constness from the map. It
// points into the map, so it is good until that entry is erased.
template <class Map>
auto* findIn(Map& map, int id)
{
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// The reference stays usable while other keys come and go, because std::map does not move its
// nodes; erasing this entry ends it.
std::int64_t& touch(ViewState::NamedIntegers& map, int id, const std::string& key, std::int64_t defaultValue)
{
    return map.try_emplace({id, key}, defaultValue).first->second;
}

// Keys sort by id first, so the entries of one id form one run.
void eraseId(ViewState::NamedIntegers& map, int id)
{
    // The empty string sorts before other keys, so this lands on the first entry of the id. With
    // (3,"a"), (4,"b"), (4,"c") and id 4 it starts at (4,"b") and stops at the end.
    auto it = map.lower_bound({id, std::string()});
    while (it != map.end() && it->first.first == id)
        it = map.erase(it);
}

} // namespace

// Operator [] inserts a default record for a new id, after which hasTraceState answers true; use
// traceStateOrNull to look without creating.
TraceViewState& ViewState::traceState(int traceId) { return traceStates[traceId]; }
const TraceViewState* ViewState::traceStateOrNull(int traceId) const { return findIn(traceStates, traceId); }
bool ViewState::hasTraceState(int traceId) const { return traceStates.count(traceId) != 0; }

CollectionViewState& ViewState::collectionState(int collectionId) { return collectionStates[collectionId]; }
const CollectionViewState* ViewState::collectionStateOrNull(int collectionId) const
{
    return findIn(collectionStates, collectionId);
}
bool ViewState::hasCollectionState(int collectionId) const
{
    return collectionStates.count(collectionId) != 0;
}

std::int64_t& ViewState::touchTraceInteger(int traceId, const std::string& key, std::int64_t defaultValue)
{
    return touch(traceIntegers, traceId, key, defaultValue);
}

std::int64_t& ViewState::touchCollectionInteger(int collectionId, const std::string& key,
                                                std::int64_t defaultValue)
{
    return touch(collectionIntegers, collectionId, key, defaultValue);
}

std::int64_t& ViewState::touchMatrixInteger(int matrixId, const std::string& key, std::int64_t defaultValue)
{
    return touch(matrixIntegers, matrixId, key, defaultValue);
}

void ViewState::invalidateBoundsCache(int collectionId)
{
    // An id without a record is skipped, so invalidating does not create one.
    if (auto* state = findIn(collectionStates, collectionId))
        state->cachedBounds.reset();
}

void ViewState::invalidateAllBoundsCaches()
{
    for (auto& [id, state] : collectionStates)
        state.cachedBounds.reset();
}

void ViewState::removeTrace(int traceId)
{
    traceStates.erase(traceId);
    eraseId(traceIntegers, traceId);
}

void ViewState::removeCollection(int collectionId)
{
    collectionStates.erase(collectionId);
    eraseId(collectionIntegers, collectionId);
}

void ViewState::clear()
{
    traceStates.clear();
    collectionStates.clear();
    traceIntegers.clear();
    collectionIntegers.clear();
    matrixIntegers.clear();
}

} // namespace mox::session
