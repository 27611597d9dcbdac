/*
 * Covers a packed block of typed key and value entries, and number parsing that ignores the
 * locale. A block is built either by Writer, which lays out its entries in finish(), or by
 * putHeader and putEntry in a buffer sized beforehand; both ways must give identical bytes. read()
 * parses a block, and checkTypes() then judges the entry types and, if asked, the value widths.
 */
#include "primitives/packed_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "primitives/c_number.h"

namespace {

namespace packed = xcore::packed;
using Bytes = std::vector<std::uint8_t>;

TEST(PackedPrimitives, RawWritersMatchTheWriter) {
    packed::Writer w;
    // The text lengths 4 and 6 include the terminating zero.
    w.add(packed::kTypeText, "abc", 4, "hello", 6);
    w.add(packed::kTypeS32, "\x01\x02", 2, "\x05\x00\x00\x00", 4);
    const Bytes expected = w.finish();

    // The raw writers need the exact total size up front. The 0xEE fill exposes any byte they
    // skip, padding included.
    Bytes raw(packed::kHeaderSize + packed::entrySize(4, 6) + packed::entrySize(2, 4), 0xEE);
    // The returned pointer is where the next entry goes, so the calls must chain.
    std::uint8_t* out = packed::putHeader(raw.data(), static_cast<std::int32_t>(raw.size()), 2);
    out = packed::putEntry(out, packed::kTypeText, "abc", 4, "hello", 6);
    out = packed::putEntry(out, packed::kTypeS32, "\x01\x02", 2, "\x05\x00\x00\x00", 4);
    EXPECT_EQ(out, raw.data() + raw.size());
    EXPECT_EQ(raw, expected);
}

TEST(PackedPrimitives, TypeAndWidthChecks) {
    struct Case {
        std::int32_t type;
        std::size_t valueLength;
        packed::ReadError loose;   // types only
        packed::ReadError strict;  // types and widths
    };
    using E = packed::ReadError;
    const Case cases[] = {
        {packed::kTypeBlob, 3, E::None, E::None},     {packed::kTypeText, 1, E::None, E::None},
        {packed::kTypeS32, 4, E::None, E::None},      {packed::kTypeS32, 8, E::None, E::BadWidth},
        {packed::kTypeDouble, 4, E::None, E::BadWidth}, {packed::kTypeOwnedPointer, 8, E::None, E::None},
        {0, 4, E::BadType, E::BadType},               {10, 4, E::BadType, E::BadType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        packed::Writer w;
        const std::vector<char> value(c.valueLength, 0);
        w.add(c.type, "k", 2, value.data(), value.size());
        const Bytes block = w.finish();
        const auto parsed = packed::read(block.data(), block.size());
        // Unknown types such as 0 and 10 still parse; rejecting them is left to checkTypes.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(packed::checkTypes(*parsed, false), c.loose);
        EXPECT_EQ(packed::checkTypes(*parsed, true), c.strict);
    }
}

TEST(CNumber, ReadsTheWayStrtodAndStrtoulDoInTheCLocale) {
    char* end = nullptr;
    EXPECT_EQ(xcore::strtodC("  2.5e3x", &end), 2500.0);
    EXPECT_STREQ(end, "x");
    // 1.8 in hexadecimal is 1.5, and p1 doubles it to 3.
    EXPECT_EQ(xcore::strtodC("0x1.8p1"), 3.0);
    EXPECT_EQ(xcore::strtodC("1,5", &end), 1.0);  // the comma is no decimal point here
    EXPECT_STREQ(end, ",5");
    EXPECT_EQ(xcore::strtoulC("0x1F"), 31u);
    // A leading 0 selects octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(xcore::strtoulC("017"), 15u);
}

}  // namespace
