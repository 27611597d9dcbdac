/*
 * Decodes one trace record, with the version number deciding which parts are present: the oldest
 * has a description in place of a property table, and sigma values and row coordinates came with
 * later ones. Sizes are read first, then the samples, then the properties, which are filed by
 * type.
 */
#include "project/document/legacy/legacy_trace.h"

#include "project/document/legacy/metadata_decoding.h"

namespace xcore::document {

kinetics::Trace readTrace(LegacyReader& r, v2::HashTable* tableOut) {
    const std::int32_t version = r.readInt();
    if (version != 20081016 && version != 20090324 && version != 20100106 && version != 20100919)
        throw DecodeError("unsupported trace version");
    std::string description;
    if (version == 20081016) description = r.readCountedString();
    const std::size_t rows = r.readCount();
    const std::size_t columns = r.readCount();
    const bool hasSigma = version >= 20100106 && r.readFlag();
    const bool hasRowCoordinates = version == 20100919 && r.readFlag();
    const std::uint64_t values = checkedSize(rows, columns);
    // Compares the main sample block, at eight bytes per value, with the bytes left before reading
    // it: 3 rows of 100 columns need 2400.
    if (checkedSize(values, 8) > r.cursor.remaining()) throw DecodeError("truncated section");

    kinetics::Trace trace(rows, 0);
    r.readDoubles(trace.time(), columns);
    r.readDoubles(trace.data(), static_cast<std::size_t>(values));
    if (hasSigma) r.readDoubles(trace.sigma(), static_cast<std::size_t>(values));
    if (hasRowCoordinates) r.readDoubles(trace.rowCoordinates(), rows);

    v2::HashTable table = version == 20081016 ? v2::HashTable(64) : r.readTable();
    if (!description.empty()) table.putS("desc", description.c_str());
    auto& props = trace.properties();
    v2::HashWalk walk(table);
    while (walk.next()) {
        const std::string key = walkKey(walk);
        if (const v2::HashRecord* rec = table.lookup(walk.key, walk.keyLength))
            storeEntryByType(*rec, key, props.intProperties, props.doubleProperties, props.stringProperties);
    }
    if (table.has("scaleData", -1)) {
        // scaleData gets its own field, 1.0 if its value is not numeric, and leaves the numeric
        // maps so that it is not held twice.
        props.scaleData = systemNumber(table, "scaleData", 1.0);
        props.doubleProperties.erase("scaleData");
        props.intProperties.erase("scaleData");
    }
    if (tableOut) *tableOut = std::move(table);
    return trace;
}

}  // namespace xcore::document
