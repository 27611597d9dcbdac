/*
 * Loads the stored traces and collections into a repository. Traces come first, and those flagged
 * as running against wavelength become spectral matrices; their ids are remembered so that each
 * collection can then be sorted into the spectral or the plain kind. The stored id counter and two
 * linking passes over the repository finish the load. Items go in as they are read, so an
 * exception midway leaves the earlier ones in the repository.
 */
#include "project/document/legacy/legacy_repository.h"

#include <unordered_set>

#include "kinetics/data/repository_operations.h"
#include "project/document/legacy/legacy_trace.h"
#include "project/document/legacy/metadata_decoding.h"

namespace xcore::document {

namespace {

template <typename Ints, typename Reals, typename Texts>
void copyAllButId(v2::HashTable& table, Ints& ints, Reals& reals, Texts& texts) {
    v2::HashWalk walk(table);
    while (walk.next()) {
        const std::string key = walkKey(walk);
        // The id is left out because the callers pass it separately when they add the item to the
        // repository.
        if (key == "id") continue;
        if (const v2::HashRecord* rec = table.lookup(walk.key, walk.keyLength))
            storeEntryByType(*rec, key, ints, reals, texts);
    }
}

// The integer "id", or nothing when absent or not stored as an integer.
std::optional<std::int32_t> integerId(const kinetics::Trace& trace) {
    const auto& ints = trace.properties().intProperties;
    auto it = ints.find("id");
    if (it == ints.end()) return std::nullopt;
    return static_cast<std::int32_t>(it->second);
}

}  // namespace

void readRepository(LegacyReader& outer, kinetics::TraceRepository& repository) {
    int swap = 0;
    int sizeField = 0;
    if (!loadBinaryCompatData(outer.cursor, swap, sizeField)) throw DecodeError("invalid compatibility header");
    // The header just read sets the byte order for the rest of this section, which may differ from
    // that of the outer reader.
    LegacyReader r(outer.cursor, swap);
    if (r.readInt() != 20090628) throw DecodeError("unsupported nested version");
    // The table's content is not used, but reading it moves the cursor to the id counter.
    r.readTable();
    const std::int32_t nextId = r.readInt();

    std::unordered_set<std::int32_t> spectralIds;
    const std::size_t traces = r.readCount();
    for (std::size_t i = 0; i < traces; ++i) {
        v2::HashTable table;
        kinetics::Trace trace = readTrace(r, &table);
        const auto id = integerId(trace);
        // An item without a usable id is dropped only after it has been read in full, so the next
        // trace still starts at the right byte.
        if (!id || *id < 0) continue;
        if (table.getI("vsWavelength", 0) != 0) {
            spectra::SpectralMatrix matrix = spectra::importInvertedTrace(trace);
            matrix.doubleMetadata = trace.properties().doubleProperties;
            matrix.stringMetadata = trace.properties().stringProperties;
            matrix.intMetadata.clear();
            for (const auto& [k, v] : trace.properties().intProperties) matrix.intMetadata[k] = v;
            copyAllButId(table, matrix.intMetadata, matrix.doubleMetadata, matrix.stringMetadata);
            repository.addSpectralMatrixWithId(*id, std::move(matrix));
            spectralIds.insert(*id);
        } else {
            repository.addWithId(*id, std::move(trace));
        }
    }

    const std::size_t collections = r.readCount();
    for (std::size_t c = 0; c < collections; ++c) {
        if (r.readInt() != 20090628) throw DecodeError("unsupported nested version");
        v2::HashTable table = r.readTable();
        const std::int32_t id = table.getI("id", -1);
        const std::size_t members = r.readCount();
        std::vector<std::int32_t> ids;
        ids.reserve(std::min(members, r.reserveLimit(4)));
        for (std::size_t m = 0; m < members; ++m) ids.push_back(r.readInt());
        if (id < 0) continue;
        // A spectral collection must have members, carry the flag and consist solely of ids stored
        // as matrices above. With members 4 and 7, where 7 was dropped or kept as a plain trace,
        // it becomes a trace collection.
        bool spectral = !ids.empty() && table.getI("vsWavelength", 0) != 0;
        for (std::int32_t member : ids)
            if (!spectralIds.contains(member)) spectral = false;
        if (spectral) {
            spectra::SpectralCollection collection;
            collection.matrixIds = ids;
            copyAllButId(table, collection.intMetadata, collection.doubleMetadata, collection.stringMetadata);
            // The name moves out of the metadata into its own field, and is empty when the table
            // has none.
            collection.name = collection.stringMetadata.contains("name") ? collection.stringMetadata["name"] : "";
            collection.stringMetadata.erase("name");
            repository.addSpectralCollectionWithId(id, std::move(collection));
        } else {
            kinetics::TraceCollectionInfo collection;
            collection.traceIds.assign(ids.begin(), ids.end());
            copyAllButId(table, collection.intMetadata, collection.doubleMetadata, collection.stringMetadata);
            collection.name = collection.stringMetadata.contains("name") ? collection.stringMetadata["name"] : "";
            collection.stringMetadata.erase("name");
            repository.addCollectionWithId(id, std::move(collection));
        }
    }
    // The counter was read ahead of the items but is set only after they have all been added under
    // their stored ids.
    repository.nextId = nextId;
    // Both passes work on the repository as a whole, so they wait until all traces and collections
    // are in.
    kinetics::repo::migrateLegacy3dCollections(repository);
    kinetics::repo::linkSvdSourceCollections(repository);
}

}  // namespace xcore::document
