#pragma once
// Id-keyed store of a project's measured and derived data: traces, plain collections of
// traces, SVD and self-modelling decompositions, spectral matrices and spectral
// collections. One counter hands out ids for all six kinds.
//
// Pointers returned by lookups stay valid until that entry is removed or the repository
// is cleared, moved from or destroyed. No locking: one thread owns a repository at a time;
// background jobs work on their own clone().

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace.h"
#include "primitives/binary_io.h"

namespace kinetics {

struct TraceCollectionInfo {
    std::int32_t id = -1;
    std::string name;
    // Members in order; for a legacy 3-D collection the first member feeds its shadow.
    std::vector<int> traceIds;
    bool archived = false;
    std::unordered_map<std::string, double> doubleMetadata;
    std::unordered_map<std::string, std::string> stringMetadata;
    std::unordered_map<std::string, std::int64_t> intMetadata;

    bool operator==(const TraceCollectionInfo&) const = default;
};

class TraceRepository {
public:
    TraceRepository() = default;
    TraceRepository(TraceRepository&&) noexcept = default;
    TraceRepository& operator=(TraceRepository&&) noexcept = default;
    ~TraceRepository() = default;
    // Copies are explicit: see clone().
    TraceRepository& operator=(const TraceRepository&) = delete;

    // Traces.
    int add(Trace trace);
    void addWithId(int id, Trace trace);
    Trace* get(int id);
    const Trace* get(int id) const;
    bool contains(int id) const;
    bool remove(int id);

    // Plain collections.
    int addCollection(TraceCollectionInfo collection);
    void addCollectionWithId(int id, TraceCollectionInfo collection);
    TraceCollectionInfo* getCollection(int id);
    const TraceCollectionInfo* getCollection(int id) const;
    bool containsCollection(int id) const;
    bool removeCollection(int id);

    // SVD decompositions.
    int addDecomposition(spectra::SvdDecomposition decomposition);
    void addDecompositionWithId(int id, spectra::SvdDecomposition decomposition);
    spectra::SvdDecomposition* getDecomposition(int id);
    const spectra::SvdDecomposition* getDecomposition(int id) const;
    bool containsDecomposition(int id) const;
    bool removeDecomposition(int id);

    // Self-modelling decompositions.
    int addSelfModelDecomposition(spectra::SelfModelDecomposition decomposition);
    void addSelfModelDecompositionWithId(int id, spectra::SelfModelDecomposition decomposition);
    spectra::SelfModelDecomposition* getSelfModelDecomposition(int id);
    const spectra::SelfModelDecomposition* getSelfModelDecomposition(int id) const;
    bool containsSelfModelDecomposition(int id) const;
    bool removeSelfModelDecomposition(int id);

    // Spectral matrices.
    int addSpectralMatrix(spectra::SpectralMatrix matrix);
    void addSpectralMatrixWithId(int id, spectra::SpectralMatrix matrix);
    spectra::SpectralMatrix* getSpectralMatrix(int id);
    const spectra::SpectralMatrix* getSpectralMatrix(int id) const;
    bool containsSpectralMatrix(int id) const;
    bool removeSpectralMatrix(int id);

    // Spectral collections.
    int addSpectralCollection(spectra::SpectralCollection collection);
    void addSpectralCollectionWithId(int id, spectra::SpectralCollection collection);
    spectra::SpectralCollection* getSpectralCollection(int id);
    const spectra::SpectralCollection* getSpectralCollection(int id) const;
    bool containsSpectralCollection(int id) const;
    bool removeSpectralCollection(int id);

    // Lineage of decompositions.
    const spectra::SvdDecomposition* findDecompositionBySource(int sourceId) const;
    spectra::SelfModelDecomposition* findSelfModelBySource(int decompositionId);
    const spectra::SelfModelDecomposition* findSelfModelBySource(int decompositionId) const;
    int removeDecompositionsForTrace(int sourceId);
    int removeSelfModelsForDecomposition(int decompositionId);

    // Members that exist, in member order; empty for an absent collection.
    std::vector<const Trace*> getTracesInCollection(int collectionId) const;
    std::vector<Trace*> getTracesInCollectionMut(int collectionId);
    std::vector<const spectra::SpectralMatrix*> getMatricesInCollection(int spectralCollectionId) const;

    std::vector<int> getCollectionsForTrace(int traceId) const;
    const TraceCollectionInfo* findCollectionByName(std::string_view name) const;

    // Sets the flag on the plain and the spectral collection of that id; false when neither exists.
    bool setArchived(int id, bool archived);

    std::vector<int> collectionIdsInOrder(bool includeArchived) const;
    std::vector<int> spectralCollectionIdsInOrder(bool includeArchived) const;
    std::vector<int> collectionIdsInCreationOrder(bool includeArchived) const;
    void rememberCollectionCreation(int id);

    // Removes the collection and its member traces; returns how many traces existed.
    int removeCollectionWithTraces(int id);
    // Takes the trace out of every plain collection, rebuilding legacy 3-D shadows that
    // were made from it.
    void removeTraceFromAllCollections(int traceId);
    // Removes the shadow spectral collection (and its matrices) of a legacy 3-D collection.
    void removeLegacy3dShadow(int collectionId);

    void clear();
    TraceRepository clone() const;

    // The binary record (defined with the record code): see repository_record.h.
    bool saveBinary(xcore::MemSink& sink) const;
    bool loadBinary(xcore::MemCursor& cursor, bool swap);

    std::unordered_map<int, Trace> traces;
    std::unordered_map<int, TraceCollectionInfo> collections;
    std::unordered_map<int, spectra::SvdDecomposition> decompositions;
    std::unordered_map<int, spectra::SelfModelDecomposition> selfModelDecompositions;
    std::unordered_map<int, spectra::SpectralMatrix> spectralMatrices;
    std::unordered_map<int, spectra::SpectralCollection> spectralCollections;
    // Display orders; may name ids that no longer exist.
    std::vector<int> collectionOrder;
    std::vector<int> spectralCollectionOrder;
    // Plain and spectral collection ids in order of first appearance, each once.
    std::vector<int> creationOrder;
    std::int32_t nextId = 1;

private:
    // Member-wise deep copy behind clone().
    TraceRepository(const TraceRepository&) = default;
};

namespace repo {

// Gives a legacy 3-D collection (vsWavelength set, 3 dimensions) a shadow spectral
// collection under its own id, holding the matrix made from its first trace. Leaves the
// collection alone when it does not qualify or already has a shadow.
void migrateLegacy3dCollection(TraceRepository& repo, int collectionId);

} // namespace repo

} // namespace kinetics
