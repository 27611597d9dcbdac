/*
 * Covers binary reading and writing over memory blocks and stdio files. MemSink appends to a byte
 * vector owned by the caller, while MemCursor walks a block with pos and records a short read in
 * failed. readEndian copies elements through the cursor and can reverse their bytes;
 * loadBinaryCompatData reads the header that says whether such a swap is needed. The expected
 * bytes hold for a little-endian host, which the first test confirms.
 */
#include "primitives/binary_io.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "support/log_capture.h"

namespace {

using xcore::MemCursor;
using xcore::MemSink;

// Taking unsigned lets callers write values such as 0xF3 in braces, which would be a narrowing
// error where char is signed.
std::vector<char> bytes(std::initializer_list<unsigned> values)
{
    std::vector<char> out;
    for (unsigned v : values) out.push_back(static_cast<char>(v));
    return out;
}

using testsupport::LogCapture;

TEST(BinaryIo, HostIsLittleEndian)
{
    EXPECT_FALSE(xcore::isBigEndian());
}

TEST(BinaryIo, CompatHeaderHasFixedBytes)
{
    // The byte already in the buffer shows that the sink appends and does not overwrite.
    std::vector<char> buffer = bytes({0xAA});
    MemSink sink(buffer);
    xcore::saveBinaryCompatData(sink);
    EXPECT_EQ(buffer, bytes({0xAA, 0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(BinaryIo, CompatHeaderAcceptsBothByteOrders)
{
    struct Case {
        std::vector<char> header;
        int swap;
    };
    const Case cases[] = {
        {bytes({0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0}), 0},
        {bytes({0, 0, 0, 1, 0x01, 0x32, 0x67, 0xF3, 0, 0, 0, 8, 0, 0, 0, 4}), 1},
    };
    for (const Case& c : cases) {
        MemCursor cursor(c.header);
        // -1 is neither swap result, so a flag left unwritten would fail the comparison.
        int swap = -1;
        int sizeField = -1;
        EXPECT_TRUE(xcore::loadBinaryCompatData(cursor, swap, sizeField));
        EXPECT_EQ(swap, c.swap);
        EXPECT_EQ(sizeField, 8);
        EXPECT_EQ(cursor.pos, 16u);
        EXPECT_FALSE(cursor.failed);
    }
}

TEST(BinaryIo, CompatHeaderRefusesWrongEnumSizeWithMessage)
{
    // The capture has to exist before the load so that it sees the message.
    LogCapture log;
    // The last field gives an enum size of 8 where the accepted headers have 4.
    const auto header = bytes({0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 8, 0, 0, 0});
    MemCursor cursor(header);
    int swap = 0;
    int sizeField = 0;
    EXPECT_FALSE(xcore::loadBinaryCompatData(cursor, swap, sizeField));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "error ERROR loading data: enumsize is not compatible with binary data!");
}

TEST(BinaryIo, CompatHeaderRefusesOtherFormsSilently)
{
    LogCapture log;
    // Older header form: a zero byte followed by the value 4.
    const auto older = bytes({0, 4, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0});
    MemCursor cursor(older);
    // The 7s show that swap and sizeField are written even when the header is refused.
    int swap = 7;
    int sizeField = 7;
    EXPECT_FALSE(xcore::loadBinaryCompatData(cursor, swap, sizeField));
    EXPECT_EQ(cursor.pos, 5u);
    EXPECT_EQ(swap, 0);
    EXPECT_EQ(sizeField, 4);

    const auto wrongVersion = bytes({0, 0, 0, 0, 0xF4, 0x67, 0x32, 0x01, 8, 0, 0, 0, 4, 0, 0, 0});
    MemCursor cursor2(wrongVersion);
    EXPECT_FALSE(xcore::loadBinaryCompatData(cursor2, swap, sizeField));
    // A complete header with a wrong value is no read failure, so callers must test the return
    // value and not just failed.
    EXPECT_FALSE(cursor2.failed);

    // Ten bytes hold two four-byte fields and half of the third, so the load runs out of data and
    // the cursor stops at the end.
    const auto truncated = bytes({0, 0, 0, 0, 0xF3, 0x67, 0x32, 0x01, 8, 0});
    MemCursor cursor3(truncated);
    EXPECT_FALSE(xcore::loadBinaryCompatData(cursor3, swap, sizeField));
    EXPECT_TRUE(cursor3.failed);
    EXPECT_EQ(cursor3.pos, truncated.size());

    EXPECT_TRUE(log.lines().empty());
}

TEST(BinaryIo, ShortReadKeepsAvailableBytesAndSetsFailed)
{
    const auto block = bytes({0x11, 0xAB, 0xCD});
    MemCursor cursor(block);
    cursor.pos = 1;
    std::int32_t value = 0;
    // Two bytes remain for a four-byte element. They are copied but not counted, and the upper
    // half of value keeps its initial 0, giving 0xCDAB.
    EXPECT_EQ(xcore::readEndian(cursor, &value, 4, 1, 0), 0u);
    EXPECT_EQ(value, 0xCDAB);
    EXPECT_TRUE(cursor.failed);
    EXPECT_EQ(cursor.pos, 3u);

    // Sticky, and a read at the end copies nothing.
    EXPECT_EQ(xcore::readEndian(cursor, &value, 4, 1, 0), 0u);
    EXPECT_TRUE(cursor.failed);
    EXPECT_EQ(cursor.pos, 3u);
}

TEST(BinaryIo, EmptyRequestLeavesCursorAlone)
{
    const auto block = bytes({1, 2});
    // A request for nothing must neither set failed nor clear it.
    for (bool failedBefore : {false, true}) {
        MemCursor cursor(block);
        cursor.failed = failedBefore;
        int value = 0;
        EXPECT_EQ(xcore::readEndian(cursor, &value, 0, 5, 0), 0u);
        EXPECT_EQ(xcore::readEndian(cursor, &value, 4, 0, 0), 0u);
        EXPECT_EQ(cursor.failed, failedBefore);
        EXPECT_EQ(cursor.pos, 0u);
    }
}

TEST(BinaryIo, SwapReversesOnlyCompleteElements)
{
    const auto block = bytes({1, 0, 0, 0, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF});
    MemCursor cursor(block);
    std::uint32_t values[3] = {0, 0, 0};
    // Ten bytes make two complete elements and two bytes over. The first, 01 00 00 00, reversed
    // reads as 0x01000000 = 16777216.
    EXPECT_EQ(xcore::readEndian(cursor, values, 4, 3, 1), 2u);
    EXPECT_EQ(values[0], 16777216u);
    EXPECT_EQ(values[1], 0x0A0B0C0Du);
    EXPECT_EQ(values[2], 0x0F0Eu);  // trailing partial element stays as copied
    EXPECT_TRUE(cursor.failed);
}

TEST(BinaryIo, OverflowingRequestReadsWhatRemains)
{
    const auto block = bytes({1, 2, 3, 4});
    MemCursor cursor(block);
    char out[4] = {};
    // The product of size and count does not fit in size_t, so the copy must be bounded by the
    // four bytes left, which is also the room in out.
    EXPECT_EQ(xcore::readEndian(cursor, out, SIZE_MAX / 2, 4, 0), 0u);
    EXPECT_TRUE(cursor.failed);
    EXPECT_EQ(cursor.pos, 4u);
}

TEST(BinaryIo, ByteSwapLengths)
{
    unsigned char b[3] = {1, 2, 3};
    xcore::byteSwap(b, 1);
    // Lengths of 1 and below leave the bytes alone.
    xcore::byteSwap(b, -4);
    EXPECT_EQ(b[0], 1);
    xcore::byteSwap(b, 3);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 1);
}

TEST(BinaryIo, FreadEndianSwapsEachElement)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const unsigned char raw[6] = {0, 0, 0, 1, 0x12, 0x34};
    std::fwrite(raw, 1, sizeof raw, file);
    // C requires a repositioning or flush between writing to a stream and reading from it.
    std::rewind(file);
    std::uint32_t values[2] = {0, 0};
    // Six bytes hold one complete element, so the count is 1 although two were asked for.
    EXPECT_EQ(xcore::freadEndian(values, 4, 2, file, 1), 1u);
    EXPECT_EQ(values[0], 1u);
    std::fclose(file);
}

TEST(BinaryIo, CanHoldRefusesCountsBeyondTheBlock)
{
    std::vector<char> block(12, 0);
    MemCursor cursor(block);
    cursor.pos = 4;
    // Eight bytes remain after pos 4: two elements of 4 fit, three do not. A negative count passes
    // as needing no room.
    EXPECT_TRUE(xcore::canHold(cursor, 2, 4));
    EXPECT_TRUE(xcore::canHold(cursor, -3, 4));
    EXPECT_FALSE(cursor.failed);
    EXPECT_FALSE(xcore::canHold(cursor, 3, 4));
    EXPECT_TRUE(cursor.failed);
    // A refusal also moves the cursor to the end, so later reads find nothing.
    EXPECT_EQ(cursor.pos, 12u);
    // In wrapping 64-bit arithmetic this product would be -16 and seem to fit.
    EXPECT_FALSE(xcore::canHold(cursor, INT64_MAX, 16));
}

TEST(BinaryIo, SinkAppendsRecordsInTurn)
{
    std::vector<char> buffer;
    MemSink sink(buffer);
    // The explicit type fixes the record at four bytes, low byte first.
    sink.writeValue(std::int32_t{0x01020304});
    sink.write("xy", 2);
    sink.write(nullptr, 0);
    EXPECT_EQ(buffer, bytes({4, 3, 2, 1, 'x', 'y'}));
    EXPECT_EQ(sink.size(), 6u);
}

}  // namespace
