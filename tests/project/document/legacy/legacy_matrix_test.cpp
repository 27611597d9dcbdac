/*
 * Builds matrix blocks by hand and checks how readMatrix decodes, skips or refuses them. A block
 * announces its own byte order, which may differ from that of the record around it, so the four
 * combinations are tried for both element types. An integer written after the block shows whether
 * the reader ended at the right place.
 */
#include "project/document/legacy/legacy_matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "project/document/legacy/legacy_writer.h"

namespace xcore::document {
namespace {

using testing::LegacyWriter;

// The block's own byte order may differ from the record's.
std::vector<char> block(bool recordBig, bool blockBig, std::int32_t rows, std::int32_t columns, std::int32_t type,
                        std::int32_t elementSize, const std::string& tag = "ZMAT5.0") {
    // Tag and byte-order flag are in the record's order. The sizes and elements are built by a
    // second writer in the block's order and appended as raw bytes.
    LegacyWriter w(recordBig);
    w.text(tag, 8).i32(blockBig ? 1 : 0);
    LegacyWriter body(blockBig);
    body.i32(rows).i32(columns).i32(type).i32(elementSize).i32(0).i32(0);
    for (std::int32_t i = 0; i < rows * columns; ++i) {
        if (type == 104) body.f64(i + 0.5);
        else {
            const float f = static_cast<float>(i) + 0.1f;
            std::int32_t bits;
            // The writer has no call for floats here, so the bits travel as an integer and get the
            // same byte ordering.
            std::memcpy(&bits, &f, 4);
            body.i32(bits);
        }
    }
    w.raw(body.bytes);
    w.i32(77);  // what follows the block
    return w.bytes;
}

TEST(LegacyMatrix, ElementTypesAndByteOrders) {
    for (bool recordBig : {false, true})
        for (bool blockBig : {false, true}) {
            std::vector<char> bytes = block(recordBig, blockBig, 2, 3, 104, 8);
            MemCursor cursor(bytes);
            LegacyReader r(cursor, recordBig ? 1 : 0);
            std::vector<double> values;
            std::size_t rows = 0, columns = 0;
            readMatrix(r, values, rows, columns);
            EXPECT_EQ(rows, 2u);
            EXPECT_EQ(columns, 3u);
            EXPECT_EQ(values, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5}));
            EXPECT_EQ(r.readInt(), 77);

            bytes = block(recordBig, blockBig, 2, 3, 103, 4);
            MemCursor floats(bytes);
            LegacyReader rf(floats, recordBig ? 1 : 0);
            readMatrix(rf, values, rows, columns);
            ASSERT_EQ(values.size(), 6u);
            // Compared with the widened float, because 1.1f as a double is not equal to 1.1.
            EXPECT_EQ(values[1], static_cast<double>(1.1f));
            EXPECT_EQ(rf.readInt(), 77);
        }
}

TEST(LegacyMatrix, UnknownBlocksAreSkippedAndBadOnesRefused) {
    // Type 104 with element size 4: 24 bytes skipped, outputs untouched.
    std::vector<char> bytes = block(false, false, 2, 3, 103, 4);
    // The offset skips the tag (8 bytes), the flag (4), and rows and columns (8). Only the type
    // changes; the element size stays 4.
    bytes[8 + 4 + 8] = 104;  // element type field, little-endian low byte
    MemCursor cursor(bytes);
    LegacyReader r(cursor, 0);
    // Recognisable starting values, so that any write to the outputs would show.
    std::vector<double> values{9.0};
    std::size_t rows = 7, columns = 7;
    readMatrix(r, values, rows, columns);
    EXPECT_EQ(values, std::vector<double>{9.0});
    EXPECT_EQ(rows, 7u);
    EXPECT_EQ(r.readInt(), 77);

    // The second tag fills its eight bytes without a terminator, so comparing just the first seven
    // characters would wrongly accept it.
    for (const std::string tag : {"ZMAT5.1", "ZMAT5.0x"}) {
        const std::vector<char> bad = block(false, false, 1, 1, 104, 8, tag);
        MemCursor c(bad);
        LegacyReader rb(c, 0);
        EXPECT_THROW(readMatrix(rb, values, rows, columns), DecodeError) << tag;
    }
    // Counts that pass one by one but whose product needs more bytes than are left.
    LegacyWriter w(false);
    // 40 is below the 100 bytes left, but 40 * 40 * 8 = 12800 is not.
    w.text("ZMAT5.0", 8).i32(0).i32(40).i32(40).i32(104).i32(8).i32(0).i32(0).text("", 100);
    MemCursor c(w.bytes);
    LegacyReader rb(c, 0);
    try {
        readMatrix(rb, values, rows, columns);
        ADD_FAILURE();
    } catch (const DecodeError& e) {
        EXPECT_STREQ(e.what(), "truncated section");
    }
}

}  // namespace
}  // namespace xcore::document
