#include "primitives/lookup2.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

struct HashCase {
    std::string key;
    std::uint32_t initval;
    std::uint32_t expected;
};

// Expected words come from two independent implementations of the published
// algorithm (a Perl XS module reading bytes as plain, i.e. signed, chars, and a
// Python transcription of the algorithm with sign extension); the empty key
// and the non-zero initial values from the Python one only.
TEST(Lookup2, MatchesReferenceValues)
{
    const HashCase cases[] = {
        {"", 0, 0xbd49d10du},
        {"A", 0, 0xa1614b4du},
        {"B", 0, 0x9c0f555eu},
        {"C", 0, 0xa3098ae2u},
        {"abc", 0, 0x251e4793u},
        {"ATP", 0, 0x8a3dfe6du},
        {"E+S", 0, 0x34a8e589u},
        // Exactly one 12-byte block, then an empty tail.
        {"hello world!", 0, 0x1eccb293u},
        // Several blocks and a 7-byte tail.
        {"The quick brown fox jumps over the lazy dog", 0, 0xfc1558deu},
        {"", 0x12345678u, 0x3df641a9u},
        {"A", 0x12345678u, 0x7af2c7e5u},
        {"hello world!", 0x12345678u, 0x30fc5bd0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xcore::lookup2(c.key.data(), c.key.size(), c.initval), c.expected) << '"' << c.key << '"';
    }
}

// Bytes of 128 and above are sign-extended; the unsigned published form gives
// 0xd6f31281, 0xa5735ae6 and 0x6cb1c64f for these three keys.
TEST(Lookup2, HighBytesAreSignExtended)
{
    const HashCase cases[] = {
        {"\xc3\xa9", 0, 0x2cfcf91du},
        {"Ca\xc2\xb2\xe2\x81\xba", 0, 0x943f392fu},
        {"\x80\xff\x7f\x01\xfe\x90\xa0\xb0\xc0\xd0\xe0\xf0\x81", 0, 0x7e7af9f5u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xcore::lookup2(c.key.data(), c.key.size(), c.initval), c.expected);
    }
}

TEST(Lookup2, ReadsOnlyTheGivenLength)
{
    const char buffer[] = "ATPxyz";
    EXPECT_EQ(xcore::lookup2(buffer, 3, 0), 0x8a3dfe6du);
}

} // namespace
