/*
 * Checks readTrace on records built by hand in four versions and both byte orders. traceRecord
 * writes a record whose optional parts depend on the version and ends it with a marker integer; a
 * test reads the trace and then the marker, which only comes out right if the reader used exactly
 * the bytes of the record. The other tests cover how the type of a stored scale matters and which
 * records end in a DecodeError.
 */
#include "project/document/legacy/legacy_trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/legacy/legacy_writer.h"

namespace xcore::document {
namespace {

using testing::LegacyWriter;
using testing::writeTable;

// A 2 x 3 trace of the given version with sigma and row coordinates where the
// version has them.
std::vector<char> traceRecord(bool big, std::int32_t version, const std::string& description,
                              const std::function<void(v2::HashTable&)>& fill) {
    LegacyWriter w(big);
    w.i32(version);
    // Only this version has a description, with its length in front, and it comes before the
    // dimensions. It has no property table, so fill is not called for it.
    if (version == 20081016) w.i32(static_cast<std::int32_t>(description.size())).text(description, description.size());
    w.i32(2).i32(3);
    // Flags saying that sigma values, and in the newest version row coordinates, follow the data.
    // Both are written before the times, well ahead of the blocks they announce.
    if (version >= 20100106) w.i32(1);
    if (version == 20100919) w.i32(1);
    for (double t : {0.0, 1.0, 2.0}) w.f64(t);
    for (int i = 0; i < 6; ++i) w.f64(10.0 + i);
    if (version >= 20100106)
        for (int i = 0; i < 6; ++i) w.f64(0.1 * i);
    // One coordinate for each of the two rows.
    if (version == 20100919) w.f64(400.0).f64(500.0);
    if (version != 20081016) {
        v2::HashTable t(16);
        fill(t);
        writeTable(w, t);
    }
    w.i32(77);
    return w.bytes;
}

TEST(LegacyTrace, VersionsAndByteOrders) {
    for (bool big : {false, true})
        for (std::int32_t version : {20081016, 20090324, 20100106, 20100919}) {
            const auto bytes = traceRecord(big, version, "abc", [](v2::HashTable& t) { t.putI("id", 4); });
            MemCursor cursor(bytes);
            LegacyReader r(cursor, big ? 1 : 0);
            v2::HashTable table;
            const kinetics::Trace trace = readTrace(r, &table);
            EXPECT_EQ(trace.rowCount(), 2u);
            EXPECT_EQ(trace.time(), (std::vector<double>{0.0, 1.0, 2.0}));
            // The data runs from 10 to 15, so the last value shows that all six were read and no
            // sigma value was mixed in.
            EXPECT_EQ(trace.data().back(), 15.0);
            EXPECT_EQ(trace.hasSigma(), version >= 20100106) << version;
            EXPECT_EQ(trace.hasRowCoordinates(), version == 20100919) << version;
            if (version == 20081016) {
                EXPECT_EQ(trace.properties().stringProperties.at("desc"), "abc");
            } else {
                EXPECT_EQ(trace.properties().intProperties.at("id"), 4);
                EXPECT_EQ(table.getI("id", -1), 4);
            }
            EXPECT_EQ(r.readInt(), 77);
        }
}

TEST(LegacyTrace, ScaleDataByType) {
    struct Case {
        const char* name;
        std::function<void(v2::HashTable&)> fill;
        double scale;
        bool textKept;
    };
    // A numeric scale moves into the scaleData field and leaves the generic properties. A text one
    // is not converted: the field keeps 1.0 and the text stays a string property. 2.5 is exact as
    // a float, so the comparison needs no tolerance.
    const std::vector<Case> cases = {
        {"double", [](v2::HashTable& t) { t.putD("scaleData", 2.5); }, 2.5, false},
        {"float", [](v2::HashTable& t) { t.putF("scaleData", 2.5f); }, 2.5, false},
        {"text", [](v2::HashTable& t) { t.putS("scaleData", "2.5"); }, 1.0, true},
    };
    for (const Case& c : cases) {
        const auto bytes = traceRecord(false, 20090324, "", c.fill);
        MemCursor cursor(bytes);
        LegacyReader r(cursor, 0);
        const kinetics::Trace trace = readTrace(r);
        EXPECT_EQ(trace.properties().scaleData, c.scale) << c.name;
        EXPECT_FALSE(trace.properties().doubleProperties.contains("scaleData")) << c.name;
        EXPECT_EQ(trace.properties().stringProperties.contains("scaleData"), c.textKept) << c.name;
    }
}

TEST(LegacyTrace, RefusedRecords) {
    {
        LegacyWriter w(false);
        w.i32(20100101);
        MemCursor cursor(w.bytes);
        LegacyReader r(cursor, 0);
        EXPECT_THROW(readTrace(r), DecodeError);
    }
    {
        // Rows and columns that pass one by one but not together.
        LegacyWriter w(false);
        // 60 rows or 60 columns fit into the 200 bytes that follow, but 60 * 60 doubles need
        // 28800.
        w.i32(20090324).i32(60).i32(60).text("", 200);
        MemCursor cursor(w.bytes);
        LegacyReader r(cursor, 0);
        try {
            readTrace(r);
            ADD_FAILURE();
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "truncated section");
        }
    }
    const auto full = traceRecord(false, 20100919, "", [](v2::HashTable& t) { t.putI("id", 1); });
    // The last four bytes are the marker and not part of the record, so the longest prefix tried
    // lacks just the final byte of the trace itself.
    for (std::size_t n = 0; n + 4 < full.size(); ++n) {
        std::vector<char> prefix(full.begin(), full.begin() + static_cast<long>(n));
        MemCursor cursor(prefix);
        LegacyReader r(cursor, 0);
        EXPECT_THROW(readTrace(r), DecodeError) << n;
    }
}

}  // namespace
}  // namespace xcore::document
