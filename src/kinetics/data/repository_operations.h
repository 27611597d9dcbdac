#pragma once
// Working vocabulary on a trace repository: collections with metadata, plot bounds,
// lineage of derived collections, collection classification and integers, and the rows
// of the data repository list. Stateless: each function reads or changes only the
// repository it is given. Absent ids give neutral results (-1, 0, false, empty).
//
// Text exports live in repository_export.h; the legacy 3-D migration of a single
// collection is declared with the repository itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kinetics/data/trace_repository.h"

namespace kinetics::repo {

using IntMetadata = std::unordered_map<std::string, std::int64_t>;
using StringMetadata = std::unordered_map<std::string, std::string>;
using DoubleMetadata = std::unordered_map<std::string, double>;

// Collection type codes of repositoryCollectionType.
inline constexpr int kCollectionPlain = 0;
inline constexpr int kCollectionSpectral = 1;
inline constexpr int kCollectionDerivedSpectral = 3;

struct RepositoryRow {
    // 0 collection, 1 trace, 2 spectral matrix.
    std::uint8_t kind = 0;
    std::int32_t id = -1;
    // Index of the parent row in the same list; -1 at top level.
    std::int32_t parentRow = -1;
    bool showCheckbox = true;

    bool operator==(const RepositoryRow&) const = default;
};

struct RepositoryBounds {
    double timeMin = 0.0;
    double timeMax = 0.0;
    double valueMin = 0.0;
    double valueMax = 0.0;
    double rowCoordinateMin = 0.0;
    double rowCoordinateMax = 0.0;
    // At least one trace contributed.
    bool valid = false;

    bool operator==(const RepositoryBounds&) const = default;
};

// ---- creating collections and matrices

int createCollection(TraceRepository& repo, std::string name, std::vector<int> traceIds,
                     IntMetadata intMetadata, StringMetadata stringMetadata,
                     DoubleMetadata doubleMetadata);
int createEmptyCollection(TraceRepository& repo, std::string name);
// Adds the traces under consecutive ids, then a collection of them.
int createCollectionWithTraces(TraceRepository& repo, std::string name, std::vector<Trace> traces,
                               IntMetadata intMetadata, StringMetadata stringMetadata,
                               DoubleMetadata doubleMetadata);

int createSpectralMatrix(TraceRepository& repo, std::vector<double> values, std::vector<double> times,
                         std::vector<double> wavelengths, IntMetadata intMetadata,
                         StringMetadata stringMetadata, DoubleMetadata doubleMetadata);
// A one-wavelength matrix (wavelength 0) over the axis.
int createSpectrum1D(TraceRepository& repo, std::vector<double> values, std::vector<double> axis,
                     IntMetadata intMetadata, StringMetadata stringMetadata,
                     DoubleMetadata doubleMetadata);
// One 1-D spectrum per component, tagged with "componentIndex" = its position.
std::vector<int> createComponentSpectra(TraceRepository& repo,
                                        const std::vector<std::vector<double>>& components,
                                        const std::vector<double>& axis,
                                        const IntMetadata& intMetadata,
                                        const StringMetadata& stringMetadata);

// ---- members and bounds

std::vector<const Trace*> getTracesInCollection(const TraceRepository& repo, int collectionId);
std::vector<Trace*> getTracesInCollectionMut(TraceRepository& repo, int collectionId);
bool updateCollectionTraces(TraceRepository& repo, int collectionId, std::vector<int> traceIds);

// Time, value and row-coordinate range of the plottable traces. The row-coordinate range
// always includes 0.
RepositoryBounds computeBoundsForTraces(const TraceRepository& repo, const std::vector<int>& traceIds,
                                        bool applySingularValue);

// Value at (column, row), less the reference's value there when a reference is given;
// nothing when onlyRow selects another row. Indices outside a trace throw std::out_of_range.
std::optional<double> trace3dIntensity(const Trace& trace, std::size_t column, std::size_t row,
                                       const Trace* reference, int onlyRow);

// Takes a deleted trace out of every collection; the caller removes the trace itself.
void cleanupAfterTraceDelete(TraceRepository& repo, int traceId);

// ---- lineage

std::vector<int> collectionIdsInRepositoryOrder(const TraceRepository& repo, bool includeArchived);
// First non-archived collection (plain or spectral) listing the member; -1 when none.
int collectionContainingMember(const TraceRepository& repo, int memberId);
// Collection a derived collection was computed from, by explicit link or observed member.
int observedSourceCollectionId(const TraceRepository& repo, int collectionId);
// Collection an SVD output collection was computed from.
int svdSourceCollectionId(const TraceRepository& repo, int collectionId);

void migrateLegacy3dCollections(TraceRepository& repo);
// Stores the missing "sourceCollectionId" of SVD output collections.
void linkSvdSourceCollections(TraceRepository& repo);

// ---- classification and collection integers

int repositoryCollectionType(const TraceRepository& repo, int collectionId);
std::int64_t collectionInteger(const TraceRepository& repo, int collectionId, const std::string& key,
                               std::int64_t defaultValue);
void setCollectionInteger(TraceRepository& repo, int collectionId, const std::string& key,
                          std::int64_t value);
bool collectionArchived(const TraceRepository& repo, int collectionId);
std::vector<int> spectraFitResultCollectionIds(const TraceRepository& repo, std::int64_t selfModel,
                                               bool includeArchived);

// ---- data repository list

using CollectionFilter = std::function<bool(int)>;

// Collections in creation order, derived ones placed under their sources, with their
// member rows.
std::vector<RepositoryRow> buildRepositoryRows(const TraceRepository& repo,
                                               const CollectionFilter& filter);

} // namespace kinetics::repo
