/*
 * Stores traces, plain and spectral collections, spectral matrices and two kinds of decomposition,
 * with one map per kind keyed by id. The maps draw new ids from one shared counter, while an id
 * given by the caller need only be free within its own kind. Adding or removing a collection also
 * updates the order lists behind the ordered views, so those changes must go through the add and
 * remove functions. Entries refer to one another by plain id. A plain collection with 3-D metadata
 * can have a spectral shadow under its own id, built from its first trace.
 */
#include "kinetics/data/trace_repository.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace kinetics {

namespace {

// The result points at the map's own entry, not at a copy, and is null for a missing key. A const
// map gives a pointer to const, so one template serves both versions of the getters as well as the
// metadata lookups.
template <class Map, class Key>
auto* findIn(Map& map, const Key& key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// For a Trace the ordinary overload below wins over this template, so the insert helpers can call
// assignId on any kind of value.
template <class Value>
void assignId(Value& value, int id)
{
    value.id = id;
}

// Traces carry no id of their own.
void assignId(Trace&, int) {}

// Rejects a given id that its own kind already holds; nothing is changed then.
template <class Map>
void requireFreeId(const Map& map, int id, const char* operation)
{
    // The check looks at one map alone: a plain and a spectral collection may share an id, which
    // the 3-D shadow relies on.
    if (map.count(id) != 0)
        throw std::invalid_argument(std::string("TraceRepository::") + operation + ": ID " +
                                    std::to_string(id) + " already exists");
}

// The counter must stay above every id handed out; past the largest int32 it cannot.
void requireIdBelowMax(int id)
{
    if (id == std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("TraceRepository: ID space exhausted");
}

// Removes repeated ids too and keeps the order of the rest; an id that is not in the list changes
// nothing.
void eraseAll(std::vector<int>& ids, int id)
{
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// TraceRepository has a member of the same name that hides this one, so its methods must call it
// as kinetics::contains.
bool contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removes every entry of the map whose `field` equals value; returns how many.
template <class Map, class Field>
int eraseWhere(Map& map, Field field, int value)
{
    // `field` is a pointer to member, so one loop serves any int link field. erase already returns
    // the next entry; stepping on after it as well would skip one.
    int removed = 0;
    for (auto it = map.begin(); it != map.end();) {
        if ((it->second).*field == value) {
            it = map.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

// When several entries match, the first in the map's own iteration order is returned.
template <class Map, class Field>
auto* findWhere(Map& map, Field field, int value)
{
    for (auto& [id, entry] : map)
        if (entry.*field == value)
            return &entry;
    // A bare nullptr would not agree with the other return when auto* is deduced; the cast gives
    // it the same pointer type, const or not.
    return static_cast<decltype(&map.begin()->second)>(nullptr);
}

// emplace leaves an existing entry alone and its result is not looked at, so this relies on nextId
// lying above the ids already in the map. The check comes before the increment, so a refused
// insert leaves the counter as it was.
template <class Map, class Value>
int insertUnderNextId(std::int32_t& nextId, Map& map, Value value)
{
    requireIdBelowMax(nextId);
    const int id = nextId++;
    assignId(value, id);
    map.emplace(id, std::move(value));
    return id;
}

// Both checks run before anything is stored, so a throw from them leaves map and counter
// unchanged. The counter only moves up: with nextId at 5, a given id of 9 sets it to 10, while a
// given id of 3 leaves it at 5.
template <class Map, class Value>
void insertUnderGivenId(std::int32_t& nextId, Map& map, int id, Value value, const char* operation)
{
    requireFreeId(map, id, operation);
    // The largest int32 is refused here because id + 1 below would overflow.
    requireIdBelowMax(id);
    assignId(value, id);
    map.emplace(id, std::move(value));
    if (id >= nextId)
        nextId = id + 1;
}

// With includeArchived the list is returned as it stands, without a look at the map, so it depends
// on list and map being kept in step. Otherwise an id without an entry is dropped along with the
// archived ones.
template <class Map>
std::vector<int> existingUnarchived(const std::vector<int>& order, const Map& map, bool includeArchived)
{
    if (includeArchived)
        return order;
    std::vector<int> out;
    for (int id : order) {
        const auto* entry = findIn(map, id);
        if (entry && !entry->archived)
            out.push_back(id);
    }
    return out;
}

} // namespace

// ---- traces

int TraceRepository::add(Trace trace)
{
    return insertUnderNextId(nextId, traces, std::move(trace));
}

void TraceRepository::addWithId(int id, Trace trace)
{
    insertUnderGivenId(nextId, traces, id, std::move(trace), "addWithId");
}

Trace* TraceRepository::get(int id) { return findIn(traces, id); }
const Trace* TraceRepository::get(int id) const { return findIn(traces, id); }
bool TraceRepository::contains(int id) const { return traces.count(id) != 0; }
// Collections keep the id in their traceIds; the member views skip it from then on.
// removeTraceFromAllCollections takes it out of the lists.
bool TraceRepository::remove(int id) { return traces.erase(id) != 0; }

// ---- plain collections

int TraceRepository::addCollection(TraceCollectionInfo collection)
{
    const int id = insertUnderNextId(nextId, collections, std::move(collection));
    collectionOrder.push_back(id);
    rememberCollectionCreation(id);
    return id;
}

void TraceRepository::addCollectionWithId(int id, TraceCollectionInfo collection)
{
    // Throws on a taken id before the order lists are touched, so a failed call adds no second
    // mention of the id there.
    insertUnderGivenId(nextId, collections, id, std::move(collection), "addCollectionWithId");
    collectionOrder.push_back(id);
    rememberCollectionCreation(id);
}

TraceCollectionInfo* TraceRepository::getCollection(int id) { return findIn(collections, id); }
const TraceCollectionInfo* TraceRepository::getCollection(int id) const { return findIn(collections, id); }
bool TraceRepository::containsCollection(int id) const { return collections.count(id) != 0; }

bool TraceRepository::removeCollection(int id)
{
    // An unknown id returns here, before a spectral collection under the same id could be
    // affected.
    if (collections.erase(id) == 0)
        return false;
    removeLegacy3dShadow(id);
    eraseAll(collectionOrder, id);
    // This test must follow the removal of the shadow, which would otherwise still count as holder
    // of the creation slot. A spectral collection without the shadow flag survives and keeps the
    // slot.
    if (!containsSpectralCollection(id))
        eraseAll(creationOrder, id);
    return true;
}

// ---- SVD decompositions

int TraceRepository::addDecomposition(spectra::SvdDecomposition decomposition)
{
    return insertUnderNextId(nextId, decompositions, std::move(decomposition));
}

void TraceRepository::addDecompositionWithId(int id, spectra::SvdDecomposition decomposition)
{
    insertUnderGivenId(nextId, decompositions, id, std::move(decomposition), "addDecompositionWithId");
}

spectra::SvdDecomposition* TraceRepository::getDecomposition(int id) { return findIn(decompositions, id); }
const spectra::SvdDecomposition* TraceRepository::getDecomposition(int id) const
{
    return findIn(decompositions, id);
}
bool TraceRepository::containsDecomposition(int id) const { return decompositions.count(id) != 0; }
bool TraceRepository::removeDecomposition(int id) { return decompositions.erase(id) != 0; }

// ---- self-modelling decompositions

int TraceRepository::addSelfModelDecomposition(spectra::SelfModelDecomposition decomposition)
{
    return insertUnderNextId(nextId, selfModelDecompositions, std::move(decomposition));
}

void TraceRepository::addSelfModelDecompositionWithId(int id, spectra::SelfModelDecomposition decomposition)
{
    insertUnderGivenId(nextId, selfModelDecompositions, id, std::move(decomposition), "addSelfModelDecompositionWithId");
}

spectra::SelfModelDecomposition* TraceRepository::getSelfModelDecomposition(int id)
{
    return findIn(selfModelDecompositions, id);
}
const spectra::SelfModelDecomposition* TraceRepository::getSelfModelDecomposition(int id) const
{
    return findIn(selfModelDecompositions, id);
}
bool TraceRepository::containsSelfModelDecomposition(int id) const
{
    return selfModelDecompositions.count(id) != 0;
}
bool TraceRepository::removeSelfModelDecomposition(int id) { return selfModelDecompositions.erase(id) != 0; }

// ---- spectral matrices

int TraceRepository::addSpectralMatrix(spectra::SpectralMatrix matrix)
{
    return insertUnderNextId(nextId, spectralMatrices, std::move(matrix));
}

void TraceRepository::addSpectralMatrixWithId(int id, spectra::SpectralMatrix matrix)
{
    insertUnderGivenId(nextId, spectralMatrices, id, std::move(matrix), "addSpectralMatrixWithId");
}

spectra::SpectralMatrix* TraceRepository::getSpectralMatrix(int id) { return findIn(spectralMatrices, id); }
const spectra::SpectralMatrix* TraceRepository::getSpectralMatrix(int id) const
{
    return findIn(spectralMatrices, id);
}
bool TraceRepository::containsSpectralMatrix(int id) const { return spectralMatrices.count(id) != 0; }
bool TraceRepository::removeSpectralMatrix(int id) { return spectralMatrices.erase(id) != 0; }

// ---- spectral collections

int TraceRepository::addSpectralCollection(spectra::SpectralCollection collection)
{
    const int id = insertUnderNextId(nextId, spectralCollections, std::move(collection));
    spectralCollectionOrder.push_back(id);
    rememberCollectionCreation(id);
    return id;
}

void TraceRepository::addSpectralCollectionWithId(int id, spectra::SpectralCollection collection)
{
    insertUnderGivenId(nextId, spectralCollections, id, std::move(collection),
                       "addSpectralCollectionWithId");
    spectralCollectionOrder.push_back(id);
    rememberCollectionCreation(id);
}

spectra::SpectralCollection* TraceRepository::getSpectralCollection(int id)
{
    return findIn(spectralCollections, id);
}
const spectra::SpectralCollection* TraceRepository::getSpectralCollection(int id) const
{
    return findIn(spectralCollections, id);
}
bool TraceRepository::containsSpectralCollection(int id) const { return spectralCollections.count(id) != 0; }

// The matrices listed in matrixIds stay in the repository; a caller that wants them gone removes
// them by id, as removeLegacy3dShadow does.
bool TraceRepository::removeSpectralCollection(int id)
{
    if (spectralCollections.erase(id) == 0)
        return false;
    eraseAll(spectralCollectionOrder, id);
    // A plain collection under the same id still owns the creation slot.
    if (!containsCollection(id))
        eraseAll(creationOrder, id);
    return true;
}

// ---- lineage

const spectra::SvdDecomposition* TraceRepository::findDecompositionBySource(int sourceId) const
{
    return findWhere(decompositions, &spectra::SvdDecomposition::sourceId, sourceId);
}

spectra::SelfModelDecomposition* TraceRepository::findSelfModelBySource(int decompositionId)
{
    return findWhere(selfModelDecompositions, &spectra::SelfModelDecomposition::decompositionId,
                     decompositionId);
}

const spectra::SelfModelDecomposition* TraceRepository::findSelfModelBySource(int decompositionId) const
{
    return findWhere(selfModelDecompositions, &spectra::SelfModelDecomposition::decompositionId,
                     decompositionId);
}

// Self-model decompositions that name a removed entry are not touched; they go through
// removeSelfModelsForDecomposition, which needs the decomposition's id.
int TraceRepository::removeDecompositionsForTrace(int sourceId)
{
    return eraseWhere(decompositions, &spectra::SvdDecomposition::sourceId, sourceId);
}

int TraceRepository::removeSelfModelsForDecomposition(int decompositionId)
{
    return eraseWhere(selfModelDecompositions, &spectra::SelfModelDecomposition::decompositionId,
                      decompositionId);
}

// ---- member views

std::vector<const Trace*> TraceRepository::getTracesInCollection(int collectionId) const
{
    std::vector<const Trace*> out;
    if (const auto* c = getCollection(collectionId))
        for (int member : c->traceIds)
            if (const Trace* t = get(member))
                out.push_back(t);
    return out;
}

std::vector<Trace*> TraceRepository::getTracesInCollectionMut(int collectionId)
{
    std::vector<Trace*> out;
    if (const auto* c = getCollection(collectionId))
        for (int member : c->traceIds)
            if (Trace* t = get(member))
                out.push_back(t);
    return out;
}

std::vector<const spectra::SpectralMatrix*> TraceRepository::getMatricesInCollection(int spectralCollectionId) const
{
    std::vector<const spectra::SpectralMatrix*> out;
    if (const auto* c = getSpectralCollection(spectralCollectionId))
        for (int member : c->matrixIds)
            if (const auto* m = getSpectralMatrix(member))
                out.push_back(m);
    return out;
}

// Ids come in the map's iteration order, not in collectionOrder, and archived collections are
// included. A collection that lists the trace twice is still reported once.
std::vector<int> TraceRepository::getCollectionsForTrace(int traceId) const
{
    std::vector<int> out;
    for (const auto& [id, c] : collections)
        if (kinetics::contains(c.traceIds, traceId))
            out.push_back(id);
    return out;
}

// The match is exact, and archived collections count too. Of several with the same name, the first
// in map order is returned.
const TraceCollectionInfo* TraceRepository::findCollectionByName(std::string_view name) const
{
    for (const auto& [id, c] : collections)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Sets the flag on both the plain and the spectral collection under this id, so a collection and
// its shadow stay alike; false means neither exists.
bool TraceRepository::setArchived(int id, bool archived)
{
    auto* plain = getCollection(id);
    auto* spectral = getSpectralCollection(id);
    if (plain)
        plain->archived = archived;
    if (spectral)
        spectral->archived = archived;
    return plain || spectral;
}

// ---- ordered views

std::vector<int> TraceRepository::collectionIdsInOrder(bool includeArchived) const
{
    return existingUnarchived(collectionOrder, collections, includeArchived);
}

std::vector<int> TraceRepository::spectralCollectionIdsInOrder(bool includeArchived) const
{
    return existingUnarchived(spectralCollectionOrder, spectralCollections, includeArchived);
}

std::vector<int> TraceRepository::collectionIdsInCreationOrder(bool includeArchived) const
{
    std::vector<int> out;
    for (int id : creationOrder) {
        const auto* plain = getCollection(id);
        const auto* spectral = getSpectralCollection(id);
        if (!plain && !spectral)
            continue;
        // A plain collection and its shadow are one entry: either flag hides both.
        const bool archived = (plain && plain->archived) || (spectral && spectral->archived);
        if (includeArchived || !archived)
            out.push_back(id);
    }
    return out;
}

// An id gets one slot, at the place where it was first added. A shadow added later under its plain
// collection's id therefore does not show up as a second entry.
void TraceRepository::rememberCollectionCreation(int id)
{
    if (!kinetics::contains(creationOrder, id))
        creationOrder.push_back(id);
}

// ---- compound removals

int TraceRepository::removeCollectionWithTraces(int id)
{
    const auto* c = getCollection(id);
    if (!c)
        return 0;
    int removed = 0;
    // erase gives 0 for a trace that is already gone, so repeated or stale ids are not counted:
    // members 4, 4 and 7 with no trace 7 give 1. Other collections that list these traces keep the
    // ids.
    for (int member : c->traceIds)
        removed += static_cast<int>(traces.erase(member));
    // Must come after the loop: it erases the entry that `c` points to.
    removeCollection(id);
    return removed;
}

// Edits the membership lists only; the trace itself stays stored.
void TraceRepository::removeTraceFromAllCollections(int traceId)
{
    // Shadow rebuilding touches only the spectral maps, so walking `collections` is safe.
    for (auto& [id, c] : collections) {
        // The shadow is built from the front trace, so only losing that one makes it stale. With
        // members 4 and 7, removing 4 rebuilds the shadow from 7, while removing 7 leaves it
        // alone.
        const bool wasFirst = !c.traceIds.empty() && c.traceIds.front() == traceId;
        // The old shadow has to go first, since the migration returns early while a spectral
        // collection holds this id. The rebuilt one lands at the end of spectralCollectionOrder,
        // but the creation slot stays, held by the plain collection.
        if (wasFirst)
            removeLegacy3dShadow(id);
        eraseAll(c.traceIds, traceId);
        // If no trace is left, the migration does nothing and the collection stays without a
        // shadow.
        if (wasFirst)
            repo::migrateLegacy3dCollection(*this, id);
    }
}

void TraceRepository::removeLegacy3dShadow(int collectionId)
{
    const auto* shadow = getSpectralCollection(collectionId);
    if (!shadow)
        return;
    // A spectral collection under this id may be an independent one; without a nonzero flag it is
    // left in place.
    const auto flag = shadow->intMetadata.find("legacy3dShadow");
    if (flag == shadow->intMetadata.end() || flag->second == 0)
        return;
    // Removing a spectral collection does not remove its matrices, so they are erased here by id;
    // otherwise they would stay behind with no shadow listing them.
    const std::vector<std::int32_t> matrices = shadow->matrixIds;
    for (int m : matrices)
        removeSpectralMatrix(m);
    removeSpectralCollection(collectionId);
}

// ---- whole repository

void TraceRepository::clear()
{
    traces.clear();
    collections.clear();
    decompositions.clear();
    selfModelDecompositions.clear();
    spectralMatrices.clear();
    spectralCollections.clear();
    collectionOrder.clear();
    spectralCollectionOrder.clear();
    creationOrder.clear();
    // Numbering starts over, so an id kept from before the clear may later name a different entry.
    nextId = 1;
}

TraceRepository TraceRepository::clone() const
{
    return TraceRepository(*this);
}

// ---- legacy 3-D shadow

namespace repo {

// Calling this again is harmless: once a spectral collection holds the id, it returns at once.
// Nothing is written to the repository until the two add calls at the end, so the early returns
// leave it unchanged.
void migrateLegacy3dCollection(TraceRepository& repo, int collectionId)
{
    const TraceCollectionInfo* c = repo.getCollection(collectionId);
    if (!c || repo.containsSpectralCollection(collectionId) || c->traceIds.empty())
        return;
    const auto* vsWavelength = findIn(c->intMetadata, "vsWavelength");
    const auto* dimensions = findIn(c->intMetadata, "dimensions");
    // Both keys must be present, with vsWavelength nonzero and dimensions exactly 3; a missing key
    // counts as not being a 3-D collection.
    if (!vsWavelength || *vsWavelength == 0 || !dimensions || *dimensions != 3)
        return;
    // Only the front trace is converted; further members do not reach the shadow.
    const Trace* first = repo.get(c->traceIds.front());
    if (!first)
        return;

    spectra::SpectralMatrix matrix = spectra::importInvertedTrace(*first);

    const auto* source = findIn(c->stringMetadata, "source");
    const auto* optime = findIn(c->stringMetadata, "optime");
    const std::string sourceText = source ? *source : "Unknown";
    const std::string optimeText = optime ? *optime : "Unknown";
    const auto* repoImport = findIn(c->intMetadata, "repo_import");
    const auto* plot = findIn(c->intMetadata, "plot");
    // Missing metadata gets fixed defaults, 0 for repo_import and 1 for plot, and the matrix and
    // the shadow are given the same values.
    const std::int64_t repoImportValue = repoImport ? *repoImport : 0;
    const std::int64_t plotValue = plot ? *plot : 1;

    matrix.stringMetadata["source"] = sourceText;
    matrix.stringMetadata["optime"] = optimeText;
    if (const auto* header = findIn(c->stringMetadata, "headerText"))
        matrix.stringMetadata["headerText"] = *header;
    matrix.intMetadata["repo_import"] = repoImportValue;
    matrix.intMetadata["plot"] = plotValue;

    spectra::SpectralCollection shadow;
    // This flag is what removeLegacy3dShadow looks for; without it the shadow would outlive its
    // plain collection.
    shadow.intMetadata["legacy3dShadow"] = 1;
    shadow.intMetadata["repo_import"] = repoImportValue;
    shadow.intMetadata["plot"] = plotValue;
    // A zero id is treated like a missing one and is not copied.
    for (const char* key : {"idU", "idVt"})
        if (const auto* v = findIn(c->intMetadata, key); v && *v != 0)
            shadow.intMetadata[key] = *v;
    shadow.stringMetadata["source"] = sourceText;
    shadow.stringMetadata["optime"] = optimeText;

    // The matrix is stored first because the shadow needs its id. With collection 5 and nextId at
    // 6, the matrix becomes 6, the shadow takes 5, and the counter ends at 7.
    shadow.matrixIds.push_back(repo.addSpectralMatrix(std::move(matrix)));
    repo.addSpectralCollectionWithId(collectionId, std::move(shadow));
}

} // namespace repo

} // namespace kinetics
