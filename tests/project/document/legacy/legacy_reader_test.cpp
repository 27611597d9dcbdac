/*
 * Checks the primitive reads on which the record decoders rest: numbers, texts, counts, runs of
 * doubles and packed tables. Input is written with LegacyWriter and read through a cursor, whose
 * position tells how much was consumed. For bad input both the message and the position left
 * behind are fixed, and size arithmetic is tested at the point where it would overflow.
 */
#include "project/document/legacy/legacy_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "project/document/legacy/legacy_writer.h"

namespace xcore::document {
namespace {

using testing::LegacyWriter;

TEST(LegacyReader, ValuesReadTheSameInBothByteOrders) {
    for (bool big : {false, true}) {
        LegacyWriter w(big);
        // The three texts differ in form: one sized by the count before it, one padded to 16
        // bytes, and one that fills its 16 bytes and so has no terminator. The reads below must
        // follow the same order.
        w.i32(-7).f64(2.5).i32(3).text("abc", 3).text("abc", 16).text("0123456789abcdef", 16).f64(1.0).f64(-4.0);
        MemCursor cursor(w.bytes);
        LegacyReader r(cursor, big ? 1 : 0);
        EXPECT_EQ(r.readInt(), -7);
        EXPECT_EQ(r.readDouble(), 2.5);
        EXPECT_EQ(r.readCountedString(), "abc");
        EXPECT_EQ(r.readString(16), "abc");
        EXPECT_EQ(r.readString(16), "0123456789abcdef");
        std::vector<double> d;
        r.readDoubles(d, 2);
        EXPECT_EQ(d, (std::vector<double>{1.0, -4.0}));
        EXPECT_EQ(cursor.remaining(), 0u);
    }
}

TEST(LegacyReader, FailuresNameTheFaultAndItsPosition) {
    struct Case {
        const char* name;
        std::vector<char> bytes;
        std::function<void(LegacyReader&)> read;
        const char* message;
        // Where the cursor must stand after the failure.
        std::size_t offset;
    };
    const auto bytesOf = [](std::function<void(LegacyWriter&)> fill) {
        LegacyWriter w(false);
        fill(w);
        return w.bytes;
    };
    // A value that is cut short leaves the cursor at its start: in "short double" the integer
    // takes 4 bytes and the double fails at 4. A count that was read but is refused has been
    // passed already, so those cases also give 4. An unpackable table goes back to its length word
    // at 0.
    const std::vector<Case> cases = {
        {"short int", {1, 2, 3}, [](LegacyReader& r) { r.readInt(); }, "truncated section", 0},
        {"short double", bytesOf([](LegacyWriter& w) { w.i32(1).i32(2); }),
         [](LegacyReader& r) { r.readInt(); r.readDouble(); }, "truncated section", 4},
        {"negative count", bytesOf([](LegacyWriter& w) { w.i32(-1); }), [](LegacyReader& r) { r.readCount(); },
         "negative count", 4},
        // Each element might be smaller than a byte; the count still needs the bytes.
        {"count beyond data", bytesOf([](LegacyWriter& w) { w.i32(1000).text("", 999); }),
         [](LegacyReader& r) { r.readCount(); }, "truncated section", 4},
        {"doubles beyond data", bytesOf([](LegacyWriter& w) { w.f64(1.0); }),
         [](LegacyReader& r) {
             std::vector<double> d;
             // Times 8 bytes this count wraps around size_t, so a plain multiplication could pass
             // the length check.
             r.readDoubles(d, std::numeric_limits<std::size_t>::max() / 4);
         },
         "truncated section", 0},
        {"string beyond data", bytesOf([](LegacyWriter& w) { w.text("ab", 2); }),
         [](LegacyReader& r) { r.readString(3); }, "truncated section", 0},
        {"skip beyond data", bytesOf([](LegacyWriter& w) { w.i32(0); }), [](LegacyReader& r) { r.skip(5); },
         "truncated section", 0},
        {"short table", bytesOf([](LegacyWriter& w) { w.i32(0).i32(0); }), [](LegacyReader& r) { r.readTable(); },
         "truncated section", 0},
        {"table length beyond data", bytesOf([](LegacyWriter& w) { w.i32(500).i32(0).i32(0).i32(0); }),
         [](LegacyReader& r) { r.readTable(); }, "truncated section", 4},
        {"table not packed", bytesOf([](LegacyWriter& w) { w.i32(12).i32(0).i32(0).i32(0); }),
         [](LegacyReader& r) { r.readTable(); }, "invalid packed table", 0},
    };
    for (const Case& c : cases) {
        MemCursor cursor(c.bytes);
        LegacyReader r(cursor, 0);
        try {
            c.read(r);
            // Reached when the read did not throw, which would otherwise go unnoticed.
            ADD_FAILURE() << c.name;
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(cursor.pos, c.offset) << c.name;
        }
    }
}

TEST(LegacyReader, PackedTableRoundTrip) {
    v2::HashTable source(16);
    source.putI("enabled", 1);
    source.putD("k1-MIN", 0.5);
    LegacyWriter w(false);
    std::vector<std::uint8_t> packed = v2::pack(source);
    // Length, packed bytes, then a 9 that is found only if the table read consumed exactly the
    // stated length.
    w.i32(static_cast<std::int32_t>(packed.size())).raw(std::vector<char>(packed.begin(), packed.end())).i32(9);
    MemCursor cursor(w.bytes);
    LegacyReader r(cursor, 0);
    v2::HashTable table = r.readTable();
    EXPECT_EQ(table.getI("enabled", 0), 1);
    EXPECT_EQ(table.getD("k1-MIN", 0), 0.5);
    EXPECT_EQ(r.readInt(), 9);
}

TEST(LegacyReader, CheckedSizes) {
    EXPECT_EQ(checkedSize(3, 4, 8), 96u);
    // A zero factor gives zero, even next to the largest possible count, and must not be taken for
    // an overflow.
    EXPECT_EQ(checkedSize(0, std::numeric_limits<std::uint64_t>::max(), 8), 0u);
    // 2^40 * 2^30 * 8 is 2^73, beyond 64 bits, so it must throw and not wrap to a small size.
    EXPECT_THROW(checkedSize(std::uint64_t{1} << 40, std::uint64_t{1} << 30, 8), DecodeError);
}

}  // namespace
}  // namespace xcore::document
